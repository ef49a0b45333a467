/*
 * Turns one host's result into the HTML fragment of its tab. RenderHostReport picks the form: a
 * notice for a host that was not checked, an error when verdicts or record are missing, otherwise
 * the summary, the optional release and upgrade parts and the detail list. The parts append
 * strings to one shared list of pieces, which is joined with line breaks at the end, so the order
 * of the calls is the order on the page. The verdicts are taken as given; nothing is judged here.
 */
#include "app/report/HostReport.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "app/report/ReportPage.h"
#include "app/report/UpgradeSection.h"
#include "app/verdicts/HostJudge.h"
#include "app/verdicts/TargetRelease.h"

namespace kora {

using hostreport::Markup;
using hostreport::outputBullet;
using hostreport::Pieces;

namespace {

// One summary table row: the name (escaped here), the second cell's markup, and an optional
// last piece of markup.
struct Row {
  std::string name;
  std::string cell;
  std::optional<std::string> extraCell;
};

// Appends a summary table: the head with "#", `nameColumn`, the markup of the third column and
// the optional fourth; then one numbered row per item (numbered from 1 over all items, also those
// for which `rowOf` gives no row), in a body only when there are items.
template <class Items, class RowOf>
void appendSummaryTable(Pieces& pieces, const std::string& nameColumn,
                        const std::string& thirdColumn,
                        const std::optional<std::string>& fourthColumn, const Items& items,
                        RowOf rowOf) {
  // The column texts go in as markup, without escaping, so callers pass fixed text or ready cells.
  pieces.push_back(fmt::format(
      "<table class=\"table\"><thead><tr><th scope=\"col\" style=\"width: 10%\">#</th><th "
      "scope=\"col\" style=\"width: 50%\">{}</th>{}",
      nameColumn, thirdColumn));
  if (fourthColumn) pieces.push_back(*fourthColumn);
  pieces.push_back("</tr></thead>");
  if (!items.empty()) {
    pieces.push_back("<tbody>");
    int n = 0;
    for (const auto& item : items) {
      ++n;
      // `rowOf` is called exactly once per item and in order, also for items that end up without a
      // row. The callers depend on this, because they count along to find the matching verdict. If
      // the second of three items gives no row, the table shows the numbers 1 and 3.
      const std::optional<Row> row = rowOf(item);
      if (!row) continue;
      pieces.push_back(fmt::format("<tr><th scope=\"row\">{}</th><td>{}</td><td>{}</td>", n,
                                   escapeHtml(row->name), row->cell));
      if (row->extraCell) pieces.push_back(*row->extraCell);
      pieces.push_back("</tr>");
    }
    pieces.push_back("</tbody>");
  }
  pieces.push_back("</table>");
}

// The verdicts must follow the order of the host's controllers and be at least as many. The PEX
// heading and the PEX cell depend on the same flag, so head and rows keep the same number of
// columns.
void RenderControllerSummaryTable(Pieces& pieces, const KoraHostHclInfo& host,
                                  const HostVerdicts& verdicts) {
  std::optional<std::string> pexColumn;
  if (verdicts.pexCapable) pexColumn = "<th scope=\"col\">Kora PEX compatible</th>";
  size_t index = 0;
  appendSummaryTable(pieces, "Storage Device Name", "<th scope=\"col\">Kora LOR compatible</th>",
                     pexColumn, host.controllers, [&](const KoraHclControllerInfo& controller) {
                       // The index moves on before the check for hidden controllers; advancing it
                       // after the early return would pair later controllers with the wrong
                       // verdicts.
                       const ControllerVerdict& verdict = verdicts.controllers[index++];
                       std::optional<Row> row;
                       if (!verdict.shown) return row;
                       // A waiver replaces the yes or no badge in both columns, whatever the
                       // verdicts say. The display name is read without a check, so a shown
                       // controller must have one.
                       const bool waived = verdict.waiver.has_value();
                       row = Row{*controller.deviceDisplayName,
                                 waived ? RenderWaived() : RenderStatus(verdict.lor), std::nullopt};
                       if (verdicts.pexCapable)
                         row->extraCell = fmt::format(
                             "<td>{}</td>", waived ? RenderWaived() : RenderStatus(verdict.pex));
                       return row;
                     });
}

void RenderPnicSummaryTable(Pieces& pieces, const KoraHostHclInfo& host,
                            const HostVerdicts& verdicts) {
  const auto& network = verdicts.network;
  // A single adapter below the PEX requirement is enough to add the recommendation column; when
  // all meet it, or there are none, the column is left out.
  const bool recommend = std::any_of(network.begin(), network.end(),
                                     [](const NicVerdict& nic) { return !nic.meetsPex; });
  std::optional<std::string> recommendColumn;
  if (recommend) recommendColumn = "<th scope=\"col\">Recommendation</th>";
  size_t index = 0;
  appendSummaryTable(
      pieces, "Network Device Name", "<th scope=\"col\" style=\"width: 5%\">Speed</th>",
      recommendColumn, host.pnics, [&](const KoraHclNicInfo& nic) {
        // As with the controllers, the verdicts are matched by position, so they must be in the
        // order of the host's adapters.
        const NicVerdict& verdict = network[index++];
        Row row{nic.deviceName, hostreport::speedText(verdict) + " Gbps", std::nullopt};
        // A fast adapter's row still gets its (empty) piece where the recommendation would stand.
        if (recommend)
          row.extraCell =
              !verdict.meetsPex
                  ? fmt::format("<td>We recommend pnic with >= {} Gbps for Kora PEX cluster</td>",
                                PNIC_THRESHOLD)
                  : std::string();
        return std::optional<Row>(row);
      });
}

// The table has one fixed row, numbered 1. The flag decides the badge, and the size is not
// compared with the threshold here.
void RenderMemorySummaryTable(Pieces& pieces, std::int64_t memoryGb, bool meetsPex) {
  pieces.push_back(
      "<table class=\"table\"> <thead><tr><th scope=\"col\" style=\"width: 10%\">#</th><th "
      "scope=\"col\">Memory Size</th><th scope=\"col\" style=\"width: "
      "50%\">Compatibility</th></tr></thead>");
  pieces.push_back(
      fmt::format("<tbody><tr><th scope=\"row\">{}</th><td>{} GB</td><td>{}</td></tr></tbody>", 1,
                  memoryGb, RenderStatus(meetsPex)));
  pieces.push_back("</table>");
}

// The release name is read without a check, so the record must hold one. The same goes for the
// memory size when the PEX tables are shown.
void RenderSummarySection(Pieces& pieces, const KoraHostHclInfo& host, const std::string& hostname,
                          const HostVerdicts& verdicts) {
  pieces.push_back("<h3>Summary</h3>");
  pieces.insert(pieces.end(),
                {"<div>", "<ul>", fmt::format("<li><b>Hostname</b>: {}</li>", escapeHtml(hostname)),
                 fmt::format("<li><b>Tovra version</b>: {}</li>", escapeHtml(*host.releaseName)),
                 "</ul>", "</div>"});
  pieces.push_back(
      fmt::format("<div>Qualified for a <b>Kora LOR Cluster</b> (At least two Kora LOR compatible "
                  "devices on HCL): {}</div>",
                  RenderStatus(verdicts.lorQualified)));
  if (verdicts.pexCapable)
    pieces.push_back(fmt::format(
        "<div>Qualified for a <b>Kora PEX Cluster</b> (At lease one Kora PEX compatible device on "
        "HCL and host memory is over or equal to {}GB): {}</div>",
        MEMORY_THRESHOLD, RenderStatus(verdicts.pexQualified)));
  pieces.push_back("<br><br>");
  // Headings made with outputBullet also reach the log, tags included, while the tables are added
  // to the page alone.
  outputBullet(pieces, "{}", Markup{"<b>Storage Device Check</b>"});
  RenderControllerSummaryTable(pieces, host, verdicts);
  if (verdicts.pexCapable && !host.pnics.empty()) {
    outputBullet(pieces, "{}", Markup{"<b>Network Device Check(For Kora PEX)</b>"});
    RenderPnicSummaryTable(pieces, host, verdicts);
    outputBullet(pieces, "{}", Markup{"<b>Host Memory Check(For Kora PEX)</b>"});
    RenderMemorySummaryTable(pieces, *verdicts.memoryGb, verdicts.memoryMeetsPex);
  }
  pieces.push_back(
      "<div>For more details on hardware compatibility against Kora Cluster, please check "
      "<b>Detail Report</b> before getting started with Kora.</div>");
}

std::string runTimesLine(const ResultOrigin& origin) {
  return fmt::format(
      "<div class=\"run-times\">Checked {} against the HCL published {} (from {})</div>",
      escapeHtml(FormatPageTime(origin.runTime)), escapeHtml(FormatPageTime(origin.hclPublished)),
      escapeHtml(origin.file));
}

}  // namespace

std::string RenderHostReport(const HostResult& result) {
  std::string fragment;
  // The times line comes before the choice of form, so notices and errors of a result read from a
  // file carry it too.
  if (result.origin) fragment = runTimesLine(*result.origin) + "\n";
  // The two notices are tested before missing verdicts, since a host that was not checked and has
  // none would otherwise be shown as a connection problem. If both marks are set, the reason given
  // by the central server wins.
  if (result.notVisited)
    return fragment +
           fmt::format(
               "<div class=\"alert alert-warning not-visited\">\nNot checked: the central "
               "server reports this host as {}.\n</div>",
               escapeHtml(*result.notVisited));
  if (result.interrupted)
    return fragment +
           "<div class=\"alert alert-warning\">\nNot checked: the run was interrupted before this "
           "host was checked.\n</div>";
  // The record is needed as well as the verdicts, because names, versions and devices come from
  // it. Without an error text the message simply ends after the host name.
  if (!result.verdicts || !result.record)
    return fragment + RenderHostError(result.hostname, result.error.value_or(""));
  const KoraHostHclInfo& host = *result.record;
  const HostVerdicts& verdicts = *result.verdicts;
  Pieces pieces{"<div>"};
  RenderSummarySection(pieces, host, result.hostname, verdicts);
  if (result.releases)
    pieces.push_back(fmt::format("<div class=\"releases-at-a-glance\">{}</div>",
                                 escapeHtml(ReleasesAtAGlanceText(*result.releases))));
  // The upgrade section stands between the summary and the detail list, and without a target check
  // it is left out.
  if (result.target) pieces.push_back(RenderUpgradeSection(*result.target));
  hostreport::RenderDetailSection(pieces, host, result.systemInfo, result.hostname, verdicts);
  pieces.push_back("</div>");
  return fragment + fmt::format("{}", fmt::join(pieces, "\n"));
}

std::string RenderHostError(const std::string& hostname, const std::string& failure) {
  return fmt::format(
      "<div class=\"alert alert-danger\">\nProblem connecting to host {}: {}<p>See console output "
      "for more details.</p>\n</div>",
      escapeHtml(hostname), escapeHtml(failure));
}

std::string html_encode(const std::string& text) {
  // The entities escapeHtml makes hold no blank or hyphen, so the order of the steps is kept.
  std::string out;
  // Escaping must come first: done afterwards, it would also escape the ampersands of the
  // non-breaking spaces added here. The text "AB-12 C" comes out as AB, 12 and C with a
  // non-breaking space between them, so the hyphen is no longer visible.
  for (char c : escapeHtml(text)) {
    if (c == ' ' || c == '-')
      out += "&nbsp;";
    else
      out += c;
  }
  return out;
}

}  // namespace kora
