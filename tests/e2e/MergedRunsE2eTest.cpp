// Sites checked separately end in one report: the results files of several runs merged with
// --from-json give the report, JSON, CSV, JUnit and host metrics that one run over all their
// hosts gives.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <regex>
#include <sstream>

#include "fakes/OutputConsumers.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
using test::TestHost;

class MergedRunsE2eTest : public ::testing::Test {
 protected:
  // A non-interactive check of `names` writing into `out`, with the options every run here shares.
  test::ProgramResult check(const std::vector<std::string>& names, const std::string& out,
                            std::vector<std::string> extraArgs, const std::string& target = "8.0") {
    fs::create_directories(dir_ / out);
    extraArgs.insert(extraArgs.begin(), {"--non-interactive", "--output-dir", (dir_ / out).string(),
                                         "--target-release", target, "--waivers", "w.yaml"});
    return test::runConsole(
        names, dir_.path().string(), "", extraArgs,
        {{"SSL_CERT_FILE", test::testCertificateFile()}, {"SSL_CERT_DIR", std::nullopt}});
  }
  // A merge of `files` (relative to the test's directory) writing into `out`.
  test::ProgramResult merge(const std::vector<std::string>& files, const std::string& out,
                            std::vector<std::string> extraArgs = {},
                            std::vector<test::ProgramRun::SignalStep> signals = {}) {
    fs::create_directories(dir_ / out);
    test::ProgramRun run;
    run.args = {"--output-dir", (dir_ / out).string(), "--from-json"};
    run.args.insert(run.args.end(), files.begin(), files.end());
    run.args.insert(run.args.end(), extraArgs.begin(), extraArgs.end());
    run.workDir = dir_.path().string();
    run.env = {{"debug", std::nullopt}, {"KORA_HCL_PASSWORD", std::nullopt}};
    run.signals = std::move(signals);
    return test::runProgram(test::consoleProgram(), run);
  }
  boost::json::value json(const std::string& file) {
    return boost::json::parse(readFile((dir_ / file).string()));
  }
  test::TempDir dir_;
};

// The report without the line of each merged tab that tells its run's times and file, and
// without the notes that tell what was merged.
std::string withoutRunTimes(const std::string& report) {
  std::string page =
      std::regex_replace(report, std::regex("<div class=\"run-times\">[^\n]*</div>\n"), "");
  page = std::regex_replace(page, std::regex("<p class=\"run-notes-link\"[^\n]*</p>\n"), "");
  const auto notes = page.find("<section id=\"run-notes\"");
  if (notes != std::string::npos)
    page.erase(notes,
               page.find("</section>\n", notes) + std::string("</section>\n").size() - notes);
  return page;
}

// The host entries without the times a merged file gives each host.
boost::json::array hostEntries(boost::json::value results) {
  boost::json::array hosts = results.at("hosts").as_array();
  for (auto& host : hosts) {
    host.as_object().erase("runTime");
    host.as_object().erase("hclPublished");
    host.as_object().erase("hclSha256");
  }
  return hosts;
}

// The per-host lines of Prometheus metrics, HELP and TYPE included.
std::string hostMetrics(const std::string& metrics) {
  std::string lines;
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);)
    if (line.find("kora_hcl_check_host") != std::string::npos) lines += line + "\n";
  return lines;
}

