#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/Errors.h"

namespace kora {

/// A version name that the registry does not know.
class UnknownVersionError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// One API version as a connection speaks it: the SOAPAction of a call is "urn:" followed by the
/// service namespace, a slash and the version id.
struct VersionInfo {
  std::string name;
  std::string ns;
  std::string versionId;
  bool isLegacy = false;
  std::string serviceNs;
};

/// Process-wide registry of API versions and their parents. Every version is its own parent once
/// registered as such. The base versions "tal.version.version1" to "tal.version.version19" and
/// "tal.version.v8_0_0_1" are built in. Safe to read from several threads.
class VersionRegistry {
 public:
  /// Registers a version, or replaces what is known about it; its parents stay as they were.
  static void AddVersion(std::string_view version, std::string_view ns, std::string_view versionId,
                         bool isLegacy, std::string_view serviceNs);

  /// Adds `parent` to the parents of `version` (once). Throws UnknownVersionError when either
  /// is not registered.
  static void AddVersionParent(std::string_view version, std::string_view parent);

  /// The parents of a version in the order they were added. Throws UnknownVersionError.
  static std::vector<std::string> GetVersionParents(std::string_view version);

  /// Whether `parent` is among the parents of `version`; false for unknown versions.
  static bool IsChildVersion(std::string_view version, std::string_view parent);

  /// Every known version with its namespace.
  static std::map<std::string, std::string> nsMap();

  static bool IsKnownVersion(std::string_view version);

  /// Throws UnknownVersionError.
  static VersionInfo GetVersionInfo(std::string_view version);

  /// The newest versions a client may speak, in the order they were added.
  static std::vector<std::string> GetNewestVersions();
  static void AddNewestVersion(std::string_view version);
};

}  // namespace kora
