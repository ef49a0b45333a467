#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>

#include "app/report/PanelSpool.h"
#include "app/report/ReportFile.h"
#include "app/report/ReportPage.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// What `write` writes, as one text.
std::string written(const std::function<void(const TextSink&)>& write) {
  std::string out;
  write([&](std::string_view piece) { out.append(piece); });
  return out;
}

// Panels of only a detail each, by host name.
PanelsInMemory detailsOnly(const std::map<std::string, std::string>& details) {
  std::map<std::string, HostPanel> panels;
  for (const auto& [hostname, detail] : details) panels[hostname] = {"", detail};
  return PanelsInMemory(std::move(panels));
}

class ReportPageTest : public ::testing::Test {
 protected:
  void writeTemplate(const std::string& text) { writeFile(temp_ / "reportTemplate.html", text); }
  // The page of the template in `directory` (dir_ when empty) for `hostnames`.
  std::string page(const std::vector<std::string>& hostnames,
                   const std::map<std::string, std::string>& details,
                   const std::string& overview = {}, std::string directory = {}) {
    const std::string text = ReadReportTemplate(directory.empty() ? dir_ : directory);
    const PanelsInMemory panels = detailsOnly(details);
    return written([&](const TextSink& out) {
      BindContentToTemplate(text, hostnames, panels, overview, {}, {}, out);
    });
  }
  test::TempDir temp_;
  std::string dir_ = temp_.path().string();
};

// The banners that qualify the whole report (test overrides, the list's age, an interruption)
// show in every template: with the overview where the template has one, else above the panels.
TEST_F(ReportPageTest, TheRunsBannersShowInATemplateWithoutTheOverview) {
  const std::string banners = "<div id=\"test-overrides\">B</div>\n";
  const PanelsInMemory panels = detailsOnly({{"a", "<p>A</p>"}});
  auto bound = [&](const std::string& text) {
    return written([&](const TextSink& out) {
      BindContentToTemplate(text, {"a"}, panels, "<p>O</p>", {}, {}, out, banners);
    });
  };
  const std::string without = bound("<ul>{{tabs}}</ul><main>{{content}}</main>{{date}}");
  EXPECT_TRUE(without.starts_with("<ul><li ")) << without;
  EXPECT_NE(without.find("<main>" + banners + "<div role='tabpanel'"), std::string::npos)
      << without;
  const std::string with = bound("{{overview}}<main>{{content}}</main>");
  EXPECT_TRUE(with.starts_with(banners + "<p>O</p><main><div role='tabpanel'")) << with;
  EXPECT_EQ(with.find(banners, 1), std::string::npos) << "once";
}

TEST_F(ReportPageTest, TabsFollowTheGivenOrderNotTheVisitingOrder) {
  // Hosts given as "b a" and visited a, b: b's tab is the first, active one.
  const std::vector<std::string> hostnames{"b", "a"};
  const PanelsInMemory panels = detailsOnly({{"a", "<p>A</p>"}, {"b", "<p>B</p>"}});
  const TabsAndPanels built = BuildTabsAndPanels(hostnames, panels);
  EXPECT_EQ(written(built.tabs),
            "<li role='presentation' class='active'><a href='#tab0' aria-controls='tab0' "
            "role='tab' data-toggle='tab'>b</a></li>"
            "<li role='presentation' class=''><a href='#tab1' aria-controls='tab1' role='tab' "
            "data-toggle='tab'>a</a></li>");
  EXPECT_EQ(written(built.panels),
            "<div role='tabpanel' class='tab-pane active' id='tab0'><p>B</p></div>"
            "<div role='tabpanel' class='tab-pane ' id='tab1'><p>A</p></div>");
}

TEST_F(ReportPageTest, HostGivenTwiceGetsTwoTabsWithTheSameFragment) {
  const std::vector<std::string> hostnames{"h", "h"};
  const PanelsInMemory panels = detailsOnly({{"h", "F"}});
  const TabsAndPanels built = BuildTabsAndPanels(hostnames, panels);
  EXPECT_EQ(written(built.panels),
            "<div role='tabpanel' class='tab-pane active' id='tab0'>F</div>"
            "<div role='tabpanel' class='tab-pane ' id='tab1'>F</div>");
  EXPECT_NE(written(built.tabs).find("href='#tab1'"), std::string::npos);
}

TEST_F(ReportPageTest, HostNameIsTextInTheTab) {
  const std::vector<std::string> hostnames{"<img src=x onerror=alert(1)>"};
  const PanelsInMemory panels = detailsOnly({});
  const std::string tabs = written(BuildTabsAndPanels(hostnames, panels).tabs);
  EXPECT_NE(tabs.find(">&lt;img src=x onerror=alert(1)&gt;</a>"), std::string::npos) << tabs;
  EXPECT_EQ(tabs.find("<img"), std::string::npos);
}

