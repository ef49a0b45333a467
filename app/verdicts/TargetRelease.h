#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/HostJudge.h"
#include "app/verdicts/HostResult.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// The list's own name of the release given with --target-release ("Tovra 8.0 U2" or "8.0 U2").
/// Throws KoraError listing the releases the list knows, newest first, when it names none.
std::string ResolveTargetRelease(const std::string& name, const std::vector<std::string>& listed);

/// Checks a host's collected record, not yet checked at its own release, at `release`, and plans
/// each controller the report shows. The verdict is "ready" when the host qualifies there (for the
/// kinds `judging` counts) as it is, "changes needed" when it does once the planned changes are
/// made (checked again with the planned versions), else "not certified". A planned change without
/// which both verdicts would stay as planned is advice. The host is not asked again. Throws as
/// JudgeRecord does.
TargetResult CheckTargetRelease(KoraHostHclInfo record, const std::string& release,
                                const std::string& hostname, const Judging& judging);

/// The verdict of a host at every release the list knows, newest first, the kept ones' checks
/// made as CheckTargetRelease makes them (advice aside), past kReleasesShown the newest only.
ReleaseVerdicts VerdictsAtReleases(const KoraHostHclInfo& record,
                                   const std::vector<std::string>& releases,
                                   const std::string& hostname, const Judging& judging);

/// "Qualifies as it is on: A, B; with changes on: C; not on: D", with "(N older releases left
/// out)" past kReleasesShown.
std::string ReleasesAtAGlanceText(const ReleaseVerdicts& releases);

/// The newest release the host is ready for as it is; nullopt when none.
std::optional<std::string> NewestReadyRelease(const ReleaseVerdicts& releases);

/// The cluster kinds the host qualifies for today and not at the target as it is, in words
/// ("loses Kora PEX at Tovra 8.0", "... without the planned changes" when the plans keep it).
std::vector<std::string> LostAtTarget(const HostVerdicts& today, const TargetResult& target);

/// "2 controllers stay not certified" for a host whose changes leave controllers that no listed
/// pair certifies; empty for any other.
std::string StayNotCertifiedText(const TargetResult& target);

/// What to do for the target, in words: each planned change ("update hnsarray 70.4 -> 80.4",
/// "update the firmware of RAID A 1.0 -> 2.0", advice marked), and the controllers that stay not
/// certified when changes are needed; "nothing to change" when there is nothing.
std::string WhatToDoText(const TargetResult& target);

/// Why the verdict at the target is what it is, in words, for the overview: the kinds lost and,
/// unless ready, what the host falls short of once the changes are made.
std::vector<std::string> TargetReasons(const TargetResult& target);

/// The verdict as the results name it: "ready", "changesNeeded" or "notCertified".
std::string_view TargetVerdictKey(TargetVerdict verdict);

/// A plan's step as the results and the page's classes name it: "nothingToChange", "change" or
/// "notCertified".
std::string_view PlanStepKey(PlanStep step);

/// "ready", "changes needed" or "not certified".
std::string_view TargetVerdictText(TargetVerdict verdict);

}  // namespace kora
