#include "app/verdicts/TargetRelease.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "app/verdicts/HostJudge.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/Log.h"

namespace kora {

namespace {

// The controllers as they would be with the planned driver and firmware versions in place.
void applyPlans(KoraHostHclInfo& record, const std::vector<ControllerPlan>& plans) {
  for (KoraHclControllerInfo& controller : record.controllers) {
    auto plan = std::find_if(plans.begin(), plans.end(), [&](const ControllerPlan& p) {
      return p.deviceName == controller.deviceName;
    });
    if (plan == plans.end() || plan->step != PlanStep::change) continue;
    if (plan->driverChange) controller.driverVersion = plan->driverTo;
    if (plan->fwChange && plan->fwTo) SetListedFirmware(controller, *plan->fwTo);
  }
}

// Among the pairs the list certifies for a controller, the one to plan: one that makes it count
// for every kind its entry serves with the fewest changes, the host's firmware personality kept,
// the newest driver and then the newest firmware; when none does, one that makes it count for
// the most kinds, newest first. Null when the list certifies none.
const PlanCandidate* choosePair(const std::vector<PlanCandidate>& pairs, bool pexCapable,
                                const KoraHclControllerInfo& collected) {
  const PlanCandidate* chosen = nullptr;
  // Sort keys, larger is better.
  const auto rank = [&](const PlanCandidate& pair) {
    const ControllerKinds served = ServedKinds(pair.checked, pexCapable);
    const ControllerKinds counted = CountedKinds(pair.checked, pexCapable);
    const bool every = (counted.lor || !served.lor) && (counted.pex || !served.pex);
    const int kinds = int(counted.lor) + int(counted.pex);
    const int changes = every ? -(int(pair.driverChange) + int(pair.fwChange)) : 0;
    const bool personalityKept = pair.checked.fwAuxVersion == collected.fwAuxVersion;
    return std::make_tuple(every, kinds, changes, personalityKept);
  };
  const auto newer = [](const PlanCandidate& a, const PlanCandidate& b) {
    const int driver =
        CompareVersionTexts(KoraHclUtil::getDriverVersion(a.checked.driverVersion.value_or("")),
                            KoraHclUtil::getDriverVersion(b.checked.driverVersion.value_or("")));
    if (driver != 0) return driver > 0;
    return CompareVersionTexts(a.checked.fwVersion.value_or(""), b.checked.fwVersion.value_or("")) >
           0;
  };
  for (const PlanCandidate& pair : pairs) {
    if (!chosen || rank(pair) > rank(*chosen) ||
        (rank(pair) == rank(*chosen) && newer(pair, *chosen)))
      chosen = &pair;
  }
  return chosen;
}

}  // namespace

std::string ResolveTargetRelease(const std::string& name, const std::vector<std::string>& listed) {
  if (auto release = FindListedRelease(name, listed)) return *release;
  const std::vector<std::string> known = ReleasesNewestFirst(listed);
  throw KoraError(fmt::format("argument --target-release: unknown release '{}' ({})", name,
                              known.empty()
                                  ? std::string("the HCL names no release")
                                  : fmt::format("the HCL knows: {}", fmt::join(known, ", "))));
}

namespace {

// The check at a release; `advice` weighs each planned change on its own, which only the target
// release's plan shows.
TargetResult checkAt(KoraHostHclInfo record, const std::string& release,
                     const std::string& hostname, const Judging& judging, bool advice) {
  TargetResult target;
  target.release = release;
  target.downgrade = record.releaseName && CompareReleases(release, *record.releaseName) < 0;
  // The host's network adapters and memory are the same at any release; its controllers are
  // judged again, and whether PEX applies is decided for the target.
  // A waiver holds for the release its host runs, and at another only when it names it.
  Judging atTarget = judging;
  atTarget.waivers = judging.waivers.AtRelease(release, record.releaseName.value_or(""));
  record.releaseName = release;
  const KoraHostHclInfo collected = record;
  // The target's check tells a controller it cannot check as the host's own check does; the
  // checks of every other release keep that to the debug log, as the host's own check tells it.
  const auto check = [&](KoraHostHclInfo& host) {
    if (advice) {
      KoraHclUtil::CheckAllAgainstHcl(host, release, /*includeExtraInfo=*/false);
      return;
    }
    for (KoraHclControllerInfo& controller : host.controllers) {
      try {
        KoraHclUtil::CheckAgainstHcl(controller, release);
      } catch (const std::exception& e) {
        logger().debug("Checking {} at {} failed: {}", controller.deviceName, release, e.what());
      }
    }
    host.hclChecked = true;
  };
  check(record);
  const HostVerdicts verdicts = JudgeRecord(record, hostname, atTarget);
  target.pexCapable = verdicts.pexCapable;
  target.lorQualified = verdicts.lorQualified;
  if (verdicts.pexCapable) target.pexQualified = verdicts.pexQualified;
  target.whyNot = verdicts.whyNot;
  for (std::size_t i = 0; i < record.controllers.size(); ++i) {
    const KoraHclControllerInfo& controller = record.controllers[i];
    // The report shows the controllers it can look up, and so does the plan.
    if (!controller.vendorId) continue;
    const auto unchecked =
        std::find_if(collected.controllers.begin(), collected.controllers.end(),
                     [&](const auto& c) { return c.deviceName == controller.deviceName; });
    const std::vector<PlanCandidate> pairs = ListedPairs(
        unchecked != collected.controllers.end() ? *unchecked : controller, controller, release);
    target.controllers.push_back(PlanController(
        controller, release,
        choosePair(pairs, verdicts.pexCapable,
                   unchecked != collected.controllers.end() ? *unchecked : controller)));
    const ControllerVerdict& verdict = verdicts.controllers[i];
    target.controllers.back().waivedAtTarget = verdict.waiver.has_value();
    if (verdict.waiver && (verdict.lor || verdict.pex)) target.restsOnWaiver = true;
  }
  // The host with the planned versions in place, less the change of `without` when given.
  const auto judgePlanned = [&](const ControllerPlan* without) {
    std::vector<ControllerPlan> plans = target.controllers;
    if (without)
      std::erase_if(plans,
                    [&](const auto& plan) { return plan.deviceName == without->deviceName; });
    KoraHostHclInfo planned = collected;
    applyPlans(planned, plans);
    check(planned);
    return JudgeRecord(planned, hostname, atTarget);
  };
  const bool changes =
      std::any_of(target.controllers.begin(), target.controllers.end(),
                  [](const ControllerPlan& plan) { return plan.step == PlanStep::change; });
  const HostVerdicts planned = changes ? judgePlanned(nullptr) : verdicts;
  target.plannedLor = planned.lorQualified;
  if (planned.pexCapable) target.plannedPex = planned.pexQualified;
  target.whyNotPlanned = planned.whyNot;
  // A change whose absence leaves both verdicts as the planned ones are is needed by none.
  for (ControllerPlan& plan : target.controllers) {
    if (!advice || plan.step != PlanStep::change) continue;
    const HostVerdicts without = judgePlanned(&plan);
    plan.advice = without.lorQualified == planned.lorQualified &&
                  without.pexQualified == planned.pexQualified;
  }
  target.verdict = verdicts.qualified  ? TargetVerdict::ready
                   : planned.qualified ? TargetVerdict::changesNeeded
                                       : TargetVerdict::notCertified;
  return target;
}

}  // namespace

TargetResult CheckTargetRelease(KoraHostHclInfo record, const std::string& release,
                                const std::string& hostname, const Judging& judging) {
  return checkAt(std::move(record), release, hostname, judging, /*advice=*/true);
}

ReleaseVerdicts VerdictsAtReleases(const KoraHostHclInfo& record,
                                   const std::vector<std::string>& releases,
                                   const std::string& hostname, const Judging& judging) {
  ReleaseVerdicts out;
  const std::size_t kept = std::min(releases.size(), kReleasesShown);
  out.leftOut = releases.size() - kept;
  for (std::size_t i = 0; i < kept; ++i) {
    TargetVerdict verdict = TargetVerdict::notCertified;
    try {
      verdict = checkAt(record, releases[i], hostname, judging, /*advice=*/false).verdict;
    } catch (const KoraError& e) {
      // A record the release cannot judge (no memory size where PEX applies) qualifies there
      // for nothing; the host's own check tells the failure when it is its own release.
      logger().debug("Host {} at {}: {}", hostname, releases[i], e.what());
    }
    out.verdicts.push_back({releases[i], verdict});
  }
  return out;
}

std::string ReleasesAtAGlanceText(const ReleaseVerdicts& releases) {
  std::vector<std::string> ready, changes, none;
  for (const ReleaseVerdict& at : releases.verdicts)
    (at.verdict == TargetVerdict::ready           ? ready
     : at.verdict == TargetVerdict::changesNeeded ? changes
                                                  : none)
        .push_back(at.release);
  const auto list = [](const std::vector<std::string>& names) {
    return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
  };
  std::string text = fmt::format("Qualifies as it is on: {}; with changes on: {}; not on: {}",
                                 list(ready), list(changes), list(none));
  if (releases.leftOut > 0)
    text += fmt::format(" ({} older release{} left out)", releases.leftOut,
                        releases.leftOut == 1 ? "" : "s");
  return text;
}

std::optional<std::string> NewestReadyRelease(const ReleaseVerdicts& releases) {
  for (const ReleaseVerdict& at : releases.verdicts)
    if (at.verdict == TargetVerdict::ready) return at.release;
  return std::nullopt;
}

std::vector<std::string> LostAtTarget(const HostVerdicts& today, const TargetResult& target) {
  std::vector<std::string> lost;
  const auto kind = [&](const char* name, bool now, bool asIs, bool planned) {
    if (!now || asIs) return;
    lost.push_back(
        planned ? fmt::format("loses {} at {} without the planned changes", name, target.release)
                : fmt::format("loses {} at {}", name, target.release));
  };
  kind("Kora LOR", today.lorQualified, target.lorQualified, target.plannedLor);
  kind("Kora PEX", today.pexCapable && today.pexQualified, target.pexQualified.value_or(false),
       target.plannedPex.value_or(false));
  return lost;
}

std::string StayNotCertifiedText(const TargetResult& target) {
  const auto uncertified =
      std::count_if(target.controllers.begin(), target.controllers.end(),
                    [](const ControllerPlan& plan) { return plan.step == PlanStep::notCertified; });
  if (target.verdict != TargetVerdict::changesNeeded || uncertified == 0) return {};
  return fmt::format("{} controller{} stay{} not certified", uncertified,
                     uncertified == 1 ? "" : "s", uncertified == 1 ? "s" : "");
}

std::string WhatToDoText(const TargetResult& target) {
  std::vector<std::string> steps;
  for (const ControllerPlan& plan : target.controllers) {
    if (plan.step != PlanStep::change) continue;
    const char* advice = plan.advice ? " (advice)" : "";
    if (plan.driverChange)
      steps.push_back(
          fmt::format("update {} {} -> {}{}", plan.driverName.value_or(plan.displayName),
                      plan.driverFrom.value_or("N/A"), plan.driverTo.value_or("N/A"), advice));
    if (plan.fwChange)
      steps.push_back(fmt::format("update the firmware of {} {} -> {}{}", plan.displayName,
                                  plan.fwFrom.value_or("N/A"), plan.fwTo.value_or("N/A"), advice));
  }
  // The same change of several controllers is one step.
  std::vector<std::string> once;
  for (auto& step : steps)
    if (std::find(once.begin(), once.end(), step) == once.end()) once.push_back(std::move(step));
  if (std::string stay = StayNotCertifiedText(target); !stay.empty())
    once.push_back(std::move(stay));
  if (once.empty()) return "nothing to change";
  return fmt::format("{}", fmt::join(once, "; "));
}

std::vector<std::string> TargetReasons(const TargetResult& target) {
  std::vector<std::string> reasons = target.loses;
  if (target.verdict != TargetVerdict::ready)
    reasons.insert(reasons.end(), target.whyNotPlanned.begin(), target.whyNotPlanned.end());
  return reasons;
}

std::string_view TargetVerdictKey(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "ready";
    case TargetVerdict::changesNeeded:
      return "changesNeeded";
    case TargetVerdict::notCertified:
      break;
  }
  return "notCertified";
}

std::string_view PlanStepKey(PlanStep step) {
  switch (step) {
    case PlanStep::nothingToChange:
      return "nothingToChange";
    case PlanStep::change:
      return "change";
    case PlanStep::notCertified:
      break;
  }
  return "notCertified";
}

std::string_view TargetVerdictText(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "ready";
    case TargetVerdict::changesNeeded:
      return "changes needed";
    case TargetVerdict::notCertified:
      break;
  }
  return "not certified";
}

}  // namespace kora
