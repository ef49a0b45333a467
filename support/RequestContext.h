#pragma once

#include <map>
#include <optional>
#include <string>

namespace kora {

/// Attributes that the management API binding sends with every request made on one thread
/// (such as the operation id), plus named attributes that travel with the context but are not
/// sent as entries.
struct RequestContext {
  std::map<std::string, std::string> entries;
  std::map<std::string, std::string> attributes;

  /// The entry's value, or nothing when it is not set.
  std::optional<std::string> find(const std::string& key) const;
};

/// The calling thread's request context; every thread has its own, alive as long as the thread.
RequestContext& GetRequestContext();

}  // namespace kora
