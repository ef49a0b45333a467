/*
 * Checks how the HTML report is built and saved: host names and their fragments become tab and
 * panel pieces, the pieces are bound into a template, and the page is written under a numbered
 * name. The fixture's temporary directory serves both as the place where the template is looked up
 * and as the output directory. A test that wants its own template must write it before binding,
 * since a directory without one gets the built-in template.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/ReportPage.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

class ReportPageTest : public ::testing::Test {
 protected:
  // The file name is fixed by BindContentToTemplate, which gets only the directory, so a template
  // under another name would leave the built-in one in use.
  void writeTemplate(const std::string& text) { writeFile(temp_ / "reportTemplate.html", text); }
  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are built in the order of
  // their declaration.
  std::string dir_ = temp_.path().string();
};

TEST_F(ReportPageTest, TabsFollowTheGivenOrderNotTheVisitingOrder) {
  // Hosts given as "b a" and visited a, b: b's tab is the first, active one.
  auto pieces = BuildTabsAndPanels({"b", "a"}, {{"a", "<p>A</p>"}, {"b", "<p>B</p>"}});
  EXPECT_EQ(join(pieces.tabs),
            "<li role='presentation' class='active'><a href='#tab0' aria-controls='tab0' "
            "role='tab' data-toggle='tab'>b</a></li>"
            "<li role='presentation' class=''><a href='#tab1' aria-controls='tab1' role='tab' "
            "data-toggle='tab'>a</a></li>");
  EXPECT_EQ(join(pieces.panels),
            "<div role='tabpanel' class='tab-pane active' id='tab0'><p>B</p></div>"
            "<div role='tabpanel' class='tab-pane ' id='tab1'><p>A</p></div>");
}

TEST_F(ReportPageTest, HostGivenTwiceGetsTwoTabsWithTheSameFragment) {
  // Ids come from the position in the host list, not from the name, so the second h gets tab1 and
  // the two tabs do not open the same panel.
  auto pieces = BuildTabsAndPanels({"h", "h"}, {{"h", "F"}});
  EXPECT_EQ(join(pieces.panels),
            "<div role='tabpanel' class='tab-pane active' id='tab0'>F</div>"
            "<div role='tabpanel' class='tab-pane ' id='tab1'>F</div>");
  EXPECT_NE(join(pieces.tabs).find("href='#tab1'"), std::string::npos);
}

TEST_F(ReportPageTest, HostNameIsTextInTheTab) {
  auto pieces = BuildTabsAndPanels({"<img src=x onerror=alert(1)>"}, {});
  // Index 2 is the piece that holds the name between the markup around it; cutting the pieces
  // differently moves it.
  EXPECT_EQ(pieces.tabs[2], "&lt;img src=x onerror=alert(1)&gt;");
}

TEST_F(ReportPageTest, BindingReplacesEveryPlaceholderInOrder) {
  writeTemplate("<ul>{{tabs}}</ul><div>{{content}}</div><p>{{date}}</p><i>{{date}}</i>");
  // A placeholder inside a fragment is replaced by the later steps, as the page is built in turn.
  std::string page = BindContentToTemplate({"<b>{{tabs}}</b>"}, {"T"}, dir_);
  std::string date = FormatReportDate(std::time(nullptr));
  EXPECT_EQ(page, "<ul>T</ul><div><b>T</b></div><p>" + date + "</p><i>" + date + "</i>");
}

TEST_F(ReportPageTest, OverviewGoesToItsPlaceholderAsItIs) {
  writeTemplate("<main>{{overview}}<ul>{{tabs}}</ul></main>");
  // Unlike a placeholder inside a panel, one inside the overview stays as it is: {{tabs}} and
  // {{date}} survive while the template's own {{tabs}} becomes T.
  EXPECT_EQ(BindContentToTemplate({}, {"T"}, dir_, "<section>{{tabs}} {{date}}</section>"),
            "<main><section>{{tabs}} {{date}}</section><ul>T</ul></main>");
  // The built-in template has the placeholder above the tabs.
  std::string page =
      BindContentToTemplate({}, {"<li>tab</li>"}, (temp_.path() / "none").string(), "<p>O</p>");
  EXPECT_LT(page.find("<p>O</p>"), page.find("<li>tab</li>"));
}

TEST_F(ReportPageTest, MissingPlaceholderLeavesItsTextOut) {
  writeTemplate("static");
  EXPECT_EQ(BindContentToTemplate({"x"}, {"y"}, dir_), "static");
}

TEST_F(ReportPageTest, BuiltInTemplateServesWhenTheFileIsAbsent) {
  std::string page = BindContentToTemplate({"<p>panel</p>"}, {"<li>tab</li>"}, dir_);
  EXPECT_NE(page.find("<li>tab</li>"), std::string::npos);
  EXPECT_NE(page.find("<p>panel</p>"), std::string::npos);
  // No overview is passed here, so its placeholder has to be replaced by nothing rather than left
  // in the page.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_NE(page.find("data-toggle=\"tab\""), std::string::npos);
}

TEST_F(ReportPageTest, TemplateThatCannotBeReadFails) {
  // A directory under the template's name exists but cannot be read as a file, which must not be
  // taken for an absent template.
  fs::create_directory(fs::path(dir_) / "reportTemplate.html");
  EXPECT_THROW(BindContentToTemplate({}, {}, dir_), KoraError);
}

TEST_F(ReportPageTest, DateUsesEnglishMonthAndTwoDigitDay) {
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. Noon keeps the local date the
  // same even if mktime shifts the time by an hour.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 12;
  EXPECT_EQ(FormatReportDate(std::mktime(&t)), "Mar-05-2024");
}

TEST_F(ReportPageTest, WritesTheReportAndLogsWhereItIs) {
  test::LogCapture log;
  std::string path = WriteReportOutput("<html/>", dir_);
  std::string name = fs::path(path).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(report_\d+\.html)"))) << name;
  EXPECT_EQ(readFile(path), "<html/>");
  EXPECT_TRUE(log.contains("Wrote report to " + path));
  EXPECT_TRUE(log.contains("Please use a browser to view report output file " + path));
}

TEST_F(ReportPageTest, UnwritableReportFails) {
  EXPECT_THROW(WriteReportOutput("x", dir_ + "/no/such/dir"), KoraError);
}

}  // namespace
}  // namespace kora
