// A written report of sixty hosts (more than a page of the overview's rows) opened in headless
// Chromium, as a reader opens it: hosts of three releases, some short of memory and some that
// fail, so that the overview, the tab strip and the panel headings have a host of every kind,
// and a list old enough for the age band.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <memory>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Exit status of the browser script when Chromium cannot start on this machine.
constexpr int kBrowserCannotStart = 77;
constexpr std::int64_t kGiB = 1073741824;
// Past the overview's page of rows (50), so that it is shown a page at a time.
constexpr int kHosts = 60;

// One kind of host: its fixture and what the report says about it.
struct Kind {
  sim::HostFixture fixture;
  // Release, LOR, PEX, newest release ready as it is, storage devices not qualified, why not:
  // the overview row after the name.
  std::vector<std::string> row;
  std::string outcome;
  std::string verdict;
};

std::vector<Kind> kinds() {
  auto shortOfMemory = test::hostFixture("accept-80u1");
  shortOfMemory.memorySize = 30 * kGiB + 4 * kGiB / 10;  // 30.4 GB
  return {
      {test::hostFixture("accept-70u3"),
       {"Tovra 7.0 U3", "no", "", "none", "3",
        "1 controller: driver not certified; 1 controller: release not certified; 1 "
        "controller: not on the list"},
       "notqualified",
       "not qualified"},
      // Its NVMe drives are of the single-tier kind first, so only one counts for LOR.
      {test::hostFixture("accept-80u1"),
       {"Tovra 8.0 U1", "no", "yes", "Tovra 8.0 U1", "0", "1 Kora LOR device, 2 needed"},
       "qualified",
       "qualified for Kora PEX, not for Kora LOR"},
      {test::hostFixture("accept-65"),
       {"Kora 6.6", "yes", "", "Kora 6.6", "0", ""},
       "qualified",
       "qualified for Kora LOR"},
      {shortOfMemory,
       {"Tovra 8.0 U1", "no", "no", "none", "0", "1 Kora LOR device, 2 needed; memory below 32 GB"},
       "notqualified",
       "not qualified"},
      // Answers the version query, then fails the inventory's PCI listing.
      {test::hostFixture(
           "accept-70u3", "",
           R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI listing failed"}])"),
       {"", "failed", "", "", "", "PCI listing failed"},
       "failed",
       "failed"},
  };
}

