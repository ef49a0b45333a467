/*
 * Builds the HTML that tells what hosts need to reach a target release: one host's section with a
 * table row per controller, a shopping list over the hosts, and the head and body cells of an
 * overview column. The verdicts and plans arrive decided in TargetResult; the code here picks
 * wording and markup, keeps no state and returns strings. Small helpers turn parts of a
 * ControllerPlan into cells, which RenderUpgradeSection joins into rows. Host and list texts are
 * escaped as they enter the markup, so finished fragments must not be escaped again.
 */
#include "app/report/UpgradeSection.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>

#include "app/report/Labels.h"
#include "app/results/ShoppingList.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "support/Html.h"

namespace kora {

namespace {

// Maps a verdict to the CSS class of its label. The switch has no default, so a compiler can warn
// of a new enumerator; an unhandled one would end as "label-danger".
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
  // Must come before the test of `change`: a missing host version with "2.1" listed reads "N/A
  // (certified: 2.1)" whatever the flag says.
  if (!from)
    return fmt::format("{} <span class=\"plan-keep\">(certified: {})</span>", host,
                       escapeHtml(*to));
  // The caller's flag decides, not a comparison of the strings: "1.0" and "1.2" with `change`
  // false read "1.0 (certified)", and the 1.2 is not shown.
  if (!change) return fmt::format("{} <span class=\"plan-keep\">(certified)</span>", host);
  return fmt::format("{} &rarr; <b>{}</b>", host, escapeHtml(*to));
}

// Words the Plan cell by elimination: not certified and nothing to change return first, and
// whatever remains is worded as a change. Without driverChange that is "update firmware", whether
// or not fwChange is set.
std::string planText(const ControllerPlan& plan) {
  if (plan.step == PlanStep::notCertified) return escapeHtml(plan.reason);
  if (plan.step == PlanStep::nothingToChange) return "nothing to change";
  std::string text = plan.driverChange && plan.fwChange ? "update driver and firmware"
                     : plan.driverChange                ? "update driver"
                                                        : "update firmware";
  // A change no verdict needs is recommended only.
  if (plan.advice) text += " <span class=\"plan-advice\">(advice: no verdict needs it)</span>";
  return text;
}

// Gives one block per download, in the plan's order; a plan without downloads gives an empty cell.
std::string downloadsCell(const ControllerPlan& plan) {
  std::vector<std::string> links;
  for (const PlanDownload& download : plan.downloads) {
    // A driver that comes with the release has nothing to fetch, so its line has no link, and the
    // remark about a missing checksum must not be made for it.
    if (download.inbox) {
      links.push_back("<div class=\"plan-download\">driver: comes with the release</div>");
      continue;
    }
    // Kept raw until the final format escapes it once: "driver" with the format "zip" becomes
    // "driver (zip)".
    std::string kind = download.kind;
    if (!download.formatType.empty()) kind += " (" + download.formatType + ")";
    // The link's text is the address itself, so a printed page still tells where to go.
    std::string sums;
    if (!download.sha1sum.empty())
      sums +=
          fmt::format(" <span class=\"plan-sha1\">SHA-1 {}</span>", escapeHtml(download.sha1sum));
    if (!download.sha256.empty())
      sums += fmt::format(" <span class=\"plan-sha256\">SHA-256 {}</span>",
                          escapeHtml(download.sha256));
    // Said when both sums are missing; either one is enough to leave it out.
    if (sums.empty()) sums = " <span class=\"plan-nosum\">no checksum in the list</span>";
    links.push_back(fmt::format(
        "<div class=\"plan-download\">{}: <a href=\"{}\" rel=\"noopener noreferrer\">{}</a>{}"
        "</div>",
        escapeHtml(kind), escapeHtml(download.url), escapeHtml(download.url), sums));
  }
  return fmt::format("{}", fmt::join(links, ""));
}

}  // namespace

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
  // Appends one line to `out`, the reasons of `first` before those of `then`, and nothing when
  // both are empty: {a} and {b, c} under "Why not" give "Why not: a; b; c". `lead` is not escaped,
  // so pass fixed text.
  const auto reasonsLine = [&](const char* lead, const std::vector<std::string>& first,
                               const std::vector<std::string>& then) {
    std::vector<std::string> reasons;
    for (const auto& reason : first) reasons.push_back(escapeHtml(reason));
    for (const auto& reason : then) reasons.push_back(escapeHtml(reason));
    if (!reasons.empty())
      fmt::format_to(std::back_inserter(out), "<div>{}: {}</div>\n", lead,
                     fmt::join(reasons, "; "));
  };
  reasonsLine("Why not", target.loses, target.whyNot);
  if (target.restsOnWaiver)
    fmt::format_to(std::back_inserter(out),
                   "<div class=\"plan-waived\">The verdicts at {} rest on a waiver.</div>\n",
                   release);
  // What the changes leave short is told too, so that "changes needed" hides nothing.
  if (target.controllers.end() !=
      std::find_if(target.controllers.begin(), target.controllers.end(),
                   [](const auto& plan) { return plan.step == PlanStep::change; }))
    reasonsLine("After the changes, still short", {}, target.whyNotPlanned);
  if (const std::string stay = StayNotCertifiedText(target); !stay.empty())
    fmt::format_to(std::back_inserter(out), "<div>{} after the changes.</div>\n", stay);
  out +=
      "<table class=\"table upgrade-table\"><thead><tr><th scope=\"col\">#</th>"
      "<th scope=\"col\">Storage Device Name</th><th scope=\"col\">Driver</th>"
      "<th scope=\"col\">Firmware</th><th scope=\"col\">Plan</th>"
      "<th scope=\"col\">Downloads</th></tr></thead>\n<tbody>\n";
  int n = 0;
  for (const ControllerPlan& plan : target.controllers) {
    std::string driver = escapeHtml(plan.driverName.value_or("N/A")) + " " +
                         changeText(plan.driverFrom, plan.driverTo, plan.driverChange);
    // An unknown firmware version with a listed one asks for a check instead of showing a change:
    // "N/A (not reported: check it against the listed 8.00)". With nothing listed, changeText
    // shows the host's value alone.
    std::string firmware =
        plan.fwUnknown && plan.fwTo
            ? fmt::format(
                  "{} <span class=\"plan-check\">(not reported: check it "
                  "against the listed {})</span>",
                  escapeHtml(plan.fwFrom.value_or("N/A")), escapeHtml(*plan.fwTo))
            : changeText(plan.fwFrom, plan.fwTo, plan.fwChange);
    if (!plan.poolKinds.empty()) {
      std::vector<std::string> kinds;
      for (const auto& kind : plan.poolKinds) kinds.push_back(escapeHtml(kind));
      firmware += fmt::format("<div class=\"plan-pools\">drives: {}</div>", fmt::join(kinds, ", "));
    }
    std::string name = escapeHtml(plan.displayName);
    // The waiver at the target takes precedence: set on both sides or at the target alone it reads
    // "waived", and set for today alone "waived today only".
    if (plan.waivedToday || plan.waivedAtTarget)
      name += fmt::format(" <span class=\"label label-waived\">{}</span>",
                          plan.waivedAtTarget ? "waived" : "waived today only");
    // The name, driver and firmware are markup by now, escaped piece by piece above; escaping them
    // here would show their tags as text.
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"plan-{}\"><th scope=\"row\">{}</th><td>{}</td><td>{}</td>"
                   "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
                   PlanStepKey(plan.step), ++n, name, driver, firmware, planText(plan),
                   downloadsCell(plan));
  }
  out += "</tbody></table>\n</section>";
  return out;
}

