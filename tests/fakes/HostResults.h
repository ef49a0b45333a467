#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/verdicts/HostResult.h"

namespace kora::test {

/// The result of a checked host as a reporter reads it, without a record: its release, its
/// LOR and PEX verdicts (no PEX verdict: a release without PEX), how many shown controllers are
/// not qualified, and why; qualified as the default --qualify-for counts it.
inline HostResult checkedResult(const std::string& release, bool lor, std::optional<bool> pex,
                                int notQualified = 0, std::vector<std::string> whyNot = {}) {
  HostResult result;
  HostVerdicts verdicts;
  verdicts.release = release;
  verdicts.lorQualified = lor;
  verdicts.pexCapable = pex.has_value();
  verdicts.pexQualified = pex.value_or(false);
  verdicts.qualified = lor || verdicts.pexQualified;
  verdicts.controllersNotQualified = notQualified;
  verdicts.whyNot = std::move(whyNot);
  result.verdicts = std::move(verdicts);
  return result;
}

/// The result of a host whose visit failed with `error`.
inline HostResult failedResult(const std::string& error) {
  HostResult result;
  result.error = error;
  return result;
}

}  // namespace kora::test
