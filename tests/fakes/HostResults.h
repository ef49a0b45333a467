#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/results/ResultsCodec.h"
#include "app/verdicts/HostResult.h"
#include "model/KoraHclHostTypes.h"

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

/// A record of release Tovra 7.0 U3 with `controllers`, for a judge to judge.
inline KoraHostHclInfo recordOf(std::vector<KoraHclControllerInfo> controllers) {
  KoraHostHclInfo record;
  record.releaseName = "Tovra 7.0 U3";
  record.controllers = std::move(controllers);
  return record;
}

/// A run as the outputs tell it: version 1.4.0, the list of 2026-01-01 with digest "aa..a", ended
/// a day later after 12.5 seconds.
inline RunSummary sampleRun() {
  RunSummary run;
  run.programVersion = "1.4.0";
  run.hclPublished = HclTime(std::chrono::seconds(1767225600));
  run.hclSha256 = std::string(64, 'a');
  run.runTime = HclTime(std::chrono::seconds(1767312000));
  run.runStart = *run.runTime - std::chrono::milliseconds(12500);
  return run;
}

}  // namespace kora::test
