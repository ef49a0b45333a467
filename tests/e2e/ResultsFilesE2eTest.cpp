// The files a run reads and leaves beside its report for later runs, audits, spreadsheets,
// dashboards and pipelines: the waivers of accepted exceptions, the results as CSV, Prometheus
// metrics and JUnit XML, and the JSON of an earlier run compared with this one.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>

#include "app/report/ReportPage.h"
#include "app/results/ResultsCodec.h"
#include "fakes/CsvRows.h"
#include "fakes/OutputConsumers.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/Html.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
using test::TestHost;

// Each test gets its own temporary directory `dir_`. Input files such as w.yaml go straight into
// it and are named to the program by their relative path, while everything a run produces goes to
// `out()` below it. A relative output name such as "r.json" is therefore read back from `out()`.
// Tests that hold TestHost objects call `run`, and those that must keep an address across a
// restart pass the names to `runNames`.
class ResultsFilesE2eTest : public ::testing::Test {
 protected:
  // A non-interactive run of the given hosts with the sample list, writing into `out`.
  test::ProgramResult run(const std::vector<const TestHost*>& hosts,
                          std::vector<std::string> extraArgs) {
    std::vector<std::string> names;
    // Results keep the order of this list, so a test can address a host by its index in "hosts".
    for (const auto* host : hosts) names.push_back(host->name());
    return runNames(names, std::move(extraArgs));
  }
  test::ProgramResult runNames(const std::vector<std::string>& names,
                               std::vector<std::string> extraArgs) {
    // Does nothing when the directory exists, so several runs of one test share it and earlier
    // reports stay until the test removes them.
    fs::create_directories(out());
    extraArgs.insert(extraArgs.begin(), {"--non-interactive", "--output-dir", out().string()});
    // The simulated hosts use the test's own certificate, which the run can verify only if
    // SSL_CERT_FILE names it.
    return test::runConsole(
        names, dir_.path().string(), "\n\n\n", extraArgs,
        {{"SSL_CERT_FILE", test::testCertificateFile()}, {"SSL_CERT_DIR", std::nullopt}});
  }
  // Apart from the input files in `dir_`, so that a search for reports sees only what the runs
  // wrote.
  fs::path out() { return dir_ / "out"; }
  test::TempDir dir_;
};

using test::csvRows;

TEST_F(ResultsFilesE2eTest, CsvHasARowPerControllerAndPerFailedHostAsTheJsonHasThem) {
  TestHost qualified(test::hostFixture("accept-65"));
  TestHost notQualified(test::hostFixture("accept-70u3"));
  // The message starts with "=", which a spreadsheet would take as a formula, and its comma,
  // quotes and line break all need CSV quoting.
  TestHost failing(test::hostFixture(
      "accept-70u3", "",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "=PCI, \"listing\"\nfailed"}])"));
  const auto result = run({&qualified, &notQualified, &failing},
                          {"--parallel", "2", "--json", "r.json", "--csv", "r.csv"});
  // One failed host decides the status: 3 here, though another host is merely not qualified, which
  // alone would give 1.
  ASSERT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_NE(result.err.find("Wrote CSV results to " + (out() / "r.csv").string()),
            std::string::npos);

  const boost::json::array rows = csvRows(out() / "r.csv");
  const boost::json::value json = boost::json::parse(readFile((out() / "r.json").string()));
  // Must stop the test here if the file is empty, since the next line reads row 0.
  ASSERT_FALSE(rows.empty());
  const boost::json::array& header = rows[0].as_array();
  EXPECT_EQ(header[0], "Host");
  EXPECT_EQ(header[2], "Qualified");
  EXPECT_EQ(header[9], "Device name");
  // Every controller of the JSON the page shows, in its order, then one row for the failed host.
  std::vector<std::string> expected, found;
  // Both lists use the form host|checked|device, so that one comparison covers content, order,
  // missing rows and duplicates.
  for (const auto& host : json.at("hosts").as_array()) {
    const std::string name(host.at("name").as_string());
    if (!host.at("checked").as_bool()) {
      expected.push_back(name + "|no|");
      continue;
    }
    for (const auto& controller : host.at("controllers").as_array())
      if (controller.at("shown").as_bool())
        expected.push_back(name + "|yes|" + std::string(controller.at("deviceName").as_string()));
  }
  // Row 0 is the header. The width check comes before the cells are read: it keeps index 9 in
  // range and catches a comma that was not quoted, which would split a cell in two.
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i].as_array();
    ASSERT_EQ(row.size(), header.size()) << i;
    found.push_back(std::string(row[0].as_string()) + "|" + std::string(row[1].as_string()) + "|" +
                    std::string(row[9].as_string()));
  }
  EXPECT_EQ(found, expected);
  // The software adapter without PCI ids is not on the page, so not in the CSV either.
  EXPECT_EQ(std::count(expected.begin(), expected.end(),
                       "127.0.0.1:" + std::to_string(notQualified.port()) + "|yes|hnhba64"),
            0);
  // The failure's first line, guarded and read back whole though it holds a comma and quotes.
  EXPECT_EQ(rows.back().as_array()[4], "failed");
  // A position of 0 means that the cell begins with the apostrophe, which makes a spreadsheet
  // treat the text as text. An apostrophe further on, or none, fails.
  EXPECT_EQ(rows.back().as_array()[7].as_string().find("'"), 0u) << rows.back();
}

