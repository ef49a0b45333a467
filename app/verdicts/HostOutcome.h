#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/HostResult.h"

namespace kora {

/// How a host came out: qualified for at least one Kora cluster, for none, failed, or never
/// visited (no summary, or the run was interrupted before it).
enum class HostOutcome { qualified, notQualified, failed, notChecked };

/// The outcome of a host's result (qualified as the run's --qualify-for counts it); nullptr when
/// the host has none.
HostOutcome OutcomeOf(const HostResult* result);

/// The outcome as the results name it: "qualified", "notQualified", "failed", "notChecked".
std::string_view HostOutcomeKey(HostOutcome outcome);

/// The outcome HostOutcomeKey names; nullopt for any other text.
std::optional<HostOutcome> HostOutcomeOfKey(std::string_view key);

/// The hosts of a run, each name counted once however often it was given.
struct HostCounts {
  int given = 0;
  /// Visited without failure.
  int checked = 0;
  int lor = 0;
  int pex = 0;
  /// Checked and qualified for no Kora cluster.
  int notQualified = 0;
  int failed = 0;
  /// Given but never checked: the run was interrupted first.
  int notChecked = 0;
  /// Checked with some controller that counts as qualified by a waiver.
  int waived = 0;
  /// Some checked host is of a release with PEX.
  bool anyPexCapable = false;
  /// Some checked host was also checked at a target release.
  bool anyTarget = false;
  /// The checked hosts by their verdict at the target release.
  int targetReady = 0;
  int targetChangesNeeded = 0;
  int targetNotCertified = 0;
  bool operator==(const HostCounts&) const = default;
};

HostCounts CountHosts(const std::vector<std::string>& hostnames, const HostResults& results);

/// The verdict in words ("qualified for Kora LOR, not for Kora PEX", "not qualified", "failed").
std::string VerdictText(const HostResult* result);

/// "not checked: <state>" for a host not visited, "not checked: interrupted" for one the run did
/// not reach; empty for any other.
std::string NotCheckedText(const HostResult& result);

/// Why the host is not qualified, as plain text on one line: its first reasons joined by "; ",
/// or the first line of a failed host's error; empty when there is nothing to tell.
std::string WhyNotText(const HostResult* result);

/// The host result of `hostname` in `results`; nullptr when it has none.
const HostResult* ResultOf(const HostResults& results, const std::string& hostname);

/// "<release>: 1 ready, 2 changes needed, 0 not certified", each host name counted once, per
/// target release (merged runs may have several) newest first and joined by "; "; empty when no
/// host was checked at a target release.
std::string TargetCountsText(const std::vector<std::string>& hostnames, const HostResults& results);

}  // namespace kora