TEST_F(ReportPageTest, BindingReplacesEveryPlaceholderInOrder) {
  writeTemplate("<ul>{{tabs}}</ul><div>{{content}}</div><p>{{date}}</p><i>{{date}}</i>{{x}}{");
  const std::string text = page({"T"}, {{"T", "<b>T</b>"}});
  const std::string date = FormatReportDate(std::time(nullptr));
  EXPECT_EQ(text,
            "<ul><li role='presentation' class='active'><a href='#tab0' aria-controls='tab0' "
            "role='tab' data-toggle='tab'>T</a></li></ul><div><div role='tabpanel' "
            "class='tab-pane active' id='tab0'><b>T</b></div></div><p>" +
                date + "</p><i>" + date + "</i>{{x}}{");
}

// Text from the list or a host may hold a placeholder's name; it stays the text it is.
TEST_F(ReportPageTest, PlaceholdersInsideInsertedTextStayAsTheyAre) {
  writeTemplate("{{content}}|{{date}}");
  EXPECT_NE(
      page({"h"}, {{"h", "<b>{{tabs}}{{date}}{{content}}</b>"}})
          .find("<b>{{tabs}}{{date}}{{content}}</b></div>|" + FormatReportDate(std::time(nullptr))),
      std::string::npos);
  auto text = [](std::string value) {
    return [value = std::move(value)](const TextSink& out) { out(value); };
  };
  EXPECT_EQ(written([&](const TextSink& out) {
              FillTemplate("{{{a}}{{b}}", {{"{{a}}", text("{{b}}")}, {"{{b}}", text("B")}}, out);
            }),
            "{{{b}}B");
}

TEST_F(ReportPageTest, OverviewGoesToItsPlaceholderAsItIs) {
  writeTemplate("<main>{{overview}}<ul>{{tabs}}</ul></main>");
  EXPECT_EQ(page({}, {}, "<section>{{tabs}} {{date}}</section>"),
            "<main><section>{{tabs}} {{date}}</section><ul></ul></main>");
  // The built-in template has the placeholder above the tabs.
  const std::string builtIn = page({"tab"}, {}, "<p>O</p>", (temp_.path() / "none").string());
  EXPECT_LT(builtIn.find("<p>O</p>"), builtIn.find("data-toggle='tab'>tab</a>"));
}

TEST_F(ReportPageTest, TheListsDigestFollowsItsDateWhenKnown) {
  writeTemplate("{{hclDate}}{{hclDigest}}|");
  const std::string text = ReadReportTemplate(dir_);
  const PanelsInMemory panels = detailsOnly({});
  auto page = [&](const std::string& sha256) {
    return written([&](const TextSink& out) {
      BindContentToTemplate(text, {}, panels, {}, "2024-03-15 04:30:00", sha256, out);
    });
  };
  EXPECT_EQ(page(""), "2024-03-15 04:30:00|");
  EXPECT_EQ(page("ab<12"),
            "2024-03-15 04:30:00 &middot; SHA-256 <code class=\"hcl-sha256\">ab&lt;12</code>|");
}

TEST_F(ReportPageTest, MissingPlaceholderLeavesItsTextOut) {
  writeTemplate("static");
  EXPECT_EQ(page({"y"}, {{"y", "x"}}), "static");
}

TEST_F(ReportPageTest, BuiltInTemplateServesWhenTheFileIsAbsent) {
  const std::string text = page({"tab"}, {{"tab", "<p>panel</p>"}});
  EXPECT_NE(text.find("data-toggle='tab'>tab</a>"), std::string::npos);
  EXPECT_NE(text.find("<p>panel</p>"), std::string::npos);
  EXPECT_EQ(text.find("{{"), std::string::npos);
  EXPECT_NE(text.find("data-toggle=\"tab\""), std::string::npos);
}

TEST_F(ReportPageTest, TemplateThatCannotBeReadFails) {
  fs::create_directory(fs::path(dir_) / "reportTemplate.html");
  EXPECT_THROW(ReadReportTemplate(dir_), KoraError);
}

TEST_F(ReportPageTest, DateUsesEnglishMonthAndTwoDigitDay) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 12;
  EXPECT_EQ(FormatReportDate(std::mktime(&t)), "Mar-05-2024");
}

