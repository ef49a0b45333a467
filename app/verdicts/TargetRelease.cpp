#include "app/verdicts/TargetRelease.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/Html.h"

namespace kora {

namespace {

const char* verdictLabel(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "label-success";
    case TargetVerdict::changesNeeded:
      return "label-info";
    case TargetVerdict::notCertified:
      break;
  }
  return "label-danger";
}

// "from -> to", "version (certified)", or the host's version alone when the list has none. A
// version the host does not report is no change, but the certified one is still named.
std::string changeText(const std::optional<std::string>& from, const std::optional<std::string>& to,
                       bool change) {
  const std::string host = escapeHtml(from.value_or("N/A"));
  if (!to) return host;
  if (!from)
    return fmt::format("{} <span class=\"plan-keep\">(certified: {})</span>", host,
                       escapeHtml(*to));
  if (!change) return fmt::format("{} <span class=\"plan-keep\">(certified)</span>", host);
  return fmt::format("{} &rarr; <b>{}</b>", host, escapeHtml(*to));
}

std::string planText(const ControllerPlan& plan) {
  if (plan.step == PlanStep::notCertified) return escapeHtml(plan.reason);
  if (plan.step == PlanStep::nothingToChange) return "nothing to change";
  if (plan.driverChange && plan.fwChange) return "update driver and firmware";
  return plan.driverChange ? "update driver" : "update firmware";
}

std::string downloadsCell(const ControllerPlan& plan) {
  std::vector<std::string> links;
  for (const PlanDownload& download : plan.downloads) {
    std::string kind = download.kind;
    if (!download.formatType.empty()) kind += " (" + download.formatType + ")";
    // The link's text is the address itself, so a printed page still tells where to go.
    links.push_back(fmt::format(
        "<div class=\"plan-download\">{}: <a href=\"{}\" rel=\"noopener noreferrer\">{}</a> "
        "<span class=\"plan-sha1\">SHA-1 {}</span></div>",
        escapeHtml(kind), escapeHtml(download.url), escapeHtml(download.url),
        escapeHtml(download.sha1sum)));
  }
  return fmt::format("{}", fmt::join(links, ""));
}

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

std::string RenderUpgradeSection(const TargetResult& target) {
  const std::string release = escapeHtml(target.release);
  std::string out =
      fmt::format("<section class=\"upgrade-plan\">\n<h3>Upgrade to {}</h3>\n", release);
  if (target.downgrade)
    out += fmt::format(
        "<div class=\"plan-downgrade\"><b>Downgrade</b>: {} is older than the release the host "
        "runs.</div>\n",
        release);
  fmt::format_to(std::back_inserter(out), "<div>At {}: <span class=\"label {}\">{}</span></div>\n",
                 release, verdictLabel(target.verdict), TargetVerdictText(target.verdict));
  fmt::format_to(std::back_inserter(out),
                 "<div>Qualified for a <b>Kora LOR Cluster</b> at {}: {}</div>\n", release,
                 RenderStatus(target.lorQualified));
  if (target.pexQualified)
    fmt::format_to(std::back_inserter(out),
                   "<div>Qualified for a <b>Kora PEX Cluster</b> at {}: {}</div>\n", release,
                   RenderStatus(*target.pexQualified));
  if (!target.whyNot.empty()) {
    std::vector<std::string> reasons;
    for (const auto& reason : target.whyNot) reasons.push_back(escapeHtml(reason));
    fmt::format_to(std::back_inserter(out), "<div>Why not: {}</div>\n", fmt::join(reasons, "; "));
  }
  out +=
      "<table class=\"table upgrade-table\"><thead><tr><th scope=\"col\">#</th>"
      "<th scope=\"col\">Storage Device Name</th><th scope=\"col\">Driver</th>"
      "<th scope=\"col\">Firmware</th><th scope=\"col\">Plan</th>"
      "<th scope=\"col\">Downloads</th></tr></thead>\n<tbody>\n";
  int n = 0;
  for (const ControllerPlan& plan : target.controllers) {
    std::string driver = escapeHtml(plan.driverName.value_or("N/A")) + " " +
                         changeText(plan.driverFrom, plan.driverTo, plan.driverChange);
    std::string firmware = changeText(plan.fwFrom, plan.fwTo, plan.fwChange);
    if (!plan.poolKinds.empty()) {
      std::vector<std::string> kinds;
      for (const auto& kind : plan.poolKinds) kinds.push_back(escapeHtml(kind));
      firmware += fmt::format("<div class=\"plan-pools\">drives: {}</div>", fmt::join(kinds, ", "));
    }
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"plan-{}\"><th scope=\"row\">{}</th><td>{}</td><td>{}</td>"
                   "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
                   PlanStepKey(plan.step), ++n, escapeHtml(plan.displayName), driver, firmware,
                   planText(plan), downloadsCell(plan));
  }
  out += "</tbody></table>\n</section>";
  return out;
}

std::string TargetCountsText(const std::vector<std::string>& hostnames,
                             const HostResults& results) {
  std::map<TargetVerdict, int> counts;
  std::set<std::string> seen;
  std::string release;
  for (const auto& name : hostnames) {
    auto found = results.find(name);
    if (!seen.insert(name).second || found == results.end() || !found->second.target) continue;
    release = found->second.target->release;
    ++counts[found->second.target->verdict];
  }
  if (release.empty()) return {};
  return fmt::format("{}: {} ready, {} changes needed, {} not certified", release,
                     counts[TargetVerdict::ready], counts[TargetVerdict::changesNeeded],
                     counts[TargetVerdict::notCertified]);
}

std::string RenderTargetHeading(const std::vector<std::string>& hostnames,
                                const HostResults& results) {
  const std::string counts = TargetCountsText(hostnames, results);
  if (counts.empty()) return {};
  return fmt::format("<th scope=\"col\" data-sort=\"text\">{}</th>", escapeHtml(counts));
}

std::string RenderTargetCell(const HostResult* result) {
  if (!result || !result->target) return "<td></td>";
  return fmt::format("<td><span class=\"label {}\">{}</span></td>",
                     verdictLabel(result->target->verdict),
                     TargetVerdictText(result->target->verdict));
}

}  // namespace kora
