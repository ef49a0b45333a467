/*
 * Renders the clusters of a run as one HTML table, framed by its own style and script.
 * RenderClusterSection first scans host names and clusters to settle the tab numbers and whether a
 * target column is needed, then writes the head and calls appendCluster for each cluster. A
 * cluster becomes a table body of its own: the rollup row, the host rows, the drift row and, where
 * releases are not covered, one more row. Everything is appended to one string, and the head, the
 * rollup cells and the column spans must agree on the number of columns.
 */
#include "app/report/ClusterSection.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <map>
#include <set>

#include "app/report/Labels.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "support/Html.h"

namespace kora {

namespace {

// The section's own style: the template need not know it, and reports without clusters stay as
// they are.
constexpr const char* kStyle =
    "<style>\n"
    "#clusters { margin: 0 0 24px; }\n"
    "#clusters .cluster-rollup th, #clusters .cluster-rollup td { border-top: 2px solid "
    "var(--line, #d9e2ec); font-weight: 600; }\n"
    "#clusters .cluster-rollup th::before { display: inline-block; width: 18px; height: 18px; "
    "margin-right: 6px; border-radius: 50%; color: #fff; background: var(--outcome); font-size: "
    "12px; line-height: 18px; text-align: center; content: var(--outcome-sign); "
    "-webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
    "#clusters .cluster-verdict { color: var(--outcome); }\n"
    "#clusters .cluster-host td:first-child { padding-left: 32px; }\n"
    "#clusters .cluster-drift td, #clusters .cluster-coverage td { padding-left: 32px; }\n"
    "#clusters .drift-list { margin: 4px 0; padding-left: 18px; }\n"
    "#clusters .cluster-coverage td { color: var(--warn, #b7791f); }\n"
    "#clusters .label-maintenance { background: var(--warn, #b7791f); }\n"
    "#clusters tbody { break-inside: avoid; }\n"
    "</style>\n";

// A host's link opens its tab, as the overview's do; the template's script knows only those.
constexpr const char* kScript =
    "<script>\n"
    "document.getElementById('clusters').addEventListener('click', function (event) {\n"
    "  var link = event.target.closest('a.cluster-host-link');\n"
    "  if (!link) return;\n"
    "  var tab = document.querySelector('[data-toggle=\"tab\"][href=\"' + "
    "link.getAttribute('href') + '\"]');\n"
    "  if (!tab) return;\n"
    "  event.preventDefault();\n"
    "  tab.click();\n"
    "  tab.scrollIntoView({ block: 'start' });\n"
    "});\n"
    "</script>\n";

// Counts the columns without the target one: the cluster, six numbers and the verdict. A column
// added to the head and the rollup row must be counted here too, or the spans of the rows below
// fall short.
constexpr int kColumns = 8;

// A cluster without a target release still gives an empty cell, so that its verdict stays under
// the right heading when another cluster has a target. A release without a verdict yet is shown as
// open, with the number of hosts that still lack a check.
std::string targetCell(const ClusterResult& cluster) {
  if (cluster.targetRelease.empty()) return "<td></td>";
  if (!cluster.target)
    return fmt::format("<td class=\"cluster-target\">open: {} not checked there</td>",
                       cluster.targetNotChecked);
  return fmt::format("<td class=\"cluster-target target-{}\">{}</td>",
                     TargetVerdictKey(*cluster.target), TargetVerdictText(*cluster.target));
}

// `anyTarget` must be the value the head was written with, since it decides both the extra cell
// here and the spans.
void appendCluster(std::string& out, const ClusterResult& cluster, bool anyTarget,
                   const std::map<std::string, std::size_t>& tabs, const HostResults& results) {
  const std::string title = escapeHtml(ClusterTitle(cluster.key));
  fmt::format_to(std::back_inserter(out),
                 "<tbody class=\"cluster outcome-{}\" data-cluster=\"{}\">\n"
                 "<tr class=\"cluster-rollup\"><th scope=\"rowgroup\">{}</th><td>{}</td>"
                 "<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>",
                 OutcomeWord(cluster.outcome), title, title, cluster.hosts.size(),
                 cluster.counts.checked, cluster.counts.lor, cluster.counts.pex,
                 cluster.counts.notQualified, cluster.counts.failed + cluster.counts.notChecked);
  if (anyTarget) out += targetCell(cluster);
  std::string verdict = escapeHtml(cluster.verdictText);
  // Reasons are added for a cluster that is not qualified and has some; they are joined first and
  // then escaped as one text.
  if (cluster.outcome == HostOutcome::notQualified && !cluster.whyNot.empty())
    verdict += fmt::format(": {}", escapeHtml(fmt::format("{}", fmt::join(cluster.whyNot, ", "))));
  fmt::format_to(std::back_inserter(out), "<td class=\"cluster-verdict\">{}</td></tr>\n", verdict);
  // The second cell of a host row covers all columns but the first: 8 - 1 = 7 without the target
  // column, 8 + 1 - 1 = 8 with it. Rows of a single cell use span + 1, so 8 or 9.
  const int span = kColumns + (anyTarget ? 1 : 0) - 1;
  for (const std::string& name : cluster.hosts) {
    // The result can be null and its placement unset, so both are tested before the maintenance
    // flag is read.
    const HostResult* result = ResultOf(results, name);
    const bool maintenance = result && result->placement && result->placement->maintenanceMode;
    const std::string why = WhyNotText(result);
    // A host without a tab of its own is named without a link.
    const auto tab = tabs.find(name);
    const std::string host =
        tab == tabs.end() ? escapeHtml(name)
                          : fmt::format("<a class=\"cluster-host-link\" href=\"#tab{}\">{}</a>",
                                        tab->second, escapeHtml(name));
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"cluster-host outcome-{}\"><td>{}{}</td>"
                   "<td colspan=\"{}\">{}{}</td></tr>\n",
                   OutcomeWord(OutcomeOf(result)), host,
                   maintenance ? " <span class=\"label label-maintenance\">maintenance</span>" : "",
                   span, escapeHtml(VerdictText(result)),
                   why.empty() ? "" : " <span class=\"why-not\">(" + escapeHtml(why) + ")</span>");
  }
  const std::vector<std::string> drift = DriftTexts(cluster);
  fmt::format_to(std::back_inserter(out), "<tr class=\"cluster-drift\"><td colspan=\"{}\">",
                 span + 1);
  if (drift.empty()) {
    out += "No drift: the hosts checked run one release and the same drivers and firmware.";
  } else {
    out += "Drift between the hosts:<ul class=\"drift-list\">";
    for (const std::string& line : drift) out += "<li>" + escapeHtml(line) + "</li>";
    out += "</ul>";
  }
  out += "</td></tr>\n";
  // An unset list and an empty one both leave this row out.
  if (cluster.releasesNotCovered && !cluster.releasesNotCovered->empty())
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"cluster-coverage\"><td colspan=\"{}\">The list does not cover "
                   "{}</td></tr>\n",
                   span + 1,
                   escapeHtml(fmt::format("{}", fmt::join(*cluster.releasesNotCovered, ", "))));
  out += "</tbody>\n";
}

}  // namespace