TEST_F(MergedRunsE2eTest, HalvesMergedGiveTheReportJsonAndCsvOfOneRunOverAllHosts) {
  TestHost pex(test::hostFixture("accept-80u1"));
  TestHost release70(test::hostFixture("accept-70u3"));
  TestHost release65(test::hostFixture("accept-65"));
  TestHost failing(test::hostFixture(
      "accept-70u3", "", R"([{"on": "hardware.pci", "kind": "soapFault", "message": "<gone>"}])"));
  // A pattern that matches every host: a merge must still waive only what each run waived.
  writeFile((dir_ / "w.yaml").string(),
            "- {host: '127.0.0.1:*', controller: hnhba1, reason: by agreement, "
            "expires: 2999-12-31}\n");
  const std::vector<std::string> all = {pex.name(), release70.name(), release65.name(),
                                        failing.name()};
  const auto whole = check(
      all, "all",
      {"--json", "all.json", "--csv", "all.csv", "--junit", "all.xml", "--prometheus", "all.prom"});
  ASSERT_EQ(whole.exitStatus, 3) << whole.err;
  const auto first = check({all[0], all[1]}, "first", {"--json", "first.json"});
  ASSERT_EQ(first.exitStatus, 1) << first.err;
  const auto second = check({all[2], all[3]}, "second", {"--json", "second.json"});
  ASSERT_EQ(second.exitStatus, 3) << second.err;

  const auto merged = merge({"first/first.json", "second/second.json"}, "merged",
                            {"--json", "merged.json", "--csv", "merged.csv", "--junit",
                             "merged.xml", "--prometheus", "merged.prom"});
  ASSERT_EQ(merged.exitStatus, 3) << merged.err;  // as the run over all hosts
  EXPECT_EQ(merged.err.find("Password"), std::string::npos);
  EXPECT_EQ(merged.out, "");  // no prompt, no pause

  // Every tab, panel, verdict and the overview, as one run made them.
  const std::string report = test::onlyReport(dir_ / "merged");
  EXPECT_EQ(withoutRunTimes(report), test::onlyReport(dir_ / "all"));
  EXPECT_NE(report.find("&lt;gone&gt;"), std::string::npos);
  EXPECT_NE(report.find("(from first/first.json)</div>"), std::string::npos);

  EXPECT_EQ(test::resultsSchemaViolations(dir_ / "merged/merged.json"), "");
  const boost::json::value results = json("merged/merged.json");
  EXPECT_EQ(hostEntries(results), hostEntries(json("all/all.json")));
  EXPECT_EQ(results.at("hosts").at(0).at("runTime"), json("first/first.json").at("runTime"));
  EXPECT_EQ(results.at("hosts").at(3).at("runTime"), json("second/second.json").at("runTime"));
  EXPECT_EQ(results.at("runTime"), json("second/second.json").at("runTime"));
  // Each host keeps the digest of the list its run used.
  EXPECT_EQ(results.at("hosts").at(0).at("hclSha256"), json("first/first.json").at("hclSha256"));
  EXPECT_EQ(results.at("mergedFrom"),
            boost::json::parse(R"(["first/first.json", "second/second.json"])"));
  const boost::json::value mergedFrom = {
      {"kind", "mergedFrom"},
      {"text", "Merged from 2 results files: first/first.json, second/second.json"}};
  EXPECT_EQ(results.at("notes"), boost::json::array{mergedFrom});
  EXPECT_NE(report.find("<li class=\"note-mergedFrom\">Merged from 2 results files: "
                        "first/first.json, second/second.json</li>"),
            std::string::npos);
  EXPECT_EQ(readFile((dir_ / "merged/merged.csv").string()),
            readFile((dir_ / "all/all.csv").string()));

  // The same test cases and host metrics; a merge has no duration of its own.
  EXPECT_EQ(test::JunitAsRead((dir_ / "merged/merged.xml").string()),
            test::JunitAsRead((dir_ / "all/all.xml").string()));
  const std::string metrics = readFile((dir_ / "merged/merged.prom").string());
  EXPECT_EQ(test::PromtoolProblems(metrics), "");
  EXPECT_EQ(hostMetrics(metrics), hostMetrics(readFile((dir_ / "all/all.prom").string())));
  EXPECT_NE(hostMetrics(metrics).find("target_release=\"Tovra 8.0\""), std::string::npos);
  EXPECT_EQ(metrics.find("run_duration_seconds"), std::string::npos);

  // The merged results merge again into the same report.
  const auto again = merge({"merged/merged.json"}, "again", {"--json", "again.json"});
  ASSERT_EQ(again.exitStatus, 3) << again.err;
  EXPECT_EQ(withoutRunTimes(test::onlyReport(dir_ / "again")), test::onlyReport(dir_ / "all"));
  EXPECT_EQ(hostEntries(json("again/again.json")), hostEntries(results));
  // Its notes come along, each with the file it came from.
  EXPECT_EQ(json("again/again.json").at("notes").at(0).at("text"),
            "merged/merged.json: Merged from 2 results files: first/first.json, "
            "second/second.json");
}

TEST_F(MergedRunsE2eTest, SitesPlannedForDifferentReleasesAreCountedPerRelease) {
  TestHost pex(test::hostFixture("accept-80u1"));
  TestHost release70(test::hostFixture("accept-70u3"));
  writeFile((dir_ / "w.yaml").string(), "");
  ASSERT_LE(check({release70.name()}, "a", {"--json", "a.json"}).exitStatus, 1);
  ASSERT_LE(check({pex.name()}, "b", {"--json", "b.json"}, "8.0 U1").exitStatus, 1);
  const auto merged = merge({"a/a.json", "b/b.json"}, "m", {"--json", "m.json"});
  ASSERT_LE(merged.exitStatus, 1) << merged.err;
  const boost::json::array hosts = json("m/m.json").at("hosts").as_array();
  EXPECT_EQ(hosts.at(0).at("target").at("release"), "Tovra 8.0");
  EXPECT_EQ(hosts.at(1).at("target").at("release"), "Tovra 8.0 U1");
  const std::string counts =
      "Tovra 8.0 U1: 1 ready, 0 changes needed, 0 not certified; "
      "Tovra 8.0: 0 ready, 1 changes needed, 0 not certified";
  EXPECT_NE(merged.err.find("Upgrade to " + counts), std::string::npos) << merged.err;
  const auto reports = test::reportFiles(dir_ / "m");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(readFile(dir_ / "m" / reports[0]).find(counts + "</th>"), std::string::npos);
}

