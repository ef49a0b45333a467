/*
 * Builds the overview markup at the top of a report from the host names and the summaries found
 * for them. The hosts are counted first, because the counts decide both the figures shown and
 * which optional columns the table has. The parts are then appended to one string in page order:
 * print headings, counts with their bar, and the table. A host's position in the name list is its
 * tab number throughout, so the links and print rules here must number the tabs as the panels are
 * numbered.
 */
#include "app/ReportOverview.h"

#include <fmt/format.h>

#include <iterator>
#include <set>

#include "app/HostReport.h"
#include "support/Html.h"

namespace kora {

namespace {

// Tallies over distinct host names. A failed host is part of checked too, so checked = failed +
// qualified for LOR + short of LOR. The flag anyPexCapable tells whether the page shows PEX
// figures at all.
struct Counts {
  int checked = 0;
  int lor = 0;
  int pex = 0;
  int failed = 0;
  bool anyPexCapable = false;
};

// A host named twice was visited twice for one result, so it counts once.
Counts countHosts(const std::vector<std::string>& hostnames,
                  const std::map<std::string, HostSummary>& summaries) {
  Counts counts;
  std::set<std::string> seen;
  for (const auto& name : hostnames) {
    if (!seen.insert(name).second) continue;
    auto found = summaries.find(name);
    // A name without a summary counts as neither checked nor failed, though appendTable still
    // gives it a row.
    if (found == summaries.end()) continue;
    const HostSummary& summary = found->second;
    ++counts.checked;
    // Leaving here keeps a failed host out of the LOR and PEX counts, whatever its other fields
    // hold; the subtraction in appendCounts relies on that to stay at zero or above.
    if (summary.error) {
      ++counts.failed;
      continue;
    }
    if (summary.lorQualified) ++counts.lor;
    // A verdict of false still means the PEX question applies to this host, so it turns the PEX
    // column on without adding to the count.
    if (summary.pexQualified) counts.anyPexCapable = true;
    if (summary.pexQualified.value_or(false)) ++counts.pex;
  }
  return counts;
}

// Text as the content of a quoted CSS string inside a style element: everything but letters,
// digits, blanks, "-._:" and bytes of multi-byte characters goes in as a hex escape, so no
// quote, backslash, line end or "</style" can leave the string.
std::string cssString(const std::string& text) {
  // The blank after each hex escape ends it. A quote followed by b becomes \22 and a blank, then
  // b; without the blank CSS would read \22b as one longer escape.
  std::string out = "\"";
  for (char byte : text) {
    // Where char is signed, bytes of multi-byte characters are negative; as unsigned they pass the
    // 0x80 test and go through unchanged.
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '-' || c == '.' || c == ':' || c == '_' || c >= 0x80)
      out += static_cast<char>(c);
    else
      fmt::format_to(std::back_inserter(out), "\\{:x} ", c);
  }
  out += '"';
  return out;
}

// One rule per tab, duplicates included, since each panel has its own id. The name is put before
// the panel in print, and #tab0 is the first name in the list.
void appendPrintHeadings(std::string& out, const std::vector<std::string>& hostnames) {
  out += "<style>@media print {\n";
  for (size_t i = 0; i < hostnames.size(); ++i)
    fmt::format_to(std::back_inserter(out), "#tab{}::before {{ content: {}; }}\n", i,
                   cssString(hostnames[i]));
  out += "}</style>\n";
}

// The kind goes into both the class and data-count, so styles and scripts can pick out a figure
// without reading its label.
void appendCount(std::string& out, const char* kind, int number, const char* label) {
  fmt::format_to(std::back_inserter(out),
                 "<div class=\"overview-count count-{0}\" data-count=\"{0}\"><span "
                 "class=\"overview-number\">{1}</span> {2}</div>\n",
                 kind, number, label);
}

void appendBarSegment(std::string& out, const char* kind, int number, const char* label) {
  // The number is the segment's flex-grow, so segments share the bar in proportion: 5, 3 and 2
  // take a half, three tenths and a fifth. A zero count gets no element.
  if (number == 0) return;
  fmt::format_to(std::back_inserter(out),
                 "<span class=\"bar-{0}\" style=\"flex-grow: {1}\" title=\"{1} {2}\"></span>", kind,
                 number, label);
}

void appendCounts(std::string& out, const Counts& counts) {
  out += "<div class=\"overview-counts\">\n";
  appendCount(out, "checked", counts.checked, "hosts checked");
  appendCount(out, "lor", counts.lor, "qualified for Kora LOR");
  if (counts.anyPexCapable) appendCount(out, "pex", counts.pex, "qualified for Kora PEX");
  appendCount(out, "failed", counts.failed, "failed");
  out += "</div>\n";
  // With 10 checked, 2 failed and 5 qualified, 3 are short of LOR. The label on the bar tells all
  // three numbers, even those whose segment is left out.
  const int shortOfLor = counts.checked - counts.failed - counts.lor;
  fmt::format_to(std::back_inserter(out),
                 "<div class=\"overview-bar\" role=\"img\" aria-label=\"{} qualified for Kora "
                 "LOR, {} short of Kora LOR, {} failed\">",
                 counts.lor, shortOfLor, counts.failed);
  appendBarSegment(out, "lor", counts.lor, "qualified for Kora LOR");
  appendBarSegment(out, "short", shortOfLor, "short of Kora LOR");
  appendBarSegment(out, "failed", counts.failed, "failed");
  out +=
      "</div>\n<div class=\"overview-legend\"><span class=\"key-lor\">qualified for Kora "
      "LOR</span><span class=\"key-short\">short of Kora LOR</span><span "
      "class=\"key-failed\">failed</span></div>\n";
}

// Appends one row whose cells must match, in number and order, the headings appendTable writes;
// both use the same counts to decide on the PEX and error columns. A null summary gives a row with
// the name and blank cells.
void appendRow(std::string& out, size_t tab, const std::string& name, const HostSummary* summary,
               const Counts& counts) {
  const std::string escapedName = escapeHtml(name);
  fmt::format_to(std::back_inserter(out),
                 "<tr data-host=\"{0}\"><td><a class=\"overview-host\" href=\"#tab{1}\">{0}</a>"
                 "</td>",
                 escapedName, tab);
  // A failed host shows its name and its error but no release, verdicts or controller count, as
  // those would read like results.
  const bool checked = summary && !summary->error;
  out += "<td>";
  if (checked) out += escapeHtml(summary->release);
  out += "</td><td>";
  if (checked) out += RenderStatus(summary->lorQualified);
  out += "</td>";
  if (counts.anyPexCapable) {
    out += "<td>";
    // A host the PEX question does not apply to keeps an empty cell, so that later cells stay
    // under their headings.
    if (checked && summary->pexQualified) out += RenderStatus(*summary->pexQualified);
    out += "</td>";
  }
  out += "<td>";
  if (checked) out += std::to_string(summary->controllersNotQualified);
  out += "</td>";
  if (counts.failed > 0) {
    out += "<td>";
    if (summary && summary->error) out += escapeHtml(*summary->error);
    out += "</td>";
  }
  out += "</tr>\n";
}

void appendTable(std::string& out, const std::vector<std::string>& hostnames,
                 const std::map<std::string, HostSummary>& summaries, const Counts& counts) {
  // The filter box and the no-match line start out hidden, so a page on which no script runs shows
  // neither a dead control nor a false message.
  out +=
      "<input type=\"search\" class=\"overview-filter\" placeholder=\"Filter hosts\" "
      "aria-label=\"Filter hosts\" hidden>\n"
      "<table class=\"table overview-table\"><thead><tr>"
      "<th scope=\"col\" data-sort=\"text\">Host</th>"
      "<th scope=\"col\" data-sort=\"text\">Tovra version</th>"
      "<th scope=\"col\" data-sort=\"text\">Kora LOR</th>";
  if (counts.anyPexCapable) out += "<th scope=\"col\" data-sort=\"text\">Kora PEX</th>";
  out += "<th scope=\"col\" data-sort=\"number\">Storage devices not qualified</th>";
  if (counts.failed > 0) out += "<th scope=\"col\" data-sort=\"text\">Error</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < hostnames.size(); ++i) {
    auto found = summaries.find(hostnames[i]);
    appendRow(out, i, hostnames[i], found == summaries.end() ? nullptr : &found->second, counts);
  }
  out +=
      "</tbody></table>\n"
      "<p class=\"overview-nomatch\" hidden>No host matches the filter.</p>\n";
}

}  // namespace

std::string RenderReportOverview(const std::vector<std::string>& hostnames,
                                 const std::map<std::string, HostSummary>& summaries) {
  std::string out;
  if (hostnames.empty()) return out;
  out.reserve(512 * hostnames.size() + 2048);
  appendPrintHeadings(out, hostnames);
  // A single host gets its print heading but no section, as there is nothing to compare.
  if (hostnames.size() < 2) return out;
  const Counts counts = countHosts(hostnames, summaries);
  out +=
      "<section id=\"overview\" aria-labelledby=\"overview-title\">\n"
      "<h2 id=\"overview-title\">Overview</h2>\n";
  appendCounts(out, counts);
  appendTable(out, hostnames, summaries, counts);
  out += "</section>\n";
  return out;
}

}  // namespace kora
