/*
 * Words the notices that qualify a whole report: a stale list, a merge of hosts checked against
 * different lists, and a run cut short. Each function gives an empty result when its case does not
 * hold. The banner and the run's note both wrap the text from notCheckedText, so the two tell the
 * same numbers.
 */
#include "app/report/ReportNotices.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "app/list/HclDownload.h"
#include "app/report/ReportPage.h"
#include "app/verdicts/HostOutcome.h"
#include "support/Html.h"

namespace kora {

std::string RenderHclAgeBand(HclTime updated, HclTime now) {
  const auto warning = StaleHclWarning(updated, now);
  if (!warning) return {};
  return fmt::format("<div class=\"hcl-age-band\" role=\"note\">{}.</div>\n", escapeHtml(*warning));
}

std::string RenderMergedListsNote(const MergedResults& merged) {
  std::vector<HclTime> lists;
  for (const HostResult& host : merged.hosts) lists.push_back(host.origin->hclPublished);
  // unique drops only equal neighbours, so the times are sorted first; that also puts the oldest
  // at the front and the newest at the back. Hosts with times 5, 2 and 5 leave 2 and 5, which
  // makes two lists.
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  if (lists.size() < 2) return {};
  return fmt::format(
      "<div class=\"hcl-lists-note\" role=\"note\">The hosts were checked against {} lists, "
      "published from {} to {}; each host's tab tells which.</div>\n",
      lists.size(), escapeHtml(FormatPageTime(lists.front())),
      escapeHtml(FormatPageTime(lists.back())));
}

namespace {

constexpr const char* kInterrupted = "The run was interrupted";

// How many of the hosts given the interruption left unchecked; empty when it left none. A host the
// central server kept from being visited is told on its own and is no sign of an interruption.
std::string notCheckedText(const std::vector<std::string>& hostnames, const HostResults& results) {
  const HostCounts counts = CountHosts(hostnames, results);
  // A set, so that a name given twice counts once. It holds views into hostnames, which outlives
  // it.
  std::set<std::string_view> interrupted;
  for (const auto& name : hostnames) {
    const HostResult* result = ResultOf(results, name);
    // A host with no result at all counts the same as one whose result carries the flag.
    if (!result || result->interrupted) interrupted.insert(name);
  }
  if (interrupted.empty()) return {};
  return fmt::format("{} of {} hosts were not checked.", interrupted.size(), counts.given);
}

}  // namespace

std::string RenderInterruptedBanner(const std::vector<std::string>& hostnames,
                                    const HostResults& results) {
  const std::string notChecked = notCheckedText(hostnames, results);
  if (notChecked.empty()) return {};
  return fmt::format(
      "<div class=\"alert alert-warning\" id=\"interrupted\" role=\"note\"><b>{}</b>: {}</div>\n",
      kInterrupted, notChecked);
}

std::optional<RunNote> InterruptedNote(const std::vector<std::string>& hostnames,
                                       const HostResults& results) {
  const std::string notChecked = notCheckedText(hostnames, results);
  if (notChecked.empty()) return std::nullopt;
  return RunNote{"interrupted", fmt::format("{}: {}", kInterrupted, notChecked)};
}

}  // namespace kora
