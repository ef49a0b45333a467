/*
 * Renders the comparison with the previous run as one HTML section. The heading carries the time
 * of that run, or says so in words if the time is unknown, and an unchanged comparison ends there.
 * Otherwise the list's dates, the changed hosts and the hosts no longer checked follow, each part
 * only when it has something to show.
 */
#include "app/report/ChangesPanel.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "app/report/ReportPage.h"
#include "support/Html.h"

namespace kora {

namespace {

// A time of the comparison, kept as the results write it, as the page shows times.
std::string pageTime(const std::string& iso) {
  const auto time = ParseIsoUtc(iso);
  // A time that cannot be parsed is shown as it was stored rather than dropped.
  return time ? FormatPageTime(*time) : iso;
}

std::string sinceText(const ResultsComparison& comparison) {
  return comparison.previous.previousRunTime ? pageTime(*comparison.previous.previousRunTime)
                                             : "the previous run";
}

}  // namespace

std::string RenderChangesPanel(const ResultsComparison& comparison,
                               const std::vector<std::string>& hostnames) {
  std::string out =
      "<section id=\"changes\" class=\"changes-panel\" aria-labelledby=\"changes-title\">\n";
  const std::string since = escapeHtml(sinceText(comparison));
  // AnyChange alone decides: when it says no, neither the list's dates nor the hosts left out are
  // written.
  if (!AnyChange(comparison)) {
    return out + "<h2 id=\"changes-title\">No changes since " + since + "</h2>\n</section>\n";
  }
  out += "<h2 id=\"changes-title\">Changes since " + since + "</h2>\n";
  if (comparison.previous.previousHclPublished)
    out += fmt::format("<p class=\"changes-hcl\">The list was published {} (before: {}).</p>\n",
                       escapeHtml(pageTime(comparison.hclPublished)),
                       escapeHtml(pageTime(*comparison.previous.previousHclPublished)));
  std::string hosts;
  std::set<std::string> told;
  for (std::size_t i = 0; i < hostnames.size(); ++i) {
    auto found = comparison.changes.find(hostnames[i]);
    if (found == comparison.changes.end() || found->second.empty()) continue;
    // A name given twice is told once and links to its first tab: for a, b, a with changes in a,
    // only "#tab0" appears.
    if (!told.insert(hostnames[i]).second) continue;
    // The link uses the position in hostnames, not a count of changed hosts, because hosts without
    // changes have tabs too.
    hosts += fmt::format("<li><a class=\"changes-host\" href=\"#tab{}\">{}</a><ul>", i,
                         escapeHtml(hostnames[i]));
    for (const auto& change : found->second)
      hosts += fmt::format("<li class=\"change-{}\">{}</li>", change.kind, escapeHtml(change.text));
    hosts += "</ul></li>\n";
  }
  // The items were gathered first so that no empty list is written when no host changed.
  if (!hosts.empty()) out += "<ul class=\"changes-hosts\">\n" + hosts + "</ul>\n";
  const auto& notChecked = comparison.previous.previousHostsNotChecked;
  if (!notChecked.empty()) {
    std::vector<std::string> names;
    // Names are escaped one by one before they are joined into the markup.
    for (const auto& name : notChecked) names.push_back(escapeHtml(name));
    out += fmt::format(
        "<p class=\"changes-not-checked\">Checked in the previous run, not in this one: {}.</p>\n",
        fmt::join(names, ", "));
  }
  return out + "</section>\n";
}

}  // namespace kora
