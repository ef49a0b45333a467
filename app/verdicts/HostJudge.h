#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/verdicts/HostResult.h"
#include "app/verdicts/Waivers.h"
#include "binding/HostSystem.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// Link speed in Gbps from which a network adapter serves a Kora PEX cluster.
inline constexpr std::int64_t PNIC_THRESHOLD = 25;
/// Memory in GB from which a host serves a Kora PEX cluster.
inline constexpr std::int64_t MEMORY_THRESHOLD = 32;

/// What a judge applies besides the record: the waivers, and the cluster kind that makes a host
/// count as qualified.
struct Judging {
  WaiverSet waivers;
  QualifyFor qualifyFor = QualifyFor::any;
  /// A waived controller counts for both cluster kinds whatever its list entry serves, as results
  /// of schema versions before 3 were judged; only to check what such a file states.
  bool waiverCountsForBoth = false;
};

/// Cluster kinds of one controller.
struct ControllerKinds {
  bool lor = false;
  bool pex = false;
};

/// The kinds a controller the check has filled counts for by itself (no waiver), as JudgeRecord
/// counts it, on a release with or without PEX.
ControllerKinds CountedKinds(const KoraHclControllerInfo& controller, bool pexCapable);

/// The kinds the controller's list entry serves: Kora LOR, and on a release with PEX, Kora PEX.
ControllerKinds ServedKinds(const KoraHclControllerInfo& controller, bool pexCapable);

/// Puts the controllers of a record the check has filled into the report's order (qualified
/// ones first) and the releases each lists into the order the report names them, then judges
/// the record at its release. A waiver stands in for the checks a shown controller failed
/// (release, driver, firmware); what its list entry serves still decides whether it counts for
/// Kora LOR and PEX. Throws KoraError when the record lacks its release name, or the memory size
/// that a PEX-capable release needs.
HostVerdicts JudgeRecord(KoraHostHclInfo& record, const std::string& hostname,
                         const Judging& judging);

/// The result of a checked host: its record in the report's order, judged by JudgeRecord, its
/// target check's plans in the same order, and the run's waivers that match its shown
/// controllers. Throws as JudgeRecord does.
HostResult JudgeHost(std::string hostname, KoraHostHclInfo record, HostSystemInfo systemInfo,
                     std::optional<TargetResult> target, const Judging& judging);

/// Why the page leaves a controller out ("no PCI ids", "no display name"); empty when it shows
/// it.
std::string NotShownBecause(const KoraHclControllerInfo& controller);

/// The result of a host whose visit failed with `error`.
HostResult FailedHost(std::string hostname, std::string error);

/// The result of a host the run did not check because it was interrupted first.
HostResult InterruptedHost(std::string hostname);

/// The result of a host the run did not visit because the central server holds it in `state`
/// ("disconnected", "not responding").
HostResult NotVisitedHost(std::string hostname, std::string state);

/// True when the host counts as qualified for the run's cluster kind; false for a host not
/// checked.
bool IsQualified(const HostResult& result);

/// n / d rounded to the nearest whole number, a half going to the even neighbour; d > 0.
std::int64_t roundHalfToEven(std::int64_t n, std::int64_t d);

}  // namespace kora
