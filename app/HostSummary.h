#pragma once

#include <optional>
#include <string>

namespace kora {

/// What the report's overview shows of one host visit, taken from the record its panel was
/// rendered from. A failed visit carries only its error text.
struct HostSummary {
  std::string release;
  bool lorQualified = false;
  /// Absent on releases without PEX.
  std::optional<bool> pexQualified;
  /// Storage controllers the panel marks as not qualified.
  int controllersNotQualified = 0;
  /// The failure's text when the visit failed.
  std::optional<std::string> error;
};

}  // namespace kora
