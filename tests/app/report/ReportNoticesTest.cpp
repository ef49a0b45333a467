/*
 * Checks the notices that stand above the hosts in a report: an old list, an interrupted run, and
 * merged results checked against different lists. Each renderer returns a complete HTML element,
 * or an empty string when there is nothing to tell, so a caller can add the result without asking
 * first.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/report/ReportNotices.h"
#include "app/report/ReportPage.h"
#include "app/results/ResultsCodec.h"

namespace kora {
namespace {

TEST(ReportNoticesTest, AgeBandOnlyForAListOlderThanNinetyDays) {
  // The current time is passed in, so the ages do not depend on the clock.
  const HclTime now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1);
  EXPECT_EQ(RenderHclAgeBand(now - std::chrono::days(90), now), "");
  // This list is 90 days and 23 hours old. Only whole days count, so it is still 90 and not yet
  // older than that.
  EXPECT_EQ(RenderHclAgeBand(now - std::chrono::days(91) + std::chrono::hours(1), now), "");
  EXPECT_EQ(RenderHclAgeBand(now - std::chrono::days(1006), now),
            "<div class=\"hcl-age-band\" role=\"note\">The HCL is 1006 days old (older than 90 "
            "days); its verdicts may be out of date.</div>\n");
}

TEST(ReportNoticesTest, ABannerTellsThatTheRunWasInterrupted) {
  HostResult interrupted;
  interrupted.interrupted = true;
  HostResult done;
  // Empty verdicts are enough to make a host count as checked.
  done.verdicts.emplace();
  EXPECT_EQ(RenderInterruptedBanner({"a", "b"}, {{"a", done}, {"b", done}}), "");
  // The repeated b counts once, which gives 3 hosts, of which b and c were interrupted.
  EXPECT_EQ(RenderInterruptedBanner({"a", "b", "c", "b"},
                                    {{"a", done}, {"b", interrupted}, {"c", interrupted}}),
            "<div class=\"alert alert-warning\" id=\"interrupted\" role=\"note\"><b>The run was "
            "interrupted</b>: 2 of 3 hosts were not checked.</div>\n");
  // A host the central server holds disconnected is not checked, but no sign of an interruption.
  HostResult disconnected;
  disconnected.notVisited = "disconnected";
  EXPECT_EQ(RenderInterruptedBanner({"a", "b"}, {{"a", done}, {"b", disconnected}}), "");
  // The disconnected host stays in the total of 3 but not among those the interruption left out.
  EXPECT_NE(RenderInterruptedBanner({"a", "b", "c"},
                                    {{"a", interrupted}, {"b", disconnected}, {"c", done}})
                .find("1 of 3 hosts were not checked."),
            std::string::npos);
}

TEST(ReportNoticesTest, ANoteTellsWhenTheHostsWereCheckedAgainstSeveralLists) {
  MergedResults merged;
  merged.hosts.resize(3);
  for (HostResult& host : merged.hosts) host.origin.emplace();
  merged.hosts[0].origin->hclPublished = *ParseIsoUtc("2024-03-15T04:30:00Z");
  merged.hosts[1].origin->hclPublished = *ParseIsoUtc("2024-01-02T00:00:00Z");
  // Three hosts share two publication times, hence 2 lists. The range runs from the earliest to
  // the latest, although the first host has the later one.
  merged.hosts[2].origin->hclPublished = merged.hosts[0].origin->hclPublished;
  EXPECT_EQ(RenderMergedListsNote(merged),
            "<div class=\"hcl-lists-note\" role=\"note\">The hosts were checked against 2 lists, "
            "published from " +
                FormatPageTime(merged.hosts[1].origin->hclPublished) + " to " +
                FormatPageTime(merged.hosts[0].origin->hclPublished) +
                "; each host's tab tells which.</div>\n");
  // Dropping the last and then the second host leaves a single list, and the note goes away.
  merged.hosts.pop_back();
  merged.hosts.erase(merged.hosts.begin() + 1);
  EXPECT_EQ(RenderMergedListsNote(merged), "");
}

}  // namespace
}  // namespace kora