// Checks the two formats through programs that read them rather than by comparing raw text, so
// layout may change as long as readers get the same values.
TEST_F(ResultsFilesE2eTest, MetricsAndJunitAreTakenByTheCollectorAndJunitparser) {
  TestHost qualified(test::hostFixture("accept-65"));
  TestHost notQualified(test::hostFixture("accept-70u3"));
  // The angle brackets and the "]]>" would break the XML if written unescaped: "]]>" ends a CDATA
  // section and is not allowed in plain character data either.
  TestHost failing(test::hostFixture(
      "accept-70u3", "",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "<PCI> \"listing\" ]]>\nfailed"}])"));
  const auto result = run({&qualified, &notQualified, &failing},
                          {"--prometheus", "kora.prom", "--junit", "junit.xml"});
  ASSERT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_NE(result.err.find("Wrote Prometheus metrics to " + (out() / "kora.prom").string()),
            std::string::npos);
  EXPECT_NE(result.err.find("Wrote JUnit results to " + (out() / "junit.xml").string()),
            std::string::npos);
  auto host = [](const TestHost& h) { return "127.0.0.1:" + std::to_string(h.port()); };

  const std::string metrics = readFile((out() / "kora.prom").string());
  // An empty string means that promtool had nothing to report.
  EXPECT_EQ(test::PromtoolProblems(metrics), "");
  // The collector serves our samples, with their values, beside its own.
  const std::string scraped = test::ScrapeTextfileCollector(out().string());
  // The line break appended to each sample makes the value match to its end: "} 1" would otherwise
  // also be found in "} 10". The explicit std::string on the last two gives the braced list a
  // single element type.
  for (const std::string& sample :
       {"kora_hcl_check_host_checked{host=\"" + host(failing) + "\"} 0",
        "kora_hcl_check_host_qualified{host=\"" + host(qualified) + "\"} 1",
        "kora_hcl_check_host_qualified{host=\"" + host(notQualified) + "\"} 0",
        std::string("kora_hcl_check_hosts{outcome=\"failed\"} 1"),
        std::string("node_textfile_scrape_error 0")})
    EXPECT_NE(scraped.find(sample + "\n"), std::string::npos) << sample << "\n" << scraped;

  // A host that was checked but falls short is a failure, and one that could not be checked is an
  // error, so three hosts give failures=1 and errors=1. The error carries just the first line of
  // the message: "failed", after the line break, is not expected.
  const std::string expected =
      "tests=3 failures=1 errors=1 skipped=0\n"
      "hosts|" +
      host(qualified) +
      "|passed|\n"
      "hosts|" +
      host(notQualified) +
      "|failure|not qualified: 1 controller: driver not "
      "certified; 1 controller: release not certified; 1 controller: not on the list\n"
      "hosts|" +
      host(failing) + "|error|<PCI> \"listing\" ]]>\n";
  EXPECT_EQ(test::JunitAsRead((out() / "junit.xml").string()), expected);
}

