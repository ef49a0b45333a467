#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "binding/TypeRegistry.h"

namespace kora {

/// The two forms of version names whose order is known: the prefix followed by a number.
inline constexpr std::string_view KORA_VERSION_PREFIX = "kora.version.version";
inline constexpr std::string_view TAL_VERISON_PREFIX = "tal.version.version";

/// Per value of one enum, the version that introduces it, and the value that stands in for one
/// too new for a caller (empty: none).
struct EnumValueVersionRecord {
  std::map<std::string, std::string> valueVersions;
  std::string fallback;
};

/// Process-wide enum value versions by the enum's dotted name; filled while the declaring
/// components load, read afterwards.
class EnumValueVersionCollector {
 public:
  /// Replaces what was recorded for the enum.
  static void record(std::string_view enumName, std::map<std::string, std::string> valueVersions,
                     std::string_view fallback);
  static const EnumValueVersionRecord* find(std::string_view enumName);
};

/// The value as a caller that speaks `connectionVersion` may see it: the value when the caller
/// knows it (or no version is given), else the fallback when the caller knows that, else the
/// value. `fallbackValue` replaces the enum's recorded fallback when given.
std::string filterEnumValue(const Type& enumType, std::string_view value,
                            std::optional<std::string_view> connectionVersion,
                            std::optional<std::string_view> fallbackValue = std::nullopt);

/// Whether versionA is newer than versionB. Every "kora" version is newer than every "tal" one;
/// within a form the numbers decide. Throws ValueError ("Invalid version x") for a name of any
/// other form.
bool isVersionHigherThan(std::string_view versionA, std::string_view versionB);

/// A copy of every enum's record.
std::map<std::string, EnumValueVersionRecord> getValueVersionsMappings();

}  // namespace kora