std::string RenderClusterSection(const std::vector<ClusterResult>& clusters,
                                 const std::vector<std::string>& hostnames,
                                 const HostResults& results) {
  if (clusters.empty()) return {};
  // Each host links to its first tab.
  std::map<std::string, std::size_t> tabs;
  // emplace leaves an existing entry alone: for the names a, b, a the map holds a at 0 and b at 1,
  // so a links to #tab0. The numbers must match the page's tabs, because the script looks for a
  // tab with the same href.
  for (std::size_t i = 0; i < hostnames.size(); ++i) tabs.emplace(hostnames[i], i);
  bool anyTarget = false;
  std::set<std::string> targets;
  // This pass has to finish before the head is written: one cluster with a target is enough to
  // give all of them the column.
  for (const ClusterResult& cluster : clusters) {
    anyTarget |= !cluster.targetRelease.empty();
    if (!cluster.targetRelease.empty()) targets.insert(cluster.targetRelease);
  }
  std::string out = kStyle;
  out +=
      "<section id=\"clusters\" aria-labelledby=\"clusters-title\">\n"
      "<h2 id=\"clusters-title\">Clusters</h2>\n"
      "<table class=\"table cluster-table\"><thead><tr><th scope=\"col\">Cluster</th>"
      "<th scope=\"col\">Hosts</th><th scope=\"col\">Checked</th>"
      "<th scope=\"col\">Kora LOR</th><th scope=\"col\">Kora PEX</th>"
      "<th scope=\"col\">Not qualified</th><th scope=\"col\">Failed or not checked</th>";
  // The set holds each release once. Two clusters that both aim at 8.0 give the heading "At 8.0";
  // with 8.0 and 9.0 it becomes "At the target release".
  if (anyTarget)
    out += fmt::format("<th scope=\"col\">At {}</th>",
                       targets.size() == 1 ? escapeHtml(*targets.begin()) : "the target release");
  out += "<th scope=\"col\">Verdict</th></tr></thead>\n";
  for (const ClusterResult& cluster : clusters)
    appendCluster(out, cluster, anyTarget, tabs, results);
  out += "</table>\n</section>\n";
  // The script looks up the section as soon as it runs, so it has to come after the section's
  // markup.
  out += kScript;
  return out;
}

}  // namespace kora