// A failed write of one output must not cost the others. The host itself qualifies, so status 5
// can come only from the output that could not be written.
TEST_F(ResultsFilesE2eTest, AMetricsOrJunitPathThatCannotBeWrittenGivesStatus5AndTheRestIsWritten) {
  TestHost qualified(test::hostFixture("accept-65"));
  fs::create_directories(out() / "a-directory");
  // The link's target does not exist. If the program followed the link, the write would create
  // elsewhere.prom outside the output directory, which the end of the test looks for.
  fs::create_symlink(dir_ / "elsewhere.prom", out() / "linked.prom");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first two cases expect a stated reason after the path. The third ends at the path, so
  // whatever reason follows it is left unchecked.
  const Case cases[] = {
      {{"--prometheus", "a-directory"},
       "Cannot write Prometheus metrics to " + (out() / "a-directory").string() +
           ": it is a directory"},
      {{"--prometheus", "linked.prom"},
       "Cannot write Prometheus metrics to " + (out() / "linked.prom").string() +
           ": it is a symbolic link"},
      {{"--junit", "no-such-directory/junit.xml"},
       "Cannot write JUnit results to " + (out() / "no-such-directory/junit.xml").string()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "r.json"});
    // Without this the file of the previous case would satisfy the existence check below. On the
    // first pass there is nothing to remove, which is not an error.
    fs::remove(out() / "r.json");
    const auto result = run({&qualified}, args);
    EXPECT_EQ(result.exitStatus, 5) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(out() / "r.json")) << c.message;
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.prom"));
  // The link must also survive as a link, not be replaced by a regular file of the same name.
  EXPECT_TRUE(fs::is_symlink(out() / "linked.prom"));
}

// Checks the only report of `directory` in headless Chromium with checkChanges.mjs (EXPECTED as
// it reads it), keeping its screenshot in the build tree; skipped where no browser can start.
void checkInChromium(const fs::path& directory, const boost::json::object& expected,
                     const std::string& screenshot) {
  // The assertions and the skip in this function return from it alone. The calling test runs on
  // afterwards, so code placed after a call must not rely on the browser check having taken place.
  const auto reports = test::reportFiles(directory);
  ASSERT_EQ(reports.size(), 1u);
  test::ProgramRun check;
  // `env` looks up node on the PATH. If node is missing, env ends with 127, which is not the skip
  // status, so the test fails instead of being skipped.
  check.args = {"node", KORA_SOURCE_DIR "/tests/browser/checkChanges.mjs",
                (directory / reports[0]).string(), std::string(KORA_BINARY_DIR) + "/" + screenshot,
                boost::json::serialize(expected)};
  const auto browser = test::runProgram("/usr/bin/env", check);
  constexpr int kBrowserCannotStart = 77;
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
}