TEST_F(MergedRunsE2eTest, AFileThatCannotBeMergedEndsTheRunBeforeAnythingIsWritten) {
  writeFile((dir_ / "good.json").string(),
            readFile(KORA_SOURCE_DIR "/fixtures/results/merge-two-hosts.json"));
  writeFile((dir_ / "cut.json").string(), "{\"schemaVersion\": 2, \"hosts\": [");
  const auto result =
      merge({"good.json", "cut.json"}, "out", {"--json", "m.json", "--csv", "m.csv"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("kora-hcl-check: error: Cannot merge cut.json: not a results file: "
                            "not JSON"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(MergedRunsE2eTest, TestOverridesOfAnyFileMarkTheMergedReport) {
  const std::string clean = readFile(KORA_SOURCE_DIR "/fixtures/results/merge-two-hosts.json");
  boost::json::object marked = boost::json::parse(clean).as_object();
  marked["testOverrides"] = boost::json::array{"kora.health.hcl.fake.controllers"};
  // An older run of the same hosts: none of its hosts is used, and still it marks the report.
  marked["runTime"] = "2020-01-01T00:00:00Z";
  writeFile((dir_ / "clean.json").string(), clean);
  writeFile((dir_ / "marked.json").string(), boost::json::serialize(marked));
  const auto result = merge({"clean.json", "marked.json"}, "out", {"--json", "m.json"});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("are one host; the newer run, of clean.json, is used"),
            std::string::npos)
      << result.err;
  // The hosts named in both files are notes of the merge, in the page and the results.
  const boost::json::array notes = json("out/m.json").at("notes").as_array();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1].at("kind"), "sameHost");
  EXPECT_NE(std::string(notes[1].at("text").as_string())
                .find("are one host; the newer run, of clean.json, is used"),
            std::string::npos);
  EXPECT_NE(test::onlyReport(dir_ / "out").find("<li class=\"note-sameHost\">Host "),
            std::string::npos);
  EXPECT_NE(test::onlyReport(dir_ / "out").find("id=\"test-overrides\""), std::string::npos);
  EXPECT_EQ(json("out/m.json").at("testOverrides"),
            boost::json::array{"kora.health.hcl.fake.controllers"});
  // A template without the overview still shows the mark, above the panels.
  writeFile((dir_ / "reportTemplate.html").string(),
            "<ul>{{tabs}}</ul><div class=\"tab-content\">{{content}}</div>{{date}}\n");
  ASSERT_EQ(merge({"clean.json", "marked.json"}, "bare").exitStatus, 1);
  EXPECT_NE(test::onlyReport(dir_ / "bare")
                .find("<div class=\"tab-content\"><div class=\"alert "
                      "alert-danger\" id=\"test-overrides\">"),
            std::string::npos)
      << test::onlyReport(dir_ / "bare");
}

TEST_F(MergedRunsE2eTest, AnInterruptedMergeStillWritesItsOutputsWhole) {
  // Enough hosts that the merge is still writing when the signal, sent once the files are read,
  // arrives.
  boost::json::object results =
      boost::json::parse(readFile(KORA_SOURCE_DIR "/fixtures/results/merge-two-hosts.json"))
          .as_object();
  boost::json::array hosts;
  for (int copy = 0; copy < 400; ++copy) {
    for (const auto& host : results.at("hosts").as_array()) {
      boost::json::object entry = host.as_object();
      entry["name"] = fmt::format("{}-{}", copy, entry.at("name").as_string());
      hosts.push_back(std::move(entry));
    }
  }
  results["hosts"] = std::move(hosts);
  writeFile((dir_ / "a.json").string(), boost::json::serialize(results));
  writeFile((dir_ / "b.json").string(), boost::json::serialize(results));
  // Told while the files are read, before anything is written.
  const std::string told = "are one host";
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string out = fmt::format("out{}", signal);
    const auto result =
        merge({"a.json", "b.json"}, out, {"--json", "m.json", "--csv", "m.csv"}, {{told, signal}});
    EXPECT_EQ(result.exitStatus, 128 + signal) << result.err;
    const std::string report = test::onlyReport(dir_ / out);
    EXPECT_NE(report.find("</html>"), std::string::npos);
    EXPECT_EQ(json(out + "/m.json").at("hosts").as_array().size(), 800u);
    // The notes say so, after the merge's own.
    EXPECT_EQ(
        json(out + "/m.json").at("notes").as_array().back(),
        (boost::json::object{
            {"kind", "interrupted"},
            {"text", "The merge was interrupted: its report and results were written whole"}}));
    EXPECT_TRUE(fs::exists(dir_ / out / "m.csv"));
    EXPECT_NE(result.err.find("Interrupted: "), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kora
