/*
 * Renders the part of the report page that sums up all hosts, appending HTML to one string.
 * RenderReportOverview drives it: the style rules that mark the tabs, the cluster section and the
 * shopping list come for any number of hosts, the counts, bar and table only for two or more. A
 * host's index in hostnames is its tab number throughout, so the style selectors and the row links
 * must use the same list in the same order. One HostCounts feeds both the chips and the table,
 * which keeps the optional columns and their chips in step.
 */
#include "app/report/ReportOverview.h"

#include <fmt/format.h>

#include <iterator>
#include <set>

#include "app/list/HclDownload.h"
#include "app/report/ClusterSection.h"
#include "app/report/Labels.h"
#include "app/report/UpgradeSection.h"
#include "app/verdicts/TargetRelease.h"
#include "support/Html.h"

namespace kora {

namespace {

// The filter words a row answers to: the chips whose count the host is part of.
std::string rowKinds(const HostResult* summary) {
  // These words have to match the kinds that appendCounts passes to appendCount, or a chip would
  // show a number its filter cannot find. A host qualified for LOR only, unchanged, with no waiver
  // and no target, gets "given checked lor".
  std::string kinds = "given";
  if (summary && summary->changed()) kinds += " changed";
  const HostOutcome outcome = OutcomeOf(summary);
  // Only these two outcomes lead to the verdicts being read, here and in appendRow. Both places
  // rely on OutcomeOf giving them only to a host that has a summary with verdicts.
  if (outcome == HostOutcome::qualified || outcome == HostOutcome::notQualified) {
    kinds += " checked";
    if (summary->verdicts->lorQualified) kinds += " lor";
    if (summary->verdicts->pexQualified) kinds += " pex";
    if (summary->verdicts->controllersWaived > 0) kinds += " waived";
    if (summary->target)
      kinds += " target-" + std::string(TargetVerdictKey(summary->target->verdict));
  }
  // A qualified host gets no word for its outcome, as there is no chip for it; the lor and pex
  // words cover it. For the others the outcome word must be spelled as the chip's kind.
  if (outcome != HostOutcome::qualified) kinds += std::string(" ") + OutcomeWord(outcome);
  return kinds;
}

// Every tab gets the colour and sign of its host's outcome; the tab markup itself stays as it
// is, so the style sheet picks the tabs by the panel they open.
void appendTabMarks(std::string& out, const std::vector<std::string>& hostnames,
                    const HostResults& results) {
  // Selectors are gathered per outcome, so the sheet needs one rule for each outcome that occurs
  // rather than one for each tab.
  std::map<HostOutcome, std::string> selectors;
  std::string maintenance;
  for (std::size_t i = 0; i < hostnames.size(); ++i) {
    const HostResult* result = ResultOf(results, hostnames[i]);
    std::string& list = selectors[OutcomeOf(result)];
    // The comma goes before every selector but the first. If tabs 0 and 2 share an outcome, the
    // list becomes [href="#tab0"],[href="#tab2"]. A host given twice has two tabs, and both are
    // marked.
    fmt::format_to(std::back_inserter(list), "{}[href=\"#tab{}\"]", list.empty() ? "" : ",", i);
    if (result && result->placement && result->placement->maintenanceMode)
      fmt::format_to(std::back_inserter(maintenance), "{}[href=\"#tab{}\"]",
                     maintenance.empty() ? "" : ",", i);
  }
  out += "<style>\n";
  // A host the central server holds in maintenance mode is marked on its tab.
  if (!maintenance.empty())
    fmt::format_to(std::back_inserter(out),
                   ".nav-tabs a:is({})::after {{ content: \" (maintenance)\"; }}\n", maintenance);
  // No list is empty here, because an entry is made only as a selector is added to it. The outcome
  // word also names the style variables for colour and sign, so a new outcome needs both variables
  // defined.
  for (const auto& [outcome, list] : selectors)
    fmt::format_to(std::back_inserter(out),
                   ".nav-tabs a:is({0}) {{ --outcome: var(--{1}); --outcome-sign: var(--{1}-sign); "
                   "}}\n",
                   list, OutcomeWord(outcome));
  out += "</style>\n";
}

// The kind and label go into the markup unescaped, so they must stay fixed strings and never hold
// a host's value.
void appendCount(std::string& out, const char* kind, int number, const char* label) {
  fmt::format_to(std::back_inserter(out),
                 "<button type=\"button\" class=\"overview-count count-{0}\" data-count=\"{0}\" "
                 "aria-pressed=\"false\"><span class=\"overview-number\">{1}</span> {2}</button>\n",
                 kind, number, label);
}

void appendBarSegment(std::string& out, const char* kind, int number, const char* label) {
  // A zero count gets no element. The others take the bar's free width in proportion to their
  // numbers, so 6, 3 and 1 need no percentages worked out.
  if (number == 0) return;
  fmt::format_to(std::back_inserter(out),
                 "<span class=\"bar-{0}\" style=\"flex-grow: {1}\" title=\"{1} {2}\"></span>", kind,
                 number, label);
}

// What the bar's green stands for.
const char* qualifiedKey(QualifyFor qualifyFor) {
  switch (qualifyFor) {
    case QualifyFor::lor:
      return "qualified for Kora LOR";
    case QualifyFor::pex:
      return "qualified for Kora PEX";
    // No default label, so that a compiler checking enum switches can point out a value that was
    // added but not handled.
    case QualifyFor::any:
      break;
  }
  return "qualified for Kora LOR or PEX";
}

void appendCounts(std::string& out, const HostCounts& counts, QualifyFor qualifyFor) {
  out += "<div class=\"overview-counts\" role=\"group\" aria-label=\"Show only\">\n";
  appendCount(out, "given", counts.given, "hosts given");
  appendCount(out, "checked", counts.checked, "checked");
  appendCount(out, "lor", counts.lor, "qualified for Kora LOR");
  // This chip hangs on the same flag as the PEX column in appendTable and appendRow. The plain
  // counts show even at zero, while the chips for unchecked hosts, waivers and the target appear
  // only when they apply.
  if (counts.anyPexCapable) appendCount(out, "pex", counts.pex, "qualified for Kora PEX");
  appendCount(out, "notqualified", counts.notQualified, "not qualified");
  appendCount(out, "failed", counts.failed, "failed");
  if (counts.notChecked) appendCount(out, "notchecked", counts.notChecked, "not checked");
  if (counts.waived > 0) appendCount(out, "waived", counts.waived, "with waivers");
  if (counts.anyTarget) {
    // The chips of the target column: the same filter, by the verdict at the target.
    appendCount(out, "target-ready", counts.targetReady, "ready at the target");
    appendCount(out, "target-changesNeeded", counts.targetChangesNeeded, "changes needed");
    appendCount(out, "target-notCertified", counts.targetNotCertified, "not certified there");
  }
  out += "</div>\n";
  // The checked hosts include those not qualified, so the green share is the difference: 9 checked
  // with 3 not qualified leaves 6. Using the checked count itself would put those 3 in the bar
  // twice.
  const int qualified = counts.checked - counts.notQualified;
  // Hosts an interrupt left unchecked have their share, so that the green is of all the hosts.
  const std::string notChecked =
      counts.notChecked ? fmt::format(", {} not checked", counts.notChecked) : std::string();
  fmt::format_to(std::back_inserter(out),
                 "<div class=\"overview-bar\" role=\"img\" aria-label=\"{} qualified, {} not "
                 "qualified, {} failed{}\">",
                 qualified, counts.notQualified, counts.failed, notChecked);
  appendBarSegment(out, "qualified", qualified, "qualified");
  appendBarSegment(out, "notqualified", counts.notQualified, "not qualified");
  appendBarSegment(out, "failed", counts.failed, "failed");
  appendBarSegment(out, "notchecked", counts.notChecked, "not checked");
  fmt::format_to(std::back_inserter(out),
                 "</div>\n<div class=\"overview-legend\"><span class=\"key-qualified\">{}</span>"
                 "<span class=\"key-notqualified\">not qualified</span><span "
                 "class=\"key-failed\">failed</span>{}</div>\n",
                 qualifiedKey(qualifyFor),
                 counts.notChecked ? "<span class=\"key-notchecked\">not checked</span>" : "");
}

// Writes one row whose cells must follow the headings of appendTable in order and under the same
// conditions. A cell with nothing to tell is still opened and closed, since leaving it out would
// shift the later ones under the wrong heading.
void appendRow(std::string& out, size_t tab, const std::string& name, const HostResult* summary,
               const HostCounts& counts) {
  const std::string escapedName = escapeHtml(name);
  const HostOutcome outcome = OutcomeOf(summary);
  fmt::format_to(std::back_inserter(out),
                 "<tr class=\"outcome-{2}\" data-host=\"{0}\" data-kinds=\"{3}\"><td><a "
                 "class=\"overview-host\" href=\"#tab{1}\">{0}</a>{4}</td>",
                 escapedName, tab, OutcomeWord(outcome), rowKinds(summary),
                 summary && summary->changed()
                     ? " <span class=\"changed-marker\" title=\"Changed since the previous "
                       "run\">changed</span>"
                     : "");
  // Guards each read of the verdicts below; the summary may be null for a host without a result.
  const bool checked = outcome == HostOutcome::qualified || outcome == HostOutcome::notQualified;
  out += "<td>";
  if (checked) out += escapeHtml(summary->verdicts->release);
  out += "</td><td>";
  if (checked)
    out += RenderStatus(summary->verdicts->lorQualified);
  else if (outcome == HostOutcome::failed)
    out += "<span class=\"label label-failed\">failed</span>";
  out += "</td>";
  if (counts.anyPexCapable) {
    out += "<td>";
    // A host that cannot take PEX gets an empty cell rather than a failed status, even when other
    // hosts bring the column in.
    if (checked && summary->verdicts->pexCapable)
      out += RenderStatus(summary->verdicts->pexQualified);
    out += "</td>";
  }
  // The heading is added by RenderTargetHeading without this test, so it has to be empty exactly
  // when anyTarget is false.
  if (counts.anyTarget) out += RenderTargetCell(summary);
  out += "<td class=\"newest-ready\">";
  // "none" means the releases were looked at and no ready one was found; an empty cell means there
  // was nothing to look at.
  if (checked && summary->releases)
    out += escapeHtml(NewestReadyRelease(*summary->releases).value_or("none"));
  out += "</td>";
  out += "<td>";
  if (checked) out += std::to_string(summary->verdicts->controllersNotQualified);
  if (checked && summary->verdicts->controllersWaived > 0)
    fmt::format_to(std::back_inserter(out), " <span class=\"label label-waived\">{} waived</span>",
                   summary->verdicts->controllersWaived);
  out += "</td><td class=\"why-not\">";
  out += escapeHtml(WhyNotText(summary));
  out += "</td></tr>\n";
}

void appendTable(std::string& out, const std::vector<std::string>& hostnames,
                 const HostResults& results, const HostCounts& counts) {
  out +=
      "<input type=\"search\" class=\"overview-filter\" placeholder=\"Filter hosts\" "
      "aria-label=\"Filter hosts\" hidden>\n"
      "<table class=\"table overview-table\"><thead><tr>"
      "<th scope=\"col\" data-sort=\"text\">Host</th>"
      "<th scope=\"col\" data-sort=\"text\">Tovra version</th>"
      "<th scope=\"col\" data-sort=\"text\">Kora LOR</th>";
  if (counts.anyPexCapable) out += "<th scope=\"col\" data-sort=\"text\">Kora PEX</th>";
  out += RenderTargetHeading(hostnames, results);
  out += "<th scope=\"col\" data-sort=\"text\">Newest release ready as it is</th>";
  out +=
      "<th scope=\"col\" data-sort=\"number\">Storage devices not qualified</th>"
      "<th scope=\"col\" data-sort=\"text\">Why not</th></tr></thead>\n<tbody>\n";
  // The row's index is its link's tab number, so rows are written in the order given and
  // duplicates are not merged.
  for (size_t i = 0; i < hostnames.size(); ++i)
    appendRow(out, i, hostnames[i], ResultOf(results, hostnames[i]), counts);
  out +=
      "</tbody></table>\n"
      "<p class=\"overview-nomatch\" hidden>No host matches the filter.</p>\n";
}

}  // namespace

std::string RenderPanelHeading(const std::string& hostname, const HostResult* summary) {
  // The same test as for the tab's mark in appendTabMarks; change both together so that a tab and
  // its panel agree.
  const bool maintenance = summary && summary->placement && summary->placement->maintenanceMode;
  return fmt::format(
      "<h2 class=\"host-heading\"><span class=\"host-name\">{}</span> <span class=\"verdict "
      "outcome-{}\">{}</span>{}</h2>",
      escapeHtml(hostname), OutcomeWord(OutcomeOf(summary)), VerdictText(summary),
      maintenance ? " <span class=\"maintenance-mode\">in maintenance mode</span>" : "");
}

std::string RenderReportOverview(const std::vector<std::string>& hostnames,
                                 const HostResults& results, QualifyFor qualifyFor,
                                 const std::vector<ClusterResult>& clusters) {
  std::string out;
  if (hostnames.empty()) return out;
  // Only a guess at the final size, to save regrowing the string: 100 hosts reserve 66,048 bytes.
  // Longer output still fits, as the string grows.
  out.reserve(640 * hostnames.size() + 2048);
  appendTabMarks(out, hostnames, results);
  out += RenderClusterSection(clusters, hostnames, results);
  out += RenderShoppingList(hostnames, results);
  // Counts tabs, not distinct names, so one host given twice still gets the table.
  if (hostnames.size() < 2) return out;
  const HostCounts counts = CountHosts(hostnames, results);
  // Past eight tabs the template sets the tabs in a column beside the panels. The class says so
  // rather than the template counting the tabs (a :has() over the tab list), which made the
  // browser restyle the whole page whenever anything was put into a panel.
  // A large table is laid out only a page at a time: laying out a thousand rows was most of such
  // a page's load. The size is an attribute so that a template without the pager shows them all.
  fmt::format_to(std::back_inserter(out),
                 "<section id=\"overview\" aria-labelledby=\"overview-title\"{}{}>\n"
                 "<h2 id=\"overview-title\">Overview</h2>\n",
                 hostnames.size() > 8 ? " class=\"tabs-in-column\"" : "",
                 hostnames.size() > kOverviewPageRows
                     ? fmt::format(" data-page-size=\"{}\"", kOverviewPageRows)
                     : "");
  appendCounts(out, counts, qualifyFor);
  appendTable(out, hostnames, results, counts);
  out += "</section>\n";
  return out;
}

}  // namespace kora