// Without any results file the run still knows which waivers matched, and a host qualified for
// Kora PEX alone counts as qualified unless --qualify-for lor asks for LOR.
TEST_F(ResultsFilesE2eTest, WaiversAloneAndWhatCountsAsQualified) {
  // Without a waiver this fixture is not qualified. Waiving one controller is enough to lift it to
  // the two LOR devices needed.
  TestHost waived(test::hostFixture("accept-70u3"));
  TestHost pexOnly(test::hostFixture("accept-80u1"));
  writeFile((dir_ / "w.yaml").string(),
            "- host: '127.0.0.1:*'\n"
            "  controller: hnhba1\n"
            "  reason: Supported by agreement\n"
            "  expires: 2999-12-31\n");
  const auto result = run({&waived}, {"--waivers", "w.yaml"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;  // the waiver makes two LOR devices
  EXPECT_EQ(result.err.find("matches no controller"), std::string::npos) << result.err;

  // The same host is run twice with different expectations: PEX alone gives 0 by default, but 1
  // once LOR is asked for.
  EXPECT_EQ(run({&pexOnly}, {}).exitStatus, 0);
  const auto lor = run({&pexOnly}, {"--qualify-for", "lor"});
  EXPECT_EQ(lor.exitStatus, 1) << lor.err;
  // The counts overlap: the single host is counted both as qualified for PEX and as not qualified,
  // because the latter is measured against LOR.
  EXPECT_NE(lor.err.find("0 qualified for Kora LOR, 1 qualified for Kora PEX, 1 not qualified"),
            std::string::npos)
      << lor.err;
  // An unknown value is an error in the arguments, with status 2, and does not fall back to the
  // default.
  EXPECT_EQ(run({&pexOnly}, {"--qualify-for", "lorr"}).exitStatus, 2);
}

TEST_F(ResultsFilesE2eTest, WaiversCountAsQualifiedButNeverHideAFailedHost) {
  TestHost waived(test::hostFixture("accept-70u3"));
  // The failing host matches the same host pattern as the waived one, so the test shows that a
  // waiver cannot turn a failure into a pass.
  TestHost failing(test::hostFixture(
      "accept-70u3", "", R"([{"on": "hardware.pci", "kind": "soapFault", "message": "gone"}])"));
  writeFile((dir_ / "w.yaml").string(),
            "- host: '127.0.0.1:*'\n"
            "  controller: hnhba1\n"
            "  reason: Supported by agreement <script>x</script>\n"
            "  expires: 2999-12-31\n"
            "- host: '127.0.0.1:*'\n"
            "  controller: 1BD4:0033:1bd4:0033\n"
            "  reason: retiring in March\n"
            "  expires: 2999-12-31\n"
            "- host: tovra-gone\n"
            "  controller: hnhba0\n"
            "  reason: no such host\n"
            "  expires: 2999-12-31\n"
            "- host: '127.0.0.1:*'\n"
            "  controller: hnhba2\n"
            "  reason: long expired\n"
            "  expires: 2020-01-31\n");
  const auto result =
      run({&waived, &failing}, {"--waivers", "w.yaml", "--json", "r.json", "--parallel", "2"});
  ASSERT_EQ(result.exitStatus, 3) << result.err;  // the failed host still fails the run
  EXPECT_NE(result.err.find("The waiver of line 13 (host \"127.0.0.1:*\", controller \"hnhba2\") "
                            "expired on 2020-01-31; it is ignored"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("The waiver of line 9 (host \"tovra-gone\", controller \"hnhba0\") "
                            "matches no controller of the hosts checked"),
            std::string::npos)
      << result.err;

  EXPECT_EQ(test::resultsSchemaViolations(out() / "r.json"), "");
  const boost::json::value json = boost::json::parse(readFile((out() / "r.json").string()));
  // Index 0 is the waived host and 1 the failing one, in the order given to the run, even though
  // two hosts are checked in parallel.
  const auto& host = json.at("hosts").at(0);
  EXPECT_EQ(host.at("lorQualified"), true) << host;
  std::vector<std::string> waivedNames;
  // The key "waived" is tested for presence, as controllers without a waiver are expected not to
  // have it.
  for (const auto& controller : host.at("controllers").as_array())
    if (controller.as_object().contains("waived"))
      waivedNames.push_back(std::string(controller.at("deviceName").as_string()));
  // hnhba1 is matched by its name and hnhba3 by its PCI ids, which the waiver writes in mixed
  // case. hnhba2 is absent because its waiver has expired.
  EXPECT_EQ(waivedNames, (std::vector<std::string>{"hnhba1", "hnhba3"}));
  EXPECT_EQ(json.at("hosts").at(1).at("checked"), false);
  const auto& applied = json.at("waivers").as_array();
  ASSERT_EQ(applied.size(), 3u);  // the expired one is not in force
  // One entry, although the pattern also covers the failing host: that host has no controllers the
  // waiver could apply to.
  EXPECT_EQ(applied[0].at("appliedTo"), boost::json::parse("[{\"host\": \"" + waived.name() +
                                                           "\", \"deviceName\": \"hnhba1\"}]"));
  // A waiver in force that matched nothing stays in the list, with an empty array.
  EXPECT_EQ(applied[2].at("appliedTo"), boost::json::array());
  // What the console told about the waivers, the results and the page keep.
  const std::string expired =
      "The waiver of line 13 (host \"127.0.0.1:*\", controller \"hnhba2\") expired on 2020-01-31; "
      "it is ignored";
  const std::string unmatched =
      "The waiver of line 9 (host \"tovra-gone\", controller \"hnhba0\") matches no controller "
      "of the hosts checked";
  // The comparison includes the order: the expired waiver's note comes before the unmatched one's.
  EXPECT_EQ(json.at("notes"),
            (boost::json::array{{{"kind", "waiverExpired"}, {"text", expired}},
                                {{"kind", "waiverUnmatched"}, {"text", unmatched}}}));

  const std::string report = test::onlyReport(out());
  EXPECT_NE(report.find("Supported by agreement &lt;script&gt;x&lt;/script&gt;"),
            std::string::npos);
  // The reason is free text from the waivers file, so its markup must reach the page escaped. This
  // looks for the raw form anywhere in the report.
  EXPECT_EQ(report.find("<script>x</script>"), std::string::npos);
  EXPECT_NE(report.find("<span class=\"label label-waived\">2 waived</span>"), std::string::npos);
  EXPECT_NE(report.find("<li class=\"note-waiverExpired\">" + escapeHtml(expired) + "</li>"),
            std::string::npos);
  EXPECT_NE(report.find("<li class=\"note-waiverUnmatched\">" + escapeHtml(unmatched) + "</li>"),
            std::string::npos);
  // The link to the notes has to stand above the overview. If it is missing, find gives npos, the
  // largest value, and the comparison fails as well.
  EXPECT_LT(report.find("<a href=\"#run-notes\">2 notes on this run</a>"),
            report.find("<section id=\"overview\""));
  checkInChromium(out(), {{"waivedTab", 0}}, "waivers-in-chromium.png");
}

TEST_F(ResultsFilesE2eTest, AMalformedWaiversFileEndsTheRunBeforeAnyHostIsContacted) {
  TestHost host(test::hostFixture("accept-70u3"));
  writeFile((dir_ / "w.yaml").string(),
            "- host: tovra01\n  controller: hnhba1\n  reason: r\n  expires: 2027-13-01\n");
  const auto result = run({&host}, {"--waivers", "w.yaml"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("kora-hcl-check: error: w.yaml, line 4: \"expires\" is not a date "
                            "(YYYY-MM-DD): \"2027-13-01\""),
            std::string::npos)
      << result.err;
  // The host is up and would answer, so an empty call list shows that the file was rejected before
  // any connection was used.
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(test::reportFiles(out()).empty());
}

// A simulated host serving `fixture` on a port of loopback chosen by the caller.
std::unique_ptr<sim::SimulatedHost> hostOnPort(sim::HostFixture fixture, int port) {
  // Port 0 lets the system pick a free port, which `port()` then tells. A later call with that
  // number brings a changed host back under the same address, which a comparison between runs
  // needs to recognise it.
  auto host = std::make_unique<sim::SimulatedHost>(std::move(fixture), test::testIdentity());
  host->start("127.0.0.1", port);
  return host;
}

// Malformed JSON makes the parser throw, which fails the test.
boost::json::value readJson(const fs::path& file) {
  return boost::json::parse(readFile(file.string()));
}

// The kinds of a host's changes in a results file.
std::vector<std::string> changeKinds(const boost::json::value& results, size_t host) {
  // `at` throws when a key is missing, so use this only on results of a run with --compare. A host
  // without changes must still have the array, empty.
  std::vector<std::string> kinds;
  for (const auto& change : results.at("hosts").at(host).at("changes").as_array())
    kinds.push_back(std::string(change.at("kind").as_string()));
  return kinds;
}

// Three runs over the same three addresses: the first sets the baseline, the second finds two
// hosts altered, and the third, compared with the second, finds nothing new.
TEST_F(ResultsFilesE2eTest, ASecondRunComparedWithTheFirstTellsWhatChanged) {
  auto pex = hostOnPort(test::hostFixture("accept-80u1"), 0);
  auto flaky = hostOnPort(test::hostFixture("accept-70u3"), 0);
  TestHost stable(test::hostFixture("accept-65"));
  // Read now, since both hosts are destroyed before the second run and their names contain the
  // port.
  const int pexPort = pex->port(), flakyPort = flaky->port();
  const std::vector<std::string> names = {fmt::format("127.0.0.1:{}", pexPort),
                                          fmt::format("127.0.0.1:{}", flakyPort), stable.name()};
  const auto first = runNames(names, {"--json", "r1.json"});
  // No host fails yet, but the accept-70u3 one is not qualified, hence 1.
  ASSERT_EQ(first.exitStatus, 1) << first.err;
  const boost::json::value before = readJson(out() / "r1.json");
  ASSERT_EQ(before.at("hosts").at(0).at("pexQualified"), true) << before;

  // The PEX host loses memory; the other one stops answering its PCI listing.
  pex.reset();
  // Both old hosts must be gone before their successors start, because the ports have to be free
  // to be bound again.
  flaky.reset();
  sim::HostFixture smaller = test::hostFixture("accept-80u1");
  // 16 GiB is below the 32 GB that PEX needs, so the verdict turns from yes to no while the
  // devices stay the same.
  smaller.memorySize = 16LL * 1024 * 1024 * 1024;
  pex = hostOnPort(smaller, pexPort);
  flaky = hostOnPort(test::hostFixture("accept-70u3", "",
                                       R"([{"on": "hardware.pci", "kind": "soapFault",
                                            "message": "gone"}])"),
                     flakyPort);
  // Removes the reports but leaves r1.json, which the next run compares with. `onlyReport` below
  // needs a single report in the directory.
  for (const auto& report : test::reportFiles(out())) fs::remove(out() / report);
  writeFile((dir_ / "w.yaml").string(),
            "- {host: '127.0.0.1:*', controller: hnhba9, reason: r, expires: 2999-01-01}\n");
  const std::string previous = (out() / "r1.json").string();
  const auto second = runNames(names, {"--compare", previous, "--waivers", "w.yaml", "--json",
                                       "r2.json", "--parallel", "3"});
  EXPECT_EQ(second.exitStatus, 3) << second.err;  // as without the comparison
  EXPECT_EQ(test::resultsSchemaViolations(out() / "r2.json"), "");
  const boost::json::value after = readJson(out() / "r2.json");
  EXPECT_EQ(after.at("previousRunTime"), before.at("runTime"));
  // Just one change: the host did not qualify for LOR before either, so only the PEX verdict
  // moves.
  EXPECT_EQ(changeKinds(after, 0), std::vector<std::string>{"pexQualified"});
  // A host that now fails is reported as that alone. Its controllers, which can no longer be read,
  // must not appear as removed.
  EXPECT_EQ(changeKinds(after, 1), std::vector<std::string>{"newlyFailing"});
  EXPECT_TRUE(changeKinds(after, 2).empty());
  const std::string report = test::onlyReport(out());
  // The page shows the previous run's time as it shows its own times.
  const std::string since =
      FormatPageTime(*ParseIsoUtc(std::string(before.at("runTime").as_string())));
  const auto panel = report.find("<h2 id=\"changes-title\">Changes since " + since + "</h2>");
  ASSERT_NE(panel, std::string::npos);
  EXPECT_LT(panel, report.find("<section id=\"overview\""));
  EXPECT_NE(report.find("Kora PEX verdict changed from yes to no"), std::string::npos);
  for (size_t i = 0; i < names.size(); ++i) {
    // The search is cut at the row's closing tag, so that a marker in a later row is not credited
    // to this host.
    const auto row = report.find("data-host=\"" + names[i] + "\"");
    ASSERT_NE(row, std::string::npos);
    const bool marked =
        report.substr(row, report.find("</tr>", row) - row).find("changed-marker") !=
        std::string::npos;
    // Hosts 0 and 1 were altered and must be marked. Host 2 was not and must stay unmarked.
    EXPECT_EQ(marked, i < 2) << names[i];
  }
  checkInChromium(out(),
                  {{"texts", {"Changes since " + since, "Kora PEX verdict changed from yes to no"}},
                   {"changedRows", {0, 1}}},
                  "changes-in-chromium.png");

  // Nothing changed since the second run.
  for (const auto& name : test::reportFiles(out())) fs::remove(out() / name);
  // Without --json too: the comparison and the CSV still have every checked host's controllers.
  const auto third =
      runNames(names, {"--compare", (out() / "r2.json").string(), "--csv", "r3.csv"});
  // The flaky host still fails, so the status remains 3, yet this is no change: it already failed
  // in the second run.
  EXPECT_EQ(third.exitStatus, 3) << third.err;
  const std::string last = test::onlyReport(out());
  EXPECT_NE(last.find("<h2 id=\"changes-title\">No changes since " +
                      FormatPageTime(*ParseIsoUtc(std::string(after.at("runTime").as_string()))) +
                      "</h2>"),
            std::string::npos)
      << last.substr(last.find("<section id=\"changes\""), 600);
  const boost::json::array rows = csvRows(out() / "r3.csv");
  // Row 0 is the header, so two rows are the least that lets row 1, the first host's first
  // controller, be read.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].at(0).as_string(), names[0]);
  EXPECT_NE(rows[1].at(8), "");
}

TEST_F(ResultsFilesE2eTest, APreviousFileThatIsNotResultsEndsTheRunBeforeAnyHostIsContacted) {
  TestHost host(test::hostFixture("accept-65"));
  // The rest of this file is not valid results either, as its date is "x" and it has no run time.
  // The expected message shows that the version is judged first, so a newer format is reported as
  // such.
  writeFile((dir_ / "newer.json").string(),
            R"({"schemaVersion": 99, "hclPublished": "x", "hosts": []})");
  const auto result = run({&host}, {"--compare", "newer.json"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(
      result.err.find(fmt::format("kora-hcl-check: error: Cannot compare with newer.json: "
                                  "written with schemaVersion 99, newer than this program's {}",
                                  kResultsSchemaVersion)),
      std::string::npos)
      << result.err;
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace kora
