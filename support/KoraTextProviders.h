#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/L10N.h"

namespace kora {

/// The text providers of the health texts, one per (provider name, resource directory), made on
/// first use and kept for the process.
class KoraTextProviders {
 public:
  /// The provider reading <resource path>/locale/<locale>/<name>.hmsg; the resource path
  /// defaults to healthResourcesDirectory(), where the fault catalog looks too.
  static std::shared_ptr<TextProvider> getProvider(
      const std::string& name, const std::optional<std::filesystem::path>& resourcePath = {});

  /// The catalog path pattern of a provider ("{0}" standing for the locale).
  static std::string catalogPattern(const std::string& name,
                                    const std::optional<std::filesystem::path>& resourcePath = {});
};

}  // namespace kora
