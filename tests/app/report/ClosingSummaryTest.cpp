/*
 * Pins the plain-text summary that LogClosingSummary writes to the log from a list of host names,
 * a map of their results and, optionally, cluster results. The tests build results by hand, start
 * a LogCapture, make the call and compare the captured lines with literal text, so wording, column
 * widths and order are all part of the contract. The capture has to exist before the call, or the
 * lines are missed.
 */
#include <gtest/gtest.h>

#include "app/report/ClosingSummary.h"
#include "fakes/HostResults.h"
#include "fakes/LogCapture.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {
namespace {

HostResult checked(const std::string& release, bool lor, std::optional<bool> pex,
                   std::vector<std::string> whyNot = {}) {
  return test::checkedResult(release, lor, pex, 0, std::move(whyNot));
}

TEST(ClosingSummaryTest, OneAlignedLinePerHostInTheOrderGivenAndTheTotals) {
  HostResult broken;
  broken.error = "Connection refused";
  const HostResults summaries = {
      {"tovra-02", checked("Tovra 8.0 U1", true, false, {"memory below 32 GB"})},
      {"tovra-1",
       checked("Tovra 7.0 U3", false, std::nullopt, {"2 controllers: driver not certified"})},
      {"tovra-10", broken},
  };
  test::LogCapture log;
  // The name list sets the rows and their order, not the map. The repeated tovra-1 adds neither a
  // row nor a count, and "never" has no result, so 4 given are 2 checked, 1 failed and 1 not
  // checked.
  LogClosingSummary({"tovra-1", "tovra-10", "tovra-02", "tovra-1", "never"}, summaries);
  // A column is as wide as its longest cell plus two spaces: tovra-10 has 8 characters, so Release
  // starts after 10.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "Summary of the hosts checked:",
                "Host      Release       LOR  PEX  Why not",
                "tovra-1   Tovra 7.0 U3  no   -    2 controllers: driver not certified",
                "tovra-10  -             -    -    failed: Connection refused",
                "tovra-02  Tovra 8.0 U1  yes  no   memory below 32 GB",
                "never     -             -    -    not checked",
                "Totals: 4 given, 2 checked, 1 qualified for Kora LOR, 0 qualified for Kora PEX, "
                "1 not qualified, 1 failed, 1 not checked",
            }));
}

TEST(ClosingSummaryTest, EachClusterHasALineWithItsVerdictTargetAndDrift) {
  ClusterResult prod;
  prod.key = {"", "DC1", "Prod-A"};
  prod.outcome = HostOutcome::notQualified;
  prod.verdictText = "not qualified";
  prod.whyNot = {"1 of 2 hosts not qualified for Kora LOR"};
  prod.targetRelease = "Tovra 8.0";
  prod.target = TargetVerdict::notCertified;
  // Two releases and two controllers produce the drift part of the line; the lab cluster has
  // neither, so its line ends without one.
  prod.releases = {{"Tovra 8.0", {}, {}, {}, {"a"}}, {"Tovra 7.0 U3", {}, {}, {}, {"b"}}};
  prod.controllers.resize(2);
  ClusterResult lab;
  // The empty middle part of the key leaves no separator behind, and the line break in the name is
  // written as an escape.
  lab.key = {"orvel01", "", "Lab\n2"};
  lab.outcome = HostOutcome::notChecked;
  lab.verdictText = "1 of 3 hosts not checked";
  lab.targetRelease = "Tovra 8.0";
  lab.targetNotChecked = 1;
  test::LogCapture log;
  LogClosingSummary({}, {}, "", std::nullopt, {prod, lab});
  const auto texts = log.texts();
  // Stops the test before size() - 2 can wrap around on a short log.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2],
            "Cluster DC1 / Prod-A: not qualified (1 of 2 hosts not qualified for Kora LOR); at "
            "Tovra 8.0: not certified; drift: hosts on 2 releases, 2 controllers on different "
            "drivers or firmware");
  EXPECT_EQ(texts.back(),
            "Cluster orvel01: Lab\\n2: 1 of 3 hosts not checked; at Tovra 8.0: open, 1 not "
            "checked there");
}

TEST(ClosingSummaryTest, EachHostCheckedAtATargetHasItsVerdictThere) {
  HostResults summaries = {{"a", checked("Tovra 7.0 U3", true, std::nullopt)},
                           {"bb", checked("Tovra 8.0", false, true)},
                           {"c", checked("Tovra 8.0", false, false)}};
  // Only a and bb get a target. That is enough for the column to appear, and c shows a dash in it.
  summaries["a"].target.emplace().release = "Tovra 8.0 U1";
  summaries["a"].target->verdict = TargetVerdict::changesNeeded;
  summaries["bb"].target.emplace().release = "Tovra 8.0";
  summaries["bb"].target->verdict = TargetVerdict::ready;
  test::LogCapture log;
  LogClosingSummary({"a", "bb", "c"}, summaries);
  const auto texts = log.texts();
  ASSERT_GE(texts.size(), 5u) << log.text();
  EXPECT_EQ(texts[1], "Host  Release       LOR  PEX  At target                     Why not");
  EXPECT_EQ(texts[2], "a     Tovra 7.0 U3  yes  -    Tovra 8.0 U1: changes needed");
  EXPECT_EQ(texts[3], "bb    Tovra 8.0     no   yes  Tovra 8.0: ready");
  EXPECT_EQ(texts[4], "c     Tovra 8.0     no   no   -");
}

// The totals of an interrupted run add up to the hosts given.
TEST(ClosingSummaryTest, TheTotalsCountTheHostsAnInterruptLeftUnchecked) {
  HostResult interrupted;
  // With neither verdicts nor an error, such a host counts as not checked, not as failed: 1
  // checked and 2 not checked make the 3 given.
  interrupted.interrupted = true;
  test::LogCapture log;
  LogClosingSummary(
      {"a", "b", "c"},
      {{"a", checked("Tovra 7.0 U3", true, std::nullopt)}, {"b", interrupted}, {"c", interrupted}});
  const auto texts = log.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(),
            "Totals: 3 given, 1 checked, 1 qualified for Kora LOR, 0 not qualified, 0 failed, "
            "2 not checked");
}

TEST(ClosingSummaryTest, QuietRunsStillShowItAndEveryValueStaysOnOneLine) {
  HostResult broken;
  // The log is plain text, so markup stays as it is while control characters are escaped. The
  // backslash is doubled, which keeps a real one apart from an escape.
  broken.error = "first line\nsecond <b>line</b>\r\t\x1b[31mred\\";
  const std::string name = "evil\nhost\x07";
  test::LogCapture log;
  setQuietLogging(true);
  logger().info("an ordinary line");
  LogClosingSummary({name}, {{name, broken}});
  // The quiet setting outlives the test, and a failing ASSERT returns at once, so it is reset
  // before the first check.
  setQuietLogging(false);
  const auto texts = log.texts();
  // Heading, column titles, one host and the totals make four lines; a fifth would be the ordinary
  // line getting through.
  ASSERT_EQ(texts.size(), 4u) << log.text();
  EXPECT_EQ(texts[2],
            "evil\\nhost\\x07  -        -    -    failed: first line\\nsecond <b>line</b>\\r\\t"
            "\\x1b[31mred\\\\");
  EXPECT_EQ(texts[3],
            "Totals: 1 given, 0 checked, 0 qualified for Kora LOR, 0 not qualified, "
            "1 failed");
  EXPECT_TRUE(logger().should_log(spdlog::level::debug));
}

}  // namespace
}  // namespace kora