// The page's own times, local with their zone, to the minute; the zone is set for the test alone.
TEST_F(ReportPageTest, PageTimesAreLocalToTheMinuteWithTheirZone) {
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  using namespace std::chrono;
  const auto when =
      sys_days(year(2027) / 1 / 3) + hours(19) + minutes(27) + seconds(2) + microseconds(145827);
  for (const auto& [zone, shown] :
       {std::pair{"UTC0", "2027-01-03 19:27 UTC"}, std::pair{"CET-1", "2027-01-03 20:27 CET"},
        std::pair{"EST5", "2027-01-03 14:27 EST"}}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(FormatPageTime(when), shown);
  }
  // A time far ahead, as a results file may give it, is placed too.
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(FormatPageTime(sys_days(year(9869) / 12 / 16) + hours(13) + minutes(26)),
            "9869-12-16 13:26 UTC");
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// An older template follows the list's time with "UTC", which the time now names itself.
TEST_F(ReportPageTest, AnOlderTemplatesZoneAfterTheListsTimeIsNotRepeated) {
  writeTemplate("{{hclDate}} UTC|{{hclDate}}");
  EXPECT_EQ(written([&](const TextSink& out) {
              BindContentToTemplate(ReadReportTemplate(dir_), {}, detailsOnly({}), {},
                                    "2024-03-15 04:30 CET", "", out);
            }),
            "2024-03-15 04:30 CET|2024-03-15 04:30 CET");
}

// The run writes its page from the spool, piece by piece; it must be the page that the same
// panels held in memory make.
TEST_F(ReportPageTest, StreamedPageEqualsThePageMadeInMemory) {
  writeTemplate(
      "<ul>{{tabs}}</ul><div>{{content}}</div>{{overview}} {{hclDate}}{{hclDigest}} {{date}}");
  const std::string big(200000, 'x');  // more than one piece of the spool's reads
  for (const std::size_t count : {std::size_t{3}, kInlinePanels + 2}) {
    SCOPED_TRACE(count);
    std::vector<std::string> hostnames{"b", "a", "b"};  // b given twice, c never visited
    for (std::size_t i = hostnames.size(); i < count - 1; ++i)
      hostnames.push_back(fmt::format("h{}", i));
    hostnames.push_back("c");
    std::map<std::string, HostPanel> inMemory;
    PanelSpool spool;
    spool.Add("b", "stale", "stale");  // a host told again keeps its last panel
    for (const std::string& hostname : hostnames) {
      if (hostname == "c") continue;
      HostPanel panel{"<h2>" + hostname + "</h2>\n", "<p>" + hostname + big + "</p>"};
      spool.Add(hostname, panel.heading, panel.detail);
      inMemory[hostname] = std::move(panel);
    }
    const std::string path = WriteReportOutput(
        [&](const TextSink& out) {
          BindContentToTemplate(ReadReportTemplate(dir_), hostnames, spool, "<p>O</p>", "D", "ab12",
                                out);
        },
        dir_);
    std::string expected;
    BindContentToTemplate(ReadReportTemplate(dir_), hostnames, PanelsInMemory(inMemory), "<p>O</p>",
                          "D", "ab12", [&](std::string_view piece) { expected.append(piece); });
    EXPECT_TRUE(readFile(path) == expected);
    fs::remove(path);
  }
}

// Past kInlinePanels hosts, the panels after the first hold their details in a <noscript>
// element, which a page without scripts shows as it is; a detail that could end the element early
// is written as markup instead.
TEST_F(ReportPageTest, ManyHostsHoldTheirDetailsInNoscriptThatNoDetailCanEnd) {
  writeTemplate("{{content}}");
  std::vector<std::string> hostnames;
  std::map<std::string, HostPanel> panels;
  const std::string detail = "<p>&lt;/noscript&gt;<b>\"x\"</b>\n</p>";
  const std::string breaking = "<p>a</NoScript ><script>alert(1)</script></p>";
  for (std::size_t i = 0; i <= kInlinePanels; ++i) {
    hostnames.push_back(fmt::format("h{}", i));
    panels[hostnames.back()] = {fmt::format("<h2>h{}</h2>", i), i == 2 ? breaking : detail};
  }
  std::string page;
  BindContentToTemplate(ReadReportTemplate(dir_), hostnames, PanelsInMemory(panels), "", "", "",
                        [&](std::string_view piece) { page.append(piece); });

  ASSERT_EQ(page.rfind("<script>", 0), 0u) << page.substr(0, 200);
  EXPECT_EQ(page.find("panel-details"), std::string::npos);
  const std::size_t panelsStart = page.find("<div role='tabpanel'");
  std::string expected =
      "<div role='tabpanel' class='tab-pane active' id='tab0'><h2>h0</h2>" + detail + "</div>";
  for (std::size_t i = 1; i < hostnames.size(); ++i) {
    expected += fmt::format("<div role='tabpanel' class='tab-pane ' id='tab{0}'><h2>h{0}</h2>", i);
    expected += i == 2 ? breaking : "<noscript class=\"panel-detail\">" + detail + "</noscript>";
    expected += "</div>";
  }
  EXPECT_EQ(page.substr(panelsStart), expected);
}

TEST_F(ReportPageTest, AFailedPageWriteLeavesNoReport) {
  EXPECT_THROW(WriteReportOutput(
                   [](const TextSink& out) {
                     out("<html>");
                     throw KoraError("Cannot write report: cannot read a host's panel back");
                   },
                   dir_),
               KoraError);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

}  // namespace
}  // namespace kora
