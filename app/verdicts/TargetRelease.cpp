#include "app/verdicts/TargetRelease.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <regex>

#include "app/verdicts/HostJudge.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"

namespace kora {

namespace {

// The controllers as they would be with the planned driver and firmware versions in place.
void applyPlans(KoraHostHclInfo& record, const std::vector<ControllerPlan>& plans) {
  static const std::regex kPersonality(R"((.*\S)\s*(\((IR|IT)\))$)");
  for (KoraHclControllerInfo& controller : record.controllers) {
    auto plan = std::find_if(plans.begin(), plans.end(), [&](const ControllerPlan& p) {
      return p.deviceName == controller.deviceName;
    });
    if (plan == plans.end() || plan->step != PlanStep::change) continue;
    if (plan->driverChange) controller.driverVersion = plan->driverTo;
    if (plan->fwChange && plan->fwTo) {
      std::smatch match;
      if (std::regex_match(*plan->fwTo, match, kPersonality)) {
        controller.fwVersion = match[1].str();
        controller.fwAuxVersion = match[2].str();
      } else {
        controller.fwVersion = plan->fwTo;
      }
    }
  }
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

TargetResult CheckTargetRelease(KoraHostHclInfo record, const std::string& release,
                                const std::string& hostname, const Judging& judging) {
  TargetResult target;
  target.release = release;
  target.downgrade = record.releaseName && CompareReleases(release, *record.releaseName) < 0;
  // The host's network adapters and memory are the same at any release; its controllers are
  // judged again, and whether PEX applies is decided for the target.
  record.releaseName = release;
  KoraHostHclInfo planned = record;
  KoraHclUtil::CheckAllAgainstHcl(record, release, /*includeExtraInfo=*/false);
  const HostVerdicts verdicts = JudgeRecord(record, hostname, judging);
  target.pexCapable = verdicts.pexCapable;
  target.lorQualified = verdicts.lorQualified;
  if (verdicts.pexCapable) target.pexQualified = verdicts.pexQualified;
  target.whyNot = verdicts.whyNot;
  for (const KoraHclControllerInfo& controller : record.controllers) {
    // The report shows the controllers it can look up, and so does the plan.
    if (controller.vendorId) target.controllers.push_back(PlanController(controller, release));
  }
  const bool changes =
      std::any_of(target.controllers.begin(), target.controllers.end(),
                  [](const ControllerPlan& plan) { return plan.step == PlanStep::change; });
  if (!changes) {
    target.verdict = target.lorQualified ? TargetVerdict::ready : TargetVerdict::notCertified;
    return target;
  }
  applyPlans(planned, target.controllers);
  KoraHclUtil::CheckAllAgainstHcl(planned, release, /*includeExtraInfo=*/false);
  target.verdict = JudgeRecord(planned, hostname, judging).lorQualified
                       ? TargetVerdict::changesNeeded
                       : TargetVerdict::notCertified;
  return target;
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
