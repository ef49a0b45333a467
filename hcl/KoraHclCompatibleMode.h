#pragma once

#include <map>
#include <string>
#include <string_view>

#include "model/KoraHclHostTypes.h"

namespace kora {

/// Conversion between configuration types and the mode strings of the list ("Kora",
/// "Kora PEX").
class KoraHclCompatibleMode {
 public:
  /// Configuration type to mode string.
  static const std::map<std::string, std::string>& getMode2HclMap();
  /// Mode string to configuration type.
  static const std::map<std::string, std::string>& getHcl2ModeMap();
  /// The mode string of `type`, or "Unknown".
  static std::string ConvertModeToHcl(const KoraConfigType& type);
  /// The configuration type of a mode string, or KoraConfigType_Unknown.
  static KoraConfigType ConvertHclToMode(std::string_view mode);
};

}  // namespace kora
