/*
 * Translates between configuration types and the list's mode strings through two tables built on
 * first use. The second is the inverse of the first, so a new pair is added in one place.
 */
#include "hcl/KoraHclCompatibleMode.h"

namespace kora {

const std::map<std::string, std::string>& KoraHclCompatibleMode::getMode2HclMap() {
  static const std::map<std::string, std::string> table = {
      {std::string(KoraConfigType::kora.str()), "Kora"},
      {std::string(KoraConfigType::koraPex.str()), "Kora PEX"}};
  return table;
}

const std::map<std::string, std::string>& KoraHclCompatibleMode::getHcl2ModeMap() {
  static const std::map<std::string, std::string> inverse = [] {
    std::map<std::string, std::string> out;
    // emplace keeps the first type if two ever share a mode string, so the strings should stay
    // distinct.
    for (const auto& [type, mode] : getMode2HclMap()) out.emplace(mode, type);
    return out;
  }();
  return inverse;
}

std::string KoraHclCompatibleMode::ConvertModeToHcl(const KoraConfigType& type) {
  const auto& table = getMode2HclMap();
  auto found = table.find(std::string(type.str()));
  return found == table.end() ? "Unknown" : found->second;
}

// The match is exact, including case: "kora pex" gives the unknown type.
KoraConfigType KoraHclCompatibleMode::ConvertHclToMode(std::string_view mode) {
  const auto& table = getHcl2ModeMap();
  auto found = table.find(std::string(mode));
  return KoraConfigType::fromString(found == table.end() ? "KoraConfigType_Unknown"
                                                         : found->second);
}

}  // namespace kora
