#pragma once

#include <optional>
#include <string>

namespace kora {

/// The central server's option manager as the address lookup reads it.
class OrvelOptionSource {
 public:
  virtual ~OrvelOptionSource() = default;
  /// The value of the option named `key`; nullopt when there is no such option or it has no
  /// value.
  virtual std::optional<std::string> queryOption(const std::string& key) const = 0;
};

}  // namespace kora