TEST(ReportBrowserE2eTest, SixtyHostsReadInChromiumWithoutNetwork) {
  const std::vector<Kind> all = kinds();
  std::vector<std::unique_ptr<test::TestHost>> hosts;
  std::vector<std::string> names;
  boost::json::array rows;
  boost::json::array outcomes;
  boost::json::array verdicts;
  for (int i = 0; i < kHosts; ++i) {
    const Kind& kind = all[static_cast<size_t>(i) % all.size()];
    hosts.push_back(
        std::make_unique<test::TestHost>(kind.fixture, sim::SimulatedHost::Options{.threads = 2}));
    names.push_back(hosts.back()->name());
    boost::json::array row{names.back()};
    for (const auto& cell : kind.row) row.emplace_back(cell);
    rows.push_back(std::move(row));
    outcomes.emplace_back(kind.outcome);
    verdicts.emplace_back(kind.verdict);
  }
  test::TempDir dir;
  auto run =
      test::runConsole(names, dir.path().string(), "", {"--non-interactive", "--parallel", "8"},
                       {{"SSL_CERT_FILE", test::testCertificateFile()}});
  ASSERT_EQ(run.exitStatus, 3) << run.err;
  const auto reports = test::reportFiles(dir.path());
  ASSERT_EQ(reports.size(), 1u) << run.err;
  const fs::path report = dir.path() / reports[0];

  // The sample list is from 2024, long past the age that earns the band.
  static_assert(kHosts % 5 == 0, "as many hosts of each of the five kinds");
  constexpr int kEach = kHosts / 5;
  const boost::json::object overview{{"counts",
                                      {{"given", kHosts},
                                       {"checked", 4 * kEach},
                                       {"lor", kEach},
                                       {"pex", kEach},
                                       {"notqualified", 2 * kEach},
                                       {"failed", kEach}}},
                                     {"rows", rows},
                                     {"outcomes", outcomes},
                                     {"verdicts", verdicts},
                                     {"filter", "PCI listing"},
                                     {"ageBand", true},
                                     // Many panels: past the first, the details wait as data.
                                     {"panelsAsData", true}};
  // The screenshots stay in the build tree for a person to look at.
  const std::string screenshot = std::string(KORA_BINARY_DIR) + "/report-in-chromium.png";
  const std::string overviewShot =
      std::string(KORA_BINARY_DIR) + "/report-overview-in-chromium.png";
  // The hosts of the first two tabs both fall short of LOR: their releases tell them apart.
  test::ProgramRun check;
  check.args = {"node",
                std::string(KORA_SOURCE_DIR) + "/tests/browser/checkReport.mjs",
                report.string(),
                screenshot,
                "Tovra version: Tovra 7.0 U3",
                "Qualified for a Kora PEX Cluster (At lease one Kora PEX compatible device on HCL "
                "and host memory is over or equal to 32GB): yes",
                "--overview",
                boost::json::serialize(overview),
                "--overview-shot",
                overviewShot};
  auto browser = test::runProgram("/usr/bin/env", check);
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
  EXPECT_TRUE(fs::exists(screenshot));
  EXPECT_TRUE(fs::exists(overviewShot));
}

// The acceptance run's results, its hosts (of every outcome) named again until there are `count`.
std::string resultsOfHosts(std::size_t count) {
  boost::json::object results =
      boost::json::parse(readFile(KORA_SOURCE_DIR "/fixtures/results/acceptance.golden.json"))
          .as_object();
  boost::json::array kinds;
  for (const auto& host : results.at("hosts").as_array())
    if (std::none_of(kinds.begin(), kinds.end(),
                     [&](const auto& kind) { return kind.at("name") == host.at("name"); }))
      kinds.push_back(host);
  boost::json::array hosts;
  for (std::size_t i = 0; i < count; ++i) {
    boost::json::object host = kinds[i % kinds.size()].as_object();
    host["name"] = fmt::format("tovra{:04}-{}.example.com", i, host.at("name").as_string());
    hosts.push_back(std::move(host));
  }
  results["hosts"] = std::move(hosts);
  results["runTime"] = "2027-01-03T19:27:02Z";
  return boost::json::serialize(results);
}

// Past the panels a page holds as markup, and a thousand hosts: with scripts disabled every
// panel's verdict and detail can be read, a tab or a host's name shows its panel, and with
// scripts each panel reads the same; a click on a host's name brings its heading on screen.
TEST(ReportBrowserE2eTest, ManyHostsReadWithoutScripts) {
  for (const std::size_t count : {std::size_t{21}, std::size_t{1000}}) {
    SCOPED_TRACE(count);
    test::TempDir dir;
    writeFile((dir.path() / "results.json").string(), resultsOfHosts(count));
    test::ProgramRun merge;
    merge.args = {"--output-dir", dir.path().string(), "--from-json",
                  (dir.path() / "results.json").string()};
    merge.workDir = dir.path().string();
    const auto merged = test::runProgram(test::consoleProgram(), merge);
    ASSERT_EQ(merged.exitStatus, 3) << merged.err;
    test::ProgramRun check;
    check.args = {"node", std::string(KORA_SOURCE_DIR) + "/tests/browser/checkWithoutScripts.mjs",
                  (dir.path() / test::reportFiles(dir.path()).at(0)).string(),
                  std::to_string(count)};
    auto browser = test::runProgram("/usr/bin/env", check);
    if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
    EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
  }
}

}  // namespace
}  // namespace kora