// An empty count text stands for no target column. A page that leaves out this heading must leave
// out the cells too, since RenderTargetCell gives an empty cell, not an empty string.
std::string RenderTargetHeading(const std::vector<std::string>& hostnames,
                                const HostResults& results) {
  const std::string counts = TargetCountsText(hostnames, results);
  if (counts.empty()) return {};
  return fmt::format("<th scope=\"col\" data-sort=\"text\">{}</th>", escapeHtml(counts));
}

std::string RenderShoppingList(const std::vector<std::string>& hostnames,
                               const HostResults& results) {
  // Tells two empty cases apart: without a target check there is no section, while checked hosts
  // that need no files still get one that says "Nothing to download."
  const bool anyTarget = std::any_of(hostnames.begin(), hostnames.end(), [&](const auto& name) {
    const HostResult* result = ResultOf(results, name);
    return result && result->target;
  });
  if (!anyTarget) return {};
  const std::vector<ShoppingItem> items = ShoppingListOf(hostnames, results);
  std::string out = fmt::format(
      "<section class=\"shopping-list\" aria-labelledby=\"shopping-title\">\n"
      "<h2 id=\"shopping-title\">To download before the upgrade</h2>\n"
      "<div class=\"shopping-count\">{} item{}</div>\n",
      items.size(), items.size() == 1 ? "" : "s");
  if (items.empty()) return out + "<div>Nothing to download.</div>\n</section>\n";
  out +=
      "<table class=\"table shopping-table\"><thead><tr><th scope=\"col\">Kind</th>"
      "<th scope=\"col\">Name</th><th scope=\"col\">Version</th><th scope=\"col\">Download</th>"
      "<th scope=\"col\">Checksum</th><th scope=\"col\">Needed by</th></tr></thead>\n<tbody>\n";
  for (const ShoppingItem& item : items) {
    std::string link = item.inbox
                           ? fmt::format("comes with {}", escapeHtml(item.release))
                           : fmt::format("<a href=\"{0}\" rel=\"noopener noreferrer\">{0}</a>",
                                         escapeHtml(item.url));
    // Both sums stand on two lines of one cell; a SHA-256 alone gets no line break before it.
    std::string sums;
    if (!item.sha1sum.empty()) sums += "SHA-1 " + escapeHtml(item.sha1sum);
    if (!item.sha256.empty())
      sums += (sums.empty() ? "" : "<br>") + ("SHA-256 " + escapeHtml(item.sha256));
    // An item that comes with the release has no download to verify, so its checksum cell stays
    // empty.
    if (sums.empty() && !item.inbox)
      sums = "<span class=\"plan-nosum\">no checksum in the list</span>";
    std::vector<std::string> needs;
    for (const ShoppingNeed& need : item.neededBy)
      needs.push_back(escapeHtml(need.host) + " " + escapeHtml(need.deviceName));
    // The last cell counts the needs and then names them, as in "2 controllers: hostA vmhba0,
    // hostB vmhba1".
    fmt::format_to(std::back_inserter(out),
                   "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{} "
                   "controller{}: {}</td></tr>\n",
                   escapeHtml(item.kind), escapeHtml(item.name), escapeHtml(item.version), link,
                   sums, item.neededBy.size(), item.neededBy.size() == 1 ? "" : "s",
                   fmt::join(needs, ", "));
  }
  return out + "</tbody></table>\n</section>\n";
}

std::string RenderTargetCell(const HostResult* result) {
  if (!result || !result->target) return "<td></td>";
  std::vector<std::string> reasons;
  // Escaped one by one before the join, so the same rule holds as in the host's section.
  for (const auto& reason : TargetReasons(*result->target)) reasons.push_back(escapeHtml(reason));
  const TargetResult& target = *result->target;
  return fmt::format(
      "<td><span class=\"label {}\">{}</span>{}{}<div class=\"target-todo\">{}</div></td>",
      verdictLabel(target.verdict), TargetVerdictText(target.verdict),
      target.downgrade ? " <span class=\"label label-downgrade\">downgrade</span>" : "",
      reasons.empty()
          ? std::string()
          : fmt::format(" <span class=\"target-why\">{}</span>", fmt::join(reasons, "; ")),
      escapeHtml(WhatToDoText(target)));
}

}  // namespace kora
