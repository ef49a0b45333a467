/*
 * Checks the overview that sums up several hosts and links to their tabs, and the print headings
 * that come with it. The summaries are built by hand and passed in a map, while a separate list of
 * names sets which hosts appear and in what order. A name's place in that list is its tab number,
 * so one host can have several rows although the totals count it once.
 */
#include <gtest/gtest.h>

#include "app/HostReport.h"
#include "app/ReportOverview.h"

namespace kora {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `pex` without a value stands for a release that has no PEX verdict and leaves the cell blank;
// false gives a no badge.
HostSummary checked(const std::string& release, bool lor, std::optional<bool> pex,
                    int notQualified) {
  HostSummary summary;
  summary.release = release;
  summary.lorQualified = lor;
  summary.pexQualified = pex;
  summary.controllersNotQualified = notQualified;
  return summary;
}

// Only the error is set, so the row must leave the release, verdicts and count blank and not show
// the defaults of this summary.
HostSummary failed(const std::string& error) {
  HostSummary summary;
  summary.error = error;
  return summary;
}

// Ties the number to its kind, so that 1 failed host cannot pass for 1 PEX host.
std::string count(const std::string& kind, int number) {
  return "data-count=\"" + kind + "\"><span class=\"overview-number\">" + std::to_string(number) +
         "</span>";
}

const std::string kYes = "<span class=\"label label-success\">yes</span>";
const std::string kNo = "<span class=\"label label-danger\">no</span>";

// Five tabs for four hosts. In the bar each host counts in one part: lor and pex meet LOR (2),
// short does not (1) and broken failed (1), which adds up to the 4 checked.
TEST(ReportOverviewTest, OneRowPerTabWithAFailedHostAndAHostGivenTwice) {
  const std::map<std::string, HostSummary> summaries = {
      {"lor", checked("Tovra 7.0 U3", true, std::nullopt, 0)},
      {"pex", checked("Tovra 8.0 U1", true, true, 1)},
      {"short", checked("Tovra 8.0", false, false, 3)},
      {"broken", failed("PCI listing failed")},
  };
  const std::string page =
      RenderReportOverview({"short", "lor", "broken", "pex", "short"}, summaries);
  ASSERT_TRUE(has(page, "<section id=\"overview\""));
  // The host given twice has a row per tab but counts once.
  for (const auto& [kind, number] : std::vector<std::pair<std::string, int>>{
           {"checked", 4}, {"lor", 2}, {"pex", 1}, {"failed", 1}})
    EXPECT_TRUE(has(page, count(kind, number))) << kind << "\n" << page;
  EXPECT_TRUE(has(page, "<span class=\"bar-lor\" style=\"flex-grow: 2\""));
  EXPECT_TRUE(has(page, "<span class=\"bar-short\" style=\"flex-grow: 1\""));
  EXPECT_TRUE(has(page, "<span class=\"bar-failed\" style=\"flex-grow: 1\""));
  EXPECT_TRUE(has(page,
                  "<th scope=\"col\" data-sort=\"text\">Kora PEX</th><th scope=\"col\" "
                  "data-sort=\"number\">Storage devices not qualified</th><th scope=\"col\" "
                  "data-sort=\"text\">Error</th></tr></thead>\n<tbody>\n"
                  "<tr data-host=\"short\"><td><a class=\"overview-host\" href=\"#tab0\">short</a>"
                  "</td><td>Tovra 8.0</td><td>" +
                      kNo + "</td><td>" + kNo +
                      "</td><td>3</td><td></td></tr>\n"
                      "<tr data-host=\"lor\"><td><a class=\"overview-host\" href=\"#tab1\">lor</a>"
                      "</td><td>Tovra 7.0 U3</td><td>" +
                      kYes +
                      "</td><td></td><td>0</td><td></td></tr>\n"
                      "<tr data-host=\"broken\"><td><a class=\"overview-host\" "
                      "href=\"#tab2\">broken</a></td><td></td><td></td><td></td><td></td>"
                      "<td>PCI listing failed</td></tr>\n"
                      "<tr data-host=\"pex\"><td><a class=\"overview-host\" href=\"#tab3\">pex</a>"
                      "</td><td>Tovra 8.0 U1</td><td>" +
                      kYes + "</td><td>" + kYes +
                      "</td><td>1</td><td></td></tr>\n"
                      "<tr data-host=\"short\"><td><a class=\"overview-host\" "
                      "href=\"#tab4\">short</a></td><td>Tovra 8.0</td><td>" +
                      kNo + "</td><td>" + kNo + "</td><td>3</td><td></td></tr>\n</tbody>"))
      << page;
  // Every panel, the repeated host's second one too, gets its heading in print.
  EXPECT_TRUE(has(page, "#tab4::before { content: \"short\"; }"));
}

TEST(ReportOverviewTest, EscapesTheHostNameReleaseAndErrorEverywhere) {
  // One name holds what matters to HTML text, to attribute values and to CSS strings: angle
  // brackets, both quotes, an ampersand, a closing style tag and a backslash.
  const std::string name = "<img src=x onerror=alert(1)>\"'&</style>\\";
  const std::map<std::string, HostSummary> summaries = {
      {name, failed("bad <b>reply</b> & \"quote\"")},
      {"ok", checked("Tovra <8.0>", true, std::nullopt, 0)},
  };
  const std::string page = RenderReportOverview({name, "ok"}, summaries);
  // HTML escaping leaves the backslash alone; only the style sheet needs it escaped.
  const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;&lt;/style&gt;\\";
  EXPECT_TRUE(has(page, "<tr data-host=\"" + escaped +
                            "\"><td><a class=\"overview-host\" href=\"#tab0\">" + escaped + "</a>"))
      << page;
  EXPECT_TRUE(has(page, "<td>bad &lt;b&gt;reply&lt;/b&gt; &amp; &quot;quote&quot;</td>"));
  EXPECT_TRUE(has(page, "<td>Tovra &lt;8.0&gt;</td>"));
  EXPECT_FALSE(has(page, "<img"));
  EXPECT_FALSE(has(page, "<b>"));
  // In the print headings' style sheet the name can neither end the string nor the element.
  EXPECT_TRUE(has(page,
                  "#tab0::before { content: \"\\3c img src\\3d x onerror\\3d alert\\28 1\\29 "
                  "\\3e \\22 \\27 \\26 \\3c \\2f style\\3e \\5c \"; }"))
      << page;
  // The first and the last hit are the same, so the name adds no second closing tag. In the CSS
  // string such a character becomes a backslash, its hex code and a space that ends the code, as
  // in \3c for the opening bracket.
  EXPECT_EQ(page.find("</style>"), page.rfind("</style>"));
}

TEST(ReportOverviewTest, OneHostGetsOnlyItsPrintHeadingAndNoPexColumnWithoutPexReleases) {
  const std::map<std::string, HostSummary> summaries = {
      {"a", checked("Tovra 7.0 U3", true, std::nullopt, 0)},
      {"b", checked("Kora 6.6", false, std::nullopt, 1)},
  };
  // The map holds b as well, but the list of names decides, and a single tab gets no overview.
  const std::string one = RenderReportOverview({"a"}, summaries);
  EXPECT_FALSE(has(one, "overview"));
  EXPECT_TRUE(has(one, "#tab0::before { content: \"a\"; }"));
  EXPECT_EQ(RenderReportOverview({}, summaries), "");

  const std::string two = RenderReportOverview({"a", "b"}, summaries);
  // Neither release has a PEX verdict and no host failed, so both columns are left out for the
  // whole table.
  EXPECT_FALSE(has(two, "PEX"));
  EXPECT_FALSE(has(two, "Error"));
  // A part of the bar without hosts is not drawn, but the total of failed hosts is still shown, as
  // 0.
  EXPECT_FALSE(has(two, "bar-failed\" style"));
  EXPECT_TRUE(has(two, count("failed", 0)));
}

}  // namespace
}  // namespace kora
