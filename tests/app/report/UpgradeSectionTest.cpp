/*
 * Checks how a host's plan for moving to a target release reaches the page: one TargetResult with
 * markup in its values goes through the host's upgrade section, then through the overview of
 * several hosts, and last into the plain text of counts per release. The steps share `target` and
 * `summaries`, and the later ones build on entries set earlier, so changing a value at the top
 * moves the expected text further down.
 */
#include <gtest/gtest.h>

#include "app/report/ReportOverview.h"
#include "app/report/UpgradeSection.h"
#include "app/verdicts/HostOutcome.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

TEST(UpgradeSectionTest, SectionAndOverviewEscapeEveryValue) {
  TargetResult target;
  // The braces matter as much as the tags: a name that ended up inside a fmt format string would
  // lose its {}.
  target.release = "<i>{}</i>";
  target.downgrade = true;
  target.whyNot = {"1 controller: <not> certified"};
  ControllerPlan plan;
  plan.deviceName = "hnhba0";
  plan.displayName = "<b>RAID</b>";
  plan.driverName = "drv";
  plan.driverFrom = "1.0";
  plan.driverTo = "2.0&";
  plan.driverChange = true;
  plan.fwTo = "3.00";  // the host reports no firmware
  plan.step = PlanStep::change;
  // The quote in the address would close the href attribute if it came out raw, and the rest would
  // then be markup.
  plan.downloads = {{"driver", "https://dl.example/a?x=\"><script>", "ab12", "offlinebundle"}};
  target.controllers = {plan};
  target.verdict = TargetVerdict::changesNeeded;

  const std::string section = RenderUpgradeSection(target);
  EXPECT_NE(section.find("<h3>Upgrade to &lt;i&gt;{}&lt;/i&gt;</h3>"), std::string::npos);
  EXPECT_NE(section.find("<b>Downgrade</b>"), std::string::npos);
  EXPECT_NE(section.find("&lt;b&gt;RAID&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(section.find("1.0 &rarr; <b>2.0&amp;</b>"), std::string::npos);
  EXPECT_NE(section.find("<td>N/A <span class=\"plan-keep\">(certified: 3.00)</span></td>"),
            std::string::npos);
  EXPECT_NE(section.find("href=\"https://dl.example/a?x=&quot;&gt;&lt;script&gt;\""),
            std::string::npos);
  EXPECT_NE(section.find("1 controller: &lt;not&gt; certified"), std::string::npos);
  EXPECT_EQ(section.find("<script>"), std::string::npos);
  EXPECT_EQ(section.find("<i>"), std::string::npos);

  // The overview's target column counts each host once, with the verdict in every checked row.
  HostResults summaries;
  summaries["a"] = test::checkedResult("Tovra 7.0", false, std::nullopt);
  summaries["b"] = test::checkedResult("Tovra 7.0", false, std::nullopt);
  summaries["a"].target = target;
  summaries["b"].target = target;
  summaries["b"].target->verdict = TargetVerdict::ready;
  summaries["c"].error = "failed";
  // Host a is named twice but counted once, and c failed and has no target, so the header reads 1
  // ready (b) and 1 changes needed (a).
  const std::string overview = RenderReportOverview({"a", "b", "a", "c"}, summaries);
  EXPECT_NE(
      overview.find(">&lt;i&gt;{}&lt;/i&gt;: 1 ready, 1 changes needed, 0 not certified</th>"),
      std::string::npos)
      << overview;
  EXPECT_NE(overview.find("<span class=\"label label-info\">changes needed</span>"),
            std::string::npos);
  // Chips filter the rows by their verdict at the target; a downgrade is marked, and the cell
  // says what to do.
  EXPECT_NE(overview.find("data-count=\"target-changesNeeded\" aria-pressed=\"false\"><span "
                          "class=\"overview-number\">1</span> changes needed</button>"),
            std::string::npos);
  EXPECT_NE(overview.find("data-host=\"b\" data-kinds=\"given checked target-ready notqualified\""),
            std::string::npos);
  EXPECT_NE(overview.find("label-downgrade\">downgrade</span>"), std::string::npos);
  EXPECT_NE(overview.find("<div class=\"target-todo\">update drv 1.0 -&gt; 2.0&amp;</div>"),
            std::string::npos);

  // Merged runs that checked their hosts at different targets are counted per target.
  summaries["d"] = summaries["b"];
  summaries["d"].target->release = "Tovra 8.0 U1";
  summaries["e"] = summaries["d"];
  summaries["e"].target->release = "Tovra 8.0";
  summaries["e"].target->verdict = TargetVerdict::notCertified;
  // The releases do not follow the order of the names: a is named first, yet its release comes
  // last. This text is plain, so the release keeps its raw tags here, while the overview's header
  // showed them escaped.
  EXPECT_EQ(TargetCountsText({"a", "d", "e"}, summaries),
            "Tovra 8.0 U1: 1 ready, 0 changes needed, 0 not certified; "
            "Tovra 8.0: 0 ready, 0 changes needed, 1 not certified; "
            "<i>{}</i>: 0 ready, 1 changes needed, 0 not certified");
}

}  // namespace
}  // namespace kora
