// A fleet run that meets trouble: a host that does not answer at all, and an interrupt halfway
// through. A run nobody watches still reports every host it could check; an interrupted run
// writes what it found and ends as the interrupt asks.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
using test::TestHost;

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each call that a host holds back keeps one of its threads until it ends.
std::vector<std::unique_ptr<TestHost>> startHosts(int count, std::string_view faultsJson = "",
                                                  std::size_t threads = 2) {
  std::vector<std::unique_ptr<TestHost>> hosts;
  for (int i = 0; i < count; ++i) {
    hosts.push_back(std::make_unique<TestHost>(test::hostFixture("accept-65", "", faultsJson),
                                               sim::SimulatedHost::Options{.threads = threads}));
  }
  return hosts;
}

std::map<std::string, std::optional<std::string>> trustTestHosts() {
  return {{"SSL_CERT_FILE", test::testCertificateFile()}, {"SSL_CERT_DIR", std::nullopt}};
}

boost::json::array resultHosts(const fs::path& file) {
  return boost::json::parse(readFile(file)).as_object().at("hosts").as_array();
}

TEST(FleetSurvivalE2eTest, AnUnreachableHostFailsOnlyItselfWhenNobodyWatches) {
  auto hosts = startHosts(50);
  // A port that was free a moment ago: nothing answers there.
  const std::string unreachable = [] {
    test::LoopbackServer gone([](httplib::Server&) {});
    return gone.url("").substr(std::string("http://").size());
  }();
  std::vector<std::string> names;
  for (const auto& host : hosts) names.push_back(host->name());
  names.insert(names.begin() + 20, unreachable);

  test::TempDir dir;
  const auto run = test::runConsole(names, dir.path().string(), "",
                                    {"--non-interactive", "--parallel", "8", "--json", "r.json"},
                                    trustTestHosts());
  EXPECT_EQ(run.exitStatus, 3) << run.err;
  const std::string report = test::onlyReport(dir.path());
  EXPECT_EQ(countOf(report, "Problem connecting to host "), 1u);
  EXPECT_NE(report.find("Problem connecting to host " + unreachable + ": "), std::string::npos);
  EXPECT_EQ(countOf(report, "class=\"host-heading\""), 51u);
  EXPECT_EQ(test::resultsSchemaViolations(dir.path() / "r.json"), "");
  const auto results = resultHosts(dir.path() / "r.json");
  ASSERT_EQ(results.size(), 51u);
  EXPECT_EQ(std::count_if(results.begin(), results.end(),
                          [](const auto& host) { return host.at("checked").as_bool(); }),
            50);
  // The failed host keeps its place among the hosts as given, and says why.
  EXPECT_EQ(results[20].at("name").as_string(), unreachable);
  EXPECT_FALSE(results[20].at("error").as_string().empty());
  // It is told last, as the visit that failed.
  EXPECT_NE(run.err.find("Checking host 51 of 51: " + unreachable), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Connect to Remote Host " + unreachable + " Error"), std::string::npos);

  // Someone who watches the run is told at once, as before, and no report is written.
  test::TempDir watched;
  const auto interactive = test::runConsole(names, watched.path().string(), "\n\n\n",
                                            {"--parallel", "8"}, trustTestHosts());
  EXPECT_EQ(interactive.exitStatus, 0) << interactive.err;
  EXPECT_NE(interactive.err.find(" - Unknown Error\n"), std::string::npos) << interactive.err;
  EXPECT_TRUE(test::reportFiles(watched.path()).empty());
}

TEST(FleetSurvivalE2eTest, AnInterruptWritesTheHostsCheckedSoFar) {
  // The first four answer at once; the last four would take a minute over their PCI listing.
  auto quick = startHosts(4);
  auto slow = startHosts(4, R"([{"on": "hardware.pci", "kind": "slow", "delayMs": 60000}])", 6);
  std::vector<std::string> names;
  for (const auto& host : quick) names.push_back(host->name());
  for (const auto& host : slow) names.push_back(host->name());

  // An unattended run of the eight at four at once, with the JSON results, signalled as told.
  auto interruptedRun = [&](const test::TempDir& dir,
                            std::vector<test::ProgramRun::SignalStep> signals) {
    test::ProgramRun how;
    how.args = {"--hcl-url",
                KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json",
                "--password",
                "demo",
                "--non-interactive",
                "--parallel",
                "4",
                "--json",
                "r.json",
                "--hostname"};
    how.args.insert(how.args.end(), names.begin(), names.end());
    how.env = trustTestHosts();
    how.env.emplace("debug", std::nullopt);
    how.workDir = dir.path().string();
    how.signals = std::move(signals);
    if (how.signals.size() > 1) {
      // Ending at once leaves the program's threads unjoined, as it should; a thread sanitizer
      // build is told not to take that for a fault.
      const char* sanitizer = std::getenv("TSAN_OPTIONS");
      how.env["TSAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + " report_thread_leaks=0";
    }
    return test::runProgram(test::consoleProgram(), how);
  };
  // The fourth host is told only once it is done: the slow ones are under way by then.
  const std::string halfway = "Checking host 4 of 8";

  struct Row {
    int signal;
    int status;
  } rows[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signal);
    test::TempDir dir;
    const auto run = interruptedRun(dir, {{halfway, row.signal}});
    EXPECT_EQ(run.exitStatus, row.status) << run.err;
    EXPECT_FALSE(run.timedOut);

    const std::string report = test::onlyReport(dir.path());
    EXPECT_EQ(countOf(report, "class=\"host-heading\""), 8u);
    EXPECT_EQ(countOf(report, "Not checked: the run was interrupted"), 4u);
    EXPECT_EQ(countOf(report, "Problem connecting to host"), 0u) << "the interrupt is no failure";
    EXPECT_EQ(test::resultsSchemaViolations(dir.path() / "r.json"), "");
    const auto results = resultHosts(dir.path() / "r.json");
    ASSERT_EQ(results.size(), 8u);
    for (size_t i = 0; i < results.size(); ++i) {
      const auto& host = results[i].as_object();
      EXPECT_EQ(host.at("checked").as_bool(), i < 4) << i;
      EXPECT_EQ(host.contains("interrupted"), i >= 4) << i;
    }
    EXPECT_NE(run.err.find("  not checked: interrupted\n"), std::string::npos) << run.err;
    // The page, the totals and the log tell the same: 4 of the 8 were not checked.
    EXPECT_NE(report.find("<b>The run was interrupted</b>: 4 of 8 hosts were not checked."),
              std::string::npos);
    // And the run's notes, in the page and the results.
    const std::string note = "The run was interrupted: 4 of 8 hosts were not checked.";
    EXPECT_NE(report.find("<li class=\"note-interrupted\">" + note + "</li>"), std::string::npos);
    EXPECT_EQ(boost::json::parse(readFile((dir.path() / "r.json").string())).at("notes"),
              (boost::json::array{{{"kind", "interrupted"}, {"text", note}}}));
    EXPECT_NE(report.find("<span class=\"bar-notchecked\" style=\"flex-grow: 4\""),
              std::string::npos);
    EXPECT_NE(run.err.find("0 not qualified, 0 failed, 4 not checked\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Interrupted: the hosts not checked yet are reported as not checked"),
              std::string::npos);
  }

  // A second interrupt ends the run at once, before anything is written.
  test::TempDir dir;
  const auto twice = interruptedRun(dir, {{halfway, SIGINT}, {"Interrupted: ", SIGINT}});
  EXPECT_EQ(twice.exitStatus, 130) << twice.err;
  EXPECT_EQ(twice.err.find("Summary of the hosts checked:"), std::string::npos) << twice.err;
}

}  // namespace
}  // namespace kora
