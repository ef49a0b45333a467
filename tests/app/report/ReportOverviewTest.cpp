/*
 * Checks the overview at the top of a report with several hosts: the count chips, the outcome bar,
 * the table with a row per tab, and the style rules that colour the tabs. RenderReportOverview
 * takes the names in tab order and a map of results. Rows and tab marks follow the names, repeats
 * included, while the chips and the bar count each host once. One test also reads the page
 * template, whose style rules must agree with the page size the program writes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/report/HostReport.h"
#include "app/report/ReportNotices.h"
#include "app/report/ReportOverview.h"
#include "fakes/HostResults.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

// Proves only that the text occurs somewhere. Tests that care about order join neighbouring pieces
// into one long part.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

HostResult checked(const std::string& release, bool lor, std::optional<bool> pex,
                   int notQualified) {
  return test::checkedResult(release, lor, pex, notQualified);
}

HostResult failed(const std::string& error) { return test::failedResult(error); }

// Builds a chip's markup from its kind to the end of its number. The closing tag is included so
// that 1 does not match a chip showing 10, and the chip must start out not pressed.
std::string count(const std::string& kind, int number) {
  return "data-count=\"" + kind + "\" aria-pressed=\"false\"><span class=\"overview-number\">" +
         std::to_string(number) + "</span>";
}

const std::string kYes = "<span class=\"label label-success\">yes</span>";
const std::string kNo = "<span class=\"label label-danger\">no</span>";

// A host that fails LOR, has no PEX verdict and has one controller not qualified. The reasons are
// set afterwards because the short helper above does not take them.
HostResult notQualified(const std::string& release, std::vector<std::string> whyNot) {
  HostResult summary = checked(release, false, std::nullopt, 1);
  summary.verdicts->whyNot = std::move(whyNot);
  return summary;
}

// Builds a whole table row. The tab number is the name's place in the list, counted from 0, so a
// host given twice has rows with different links. The name goes in unescaped, so this suits only
// names without markup characters; the escaping test writes its row out itself.
std::string row(const std::string& name, int tab, const std::string& outcome,
                const std::string& kinds, const std::string& cells) {
  return fmt::format(
      "<tr class=\"outcome-{2}\" data-host=\"{0}\" data-kinds=\"{3}\"><td><a "
      "class=\"overview-host\" href=\"#tab{1}\">{0}</a></td>{4}</tr>\n",
      name, tab, outcome, kinds, cells);
}

// Past eight tabs the template sets the tabs in a column beside the panels; the overview tells
// it so by its class, which costs the page nothing when a panel is filled. Past a page of rows
// it gives the page size, by which the template's script pages the table.
TEST(ReportOverviewTest, TheOverviewAsksForTabsInAColumnAndForPagesByItsCount) {
  const std::string paged = fmt::format("data-page-size=\"{}\"", kOverviewPageRows);
  // Takes the last count below and the first above each limit: 8 and 9 for the column of tabs, the
  // page size and one more for paging.
  for (const std::size_t count :
       {std::size_t{8}, std::size_t{9}, kOverviewPageRows, kOverviewPageRows + 1}) {
    std::vector<std::string> hostnames;
    for (std::size_t i = 0; i < count; ++i) hostnames.push_back(fmt::format("h{}", i));
    // No results are passed, so these hosts are all unchecked and must still get their rows.
    const std::string overview = RenderReportOverview(hostnames, {});
    EXPECT_EQ(has(overview, "class=\"tabs-in-column\""), count > 8) << count;
    // Checks the bare attribute name as well as its value: below the limit it must be missing
    // altogether, not just hold another number.
    EXPECT_EQ(has(overview, "data-page-size"), count > kOverviewPageRows) << count;
    EXPECT_EQ(has(overview, paged), count > kOverviewPageRows) << count;
    // Every row stays in the markup, paged or not.
    EXPECT_TRUE(has(overview, fmt::format("href=\"#tab{}\"", count - 1))) << count;
  }
}

// Until its script has paged the table, the template keeps the rows past the first page out of
// the layout by the size the program writes; a size it does not know would lay out every row.
TEST(ReportOverviewTest, TheTemplateHidesTheRowsPastThePageSizeTheProgramWrites) {
  // Reads the template from the source tree, where the style rule holds the page size as a fixed
  // number. Whoever changes kOverviewPageRows has to change the template too, or this test fails.
  const std::string page = readFile(KORA_SOURCE_DIR "/reportTemplate.html");
  // nth-child counts from 1, so the first hidden row is the page size plus one: a size of 100
  // would need n+101.
  EXPECT_TRUE(has(page, fmt::format("#overview[data-page-size=\"{}\"]:not(.pages-by-script) "
                                    "tbody tr:nth-child(n+{})",
                                    kOverviewPageRows, kOverviewPageRows + 1)));
}

TEST(ReportOverviewTest, OneRowPerTabWithAFailedHostAndAHostGivenTwice) {
  HostResult shortOfMemory = checked("Tovra 8.0", false, false, 3);
  shortOfMemory.verdicts->whyNot = {"2 controllers: driver not certified", "memory below 32 GB"};
  // The newest release a host is ready for as it is, "none" when there is none.
  HostResult pexAtReleases = checked("Tovra 8.0 U1", true, true, 1);
  // 9.0 still needs changes, so it is passed over. Of the two releases the host is ready for, 8.0
  // U1 is the newer and goes into the cell.
  pexAtReleases.releases = ReleaseVerdicts{{{"Tovra 9.0", TargetVerdict::changesNeeded},
                                            {"Tovra 8.0 U1", TargetVerdict::ready},
                                            {"Tovra 8.0", TargetVerdict::ready}}};
  HostResult lorAtReleases = checked("Tovra 7.0 U3", true, std::nullopt, 0);
  // Verdicts exist but none is ready, so the cell says "none". A host without any release verdicts
  // gets an empty cell instead.
  lorAtReleases.releases = ReleaseVerdicts{{{"Tovra 8.0", TargetVerdict::notCertified}}};
  const HostResults summaries = {
      {"lor", lorAtReleases},
      {"pex", pexAtReleases},
      {"short", shortOfMemory},
      {"broken", failed("PCI listing failed\nat step 3")},
  };
  // Six names make six tabs but five hosts: 3 checked, 1 failed and 1 not checked. "gone" has no
  // entry in the map.
  const std::string page =
      RenderReportOverview({"short", "lor", "broken", "pex", "short", "gone"}, summaries);
  ASSERT_TRUE(has(page, "<section id=\"overview\""));
  // The host given twice has a row per tab but counts once; the host never visited is given,
  // not checked.
  for (const auto& [kind, number] : std::vector<std::pair<std::string, int>>{{"given", 5},
                                                                             {"checked", 3},
                                                                             {"lor", 2},
                                                                             {"pex", 1},
                                                                             {"notqualified", 1},
                                                                             {"failed", 1},
                                                                             {"notchecked", 1}})
    EXPECT_TRUE(has(page, count(kind, number))) << kind << "\n" << page;
  // The hosts lor and pex make up the green share of 2; a host qualified for both counts once
  // here. The shares are the plain counts, and flex-grow turns them into widths, so 2, 1, 1 and 1
  // fill the bar without any percentages.
  EXPECT_TRUE(has(page, "<span class=\"bar-qualified\" style=\"flex-grow: 2\""));
  EXPECT_TRUE(has(page, "<span class=\"bar-notqualified\" style=\"flex-grow: 1\""));
  EXPECT_TRUE(has(page, "<span class=\"bar-failed\" style=\"flex-grow: 1\""));
  // The host not checked has its share of the bar, so the green is of all the hosts given.
  EXPECT_TRUE(has(page,
                  "aria-label=\"2 qualified, 1 not qualified, 1 failed, 1 not checked\">"
                  "<span class=\"bar-qualified\" style=\"flex-grow: 2\""));
  EXPECT_TRUE(has(page,
                  "<span class=\"bar-notchecked\" style=\"flex-grow: 1\" title=\"1 not "
                  "checked\"></span></div>"));
  EXPECT_TRUE(has(page, "<span class=\"key-notchecked\">not checked</span></div>"));
  // Several reasons are joined with a semicolon in one cell. The 3 is the number of devices not
  // qualified and does not follow from the number of reasons, which is 2.
  const std::string shortRow = row("short", 0, "notqualified", "given checked notqualified",
                                   "<td>Tovra 8.0</td><td>" + kNo + "</td><td>" + kNo +
                                       "</td><td class=\"newest-ready\"></td><td>3</td><td "
                                       "class=\"why-not\">2 controllers: "
                                       "driver not certified; memory below 32 GB</td>");
  // Column titles, all six rows and the closing tag are one string, so this also proves the row
  // order and that nothing stands between the rows. The host pex is qualified although one of its
  // devices is not: the outcome follows the host's verdict, not the device count.
  EXPECT_TRUE(
      has(page,
          "<th scope=\"col\" data-sort=\"text\">Kora PEX</th><th scope=\"col\" "
          "data-sort=\"text\">Newest release ready as it is</th><th scope=\"col\" "
          "data-sort=\"number\">Storage devices not qualified</th><th scope=\"col\" "
          "data-sort=\"text\">Why not</th></tr></thead>\n<tbody>\n" +
              shortRow +
              row("lor", 1, "qualified", "given checked lor",
                  "<td>Tovra 7.0 U3</td><td>" + kYes +
                      "</td><td></td><td class=\"newest-ready\">none</td><td>0</td><td "
                      "class=\"why-not\"></td>") +
              // A failed row says so in its verdict column, and why with the error's first line.
              row("broken", 2, "failed", "given failed",
                  "<td></td><td><span class=\"label label-failed\">failed</span></td><td></td>"
                  "<td class=\"newest-ready\"></td><td></td><td class=\"why-not\">PCI listing "
                  "failed</td>") +
              row("pex", 3, "qualified", "given checked lor pex",
                  "<td>Tovra 8.0 U1</td><td>" + kYes + "</td><td>" + kYes +
                      "</td><td class=\"newest-ready\">Tovra 8.0 U1</td><td>1</td><td "
                      "class=\"why-not\"></td>") +
              row("short", 4, "notqualified", "given checked notqualified",
                  "<td>Tovra 8.0</td><td>" + kNo + "</td><td>" + kNo +
                      "</td><td class=\"newest-ready\"></td><td>3</td><td class=\"why-not\">2 "
                      "controllers: driver not certified; memory below 32 GB</td>") +
              row("gone", 5, "notchecked", "given notchecked",
                  "<td></td><td></td><td></td><td class=\"newest-ready\"></td><td></td><td "
                  "class=\"why-not\"></td>") +
              "</tbody>"))
      << page;
  // Every tab, the repeated host's second one too, is marked with its host's outcome.
  EXPECT_TRUE(has(page,
                  ".nav-tabs a:is([href=\"#tab1\"],[href=\"#tab3\"]) { --outcome: "
                  "var(--qualified); --outcome-sign: var(--qualified-sign); }\n"
                  ".nav-tabs a:is([href=\"#tab0\"],[href=\"#tab4\"]) { --outcome: "
                  "var(--notqualified); --outcome-sign: var(--notqualified-sign); }\n"
                  ".nav-tabs a:is([href=\"#tab2\"]) { --outcome: var(--failed); "
                  "--outcome-sign: var(--failed-sign); }\n"
                  ".nav-tabs a:is([href=\"#tab5\"]) { --outcome: var(--notchecked); "
                  "--outcome-sign: var(--notchecked-sign); }\n"))
      << page;
}

// A waiver does not change the outcome: the host still counts as qualified for LOR and gets the
// extra kind "waived". A list with a single name has no overview section, as the last test shows,
// so the check without waivers passes two names.
TEST(ReportOverviewTest, HostsWithWaiversAreCountedApartAndMarkedInTheirRow) {
  HostResult waived = checked("Tovra 7.0 U3", true, std::nullopt, 0);
  waived.verdicts->controllersWaived = 2;
  const HostResults summaries = {{"waived", waived},
                                 {"plain", checked("Tovra 7.0 U3", true, std::nullopt, 0)}};
  // Given twice, the waived host still counts once, for the waived chip as for the LOR one.
  const std::string page = RenderReportOverview({"waived", "plain", "waived"}, summaries);
  EXPECT_TRUE(has(page, count("waived", 1))) << page;
  EXPECT_TRUE(has(page, count("lor", 2))) << page;
  // The cell keeps its number of devices not qualified, here 0, and the 2 waived ones stand beside
  // it in a label instead of being added.
  EXPECT_TRUE(has(page, row("waived", 0, "qualified", "given checked lor waived",
                            "<td>Tovra 7.0 U3</td><td>" + kYes +
                                "</td><td class=\"newest-ready\"></td><td>0 <span "
                                "class=\"label label-waived\">2 waived</span>"
                                "</td><td class=\"why-not\"></td>")))
      << page;
  // Without waivers the chip is left out.
  EXPECT_FALSE(has(RenderReportOverview({"plain", "plain"}, summaries), "count-waived"));
}

TEST(ReportOverviewTest, AHostChangedSinceThePreviousRunIsMarkedInItsRow) {
  // A failed host is used because the marker does not depend on the outcome: its row carries both
  // kinds, "changed" ahead of "failed".
  HostResult changed = failed("gone");
  changed.changes = std::vector<HostChange>{{"release", "release changed"}};
  const HostResults summaries = {{"changed", changed},
                                 {"same", checked("Tovra 7.0 U3", true, std::nullopt, 0)}};
  const std::string page = RenderReportOverview({"same", "changed"}, summaries);
  EXPECT_TRUE(has(page,
                  "<tr class=\"outcome-failed\" data-host=\"changed\" data-kinds=\"given changed "
                  "failed\"><td><a class=\"overview-host\" href=\"#tab1\">changed</a> <span "
                  "class=\"changed-marker\" title=\"Changed since the previous run\">changed</span>"
                  "</td>"))
      << page;
  // The cell closes right after the link, which leaves no room for a marker on the unchanged host.
  EXPECT_TRUE(has(page, "href=\"#tab0\">same</a></td>")) << page;
}

TEST(ReportOverviewTest, EscapesTheHostNameReleaseReasonsAndErrorEverywhere) {
  // The name reaches element text and a quoted attribute, so it holds angle brackets, both kinds
  // of quotes and an ampersand. It also holds a closing style tag, which would end the block of
  // tab rules early if it got there unescaped, and a backslash, which must stay as it is.
  const std::string name = "<img src=x onerror=alert(1)>\"'&</style>\\";
  const HostResults summaries = {
      {name, failed("bad <b>reply</b> & \"quote\"\n<script>second line</script>")},
      {"ok", checked("Tovra <8.0>", true, std::nullopt, 0)},
      {"no", notQualified("Tovra 7.0", {"1 controller: <i>odd</i>"})},
  };
  const std::string page = RenderReportOverview({name, "ok", "no"}, summaries);
  const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;&lt;/style&gt;\\";
  EXPECT_TRUE(has(page, "data-host=\"" + escaped +
                            "\" data-kinds=\"given failed\"><td><a class=\"overview-host\" "
                            "href=\"#tab0\">" +
                            escaped + "</a>"))
      << page;
  // Only the first line of the error is shown, with its quotes escaped as well; the loop below
  // makes sure that the second line is nowhere on the page.
  EXPECT_TRUE(has(page,
                  "<td class=\"why-not\">bad &lt;b&gt;reply&lt;/b&gt; &amp; "
                  "&quot;quote&quot;</td>"));
  EXPECT_TRUE(has(page, "<td class=\"why-not\">1 controller: &lt;i&gt;odd&lt;/i&gt;</td>"));
  EXPECT_TRUE(has(page, "<td>Tovra &lt;8.0&gt;</td>"));
  // The quoted handler text from the name may remain, since it is plain text once its brackets are
  // escaped. What must not appear is an opening tag from any of the values.
  for (const char* markup : {"<img", "<b>", "<i>", "<script", "second line"})
    EXPECT_FALSE(has(page, markup)) << markup;
  // The first and the last hit are the same only if the closing style tag does not occur twice, so
  // the one in the host name has not come through.
  EXPECT_EQ(page.find("</style>"), page.rfind("</style>"));

  // The heading of a host's panel is rendered by a function of its own, which must escape the name
  // in the same way and show the same outcome.
  EXPECT_EQ(RenderPanelHeading(name, &summaries.at(name)),
            "<h2 class=\"host-heading\"><span class=\"host-name\">" + escaped +
                "</span> <span class=\"verdict outcome-failed\">failed</span></h2>");
}

TEST(ReportOverviewTest, OneHostGetsOnlyItsTabMarkAndNoPexColumnWithoutPexReleases) {
  const HostResults summaries = {
      {"a", checked("Tovra 7.0 U3", true, std::nullopt, 0)},
      {"b", checked("Kora 6.6", false, std::nullopt, 1)},
  };
  const std::string one = RenderReportOverview({"a"}, summaries);
  // The word itself must be missing, which rules out an empty section too. The rule that colours
  // the single tab is still written.
  EXPECT_FALSE(has(one, "overview"));
  EXPECT_TRUE(has(one, ".nav-tabs a:is([href=\"#tab0\"]) { --outcome: var(--qualified);"));
  // With no names there are no tabs to mark either, so the result is empty whatever the map holds.
  EXPECT_EQ(RenderReportOverview({}, summaries), "");

  const std::string two = RenderReportOverview({"a", "b"}, summaries);
  EXPECT_FALSE(has(two, "PEX</th>"));
  EXPECT_FALSE(has(two, "data-count=\"pex\""));
  // A share of zero gets no piece of the bar, while the chip checked next stays and shows 0. The
  // search text runs on into the style attribute, so it matches a piece of the bar and not the
  // mere class name.
  EXPECT_FALSE(has(two, "bar-failed\" style"));
  EXPECT_TRUE(has(two, count("failed", 0)));
}

}  // namespace
}  // namespace kora
