// Hosts visited at once: the same report as one after another, each host's log lines together
// in visiting order, one pause for all failures, and a hung host cut off at its time-out. The
// hosts are asked for their versions while the list is filled, but no host is logged in to before
// the list is in place, in any mode; a run tells its steps in order.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HclFeedServer.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using test::TestHost;

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ParallelE2eTest : public ::testing::Test {
 protected:
  TestHost release65{test::hostFixture("accept-65")};
  TestHost release70{test::hostFixture("accept-70u3")};
  // Two hosts of one release whose CLIs describe the network adapter records differently.
  TestHost pex{[] {
    auto fixture = test::hostFixture("accept-80u1");
    fixture.cliLacks["network.nic"] = {"Driver"};
    return fixture;
  }()};
  TestHost pexWithDriver{test::hostFixture("accept-80u1")};
  TestHost broken{test::hostFixture(
      "accept-70u3", "",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI listing failed"}])")};
  // Answers the version query, then never answers the PCI listing.
  TestHost hung{test::hostFixture("accept-70u3", "",
                                  R"([{"on": "hardware.pci", "kind": "slow", "delayMs": 60000}])")};
  // Drops the connection halfway through its PCI listing's answer.
  TestHost dropping{test::hostFixture("accept-70u3", "",
                                      R"([{"on": "hardware.pci", "kind": "closeConnection"}])")};
  std::vector<std::string> names{release65.name(),     pex.name(),    release70.name(),
                                 pexWithDriver.name(), broken.name(), hung.name(),
                                 dropping.name()};

  struct Run {
    test::ProgramResult result;
    std::string report;
  };

  Run run(std::vector<std::string> extraArgs, const std::string& input) {
    test::TempDir dir;
    Run r;
    r.result =
        test::runConsole(names, dir.path().string(), input, std::move(extraArgs),
                         {{"SSL_CERT_FILE", test::testCertificateFile()}, {"SSL_CERT_DIR", {}}});
    auto files = test::reportFiles(dir.path());
    if (files.size() == 1) r.report = readFile(dir.path() / files[0]);
    return r;
  }
};

TEST_F(ParallelE2eTest, ParallelRunWritesTheSequentialReportWithWholeLogBlocks) {
  // One after another: a pause after each failing host, then the final one.
  Run sequential = run({"--host-timeout", "2"}, "\n\n\n\n");
  ASSERT_FALSE(sequential.result.timedOut);
  ASSERT_FALSE(sequential.report.empty()) << sequential.result.err;
  EXPECT_EQ(countOf(sequential.result.out, "Please review error. Press ENTER"), 3u);

  Run parallel = run({"--host-timeout", "2", "--parallel", "4"}, "\n\n");
  ASSERT_FALSE(parallel.result.timedOut);
  ASSERT_FALSE(parallel.report.empty()) << parallel.result.err;
  EXPECT_EQ(parallel.report, sequential.report);
  EXPECT_NE(parallel.report.find(fmt::format("The time allowed for {} has run out", hung.name())),
            std::string::npos);
  EXPECT_NE(parallel.report.find(fmt::format("Problem connecting to host {}:", dropping.name())),
            std::string::npos);

  // One pause for all failures, after every host's log, then the final one.
  EXPECT_EQ(parallel.result.out,
            "Please review error. Press ENTER to continue ...Exiting program. Press ENTER to "
            "continue ...");

  // Newest release first; each block runs from its progress line to the next one and holds its
  // own host's lines only.
  const std::vector<TestHost*> visits = {&pex,  &pexWithDriver, &release70, &broken,
                                         &hung, &dropping,      &release65};
  const std::string& err = parallel.result.err;
  std::vector<size_t> starts;
  for (size_t i = 0; i < visits.size(); ++i) {
    size_t at = err.find(fmt::format(" - Checking host {} of 7: {}\n", i + 1, visits[i]->name()));
    ASSERT_NE(at, std::string::npos) << err;
    if (!starts.empty()) {
      ASSERT_GT(at, starts.back()) << "visit " << i + 1 << " out of order";
    }
    starts.push_back(at);
  }
  starts.push_back(err.find(" - Wrote report to "));
  ASSERT_NE(starts.back(), std::string::npos);
  for (size_t i = 0; i < visits.size(); ++i) {
    const std::string block = err.substr(starts[i], starts[i + 1] - starts[i]);
    for (size_t j = 0; j < visits.size(); ++j) {
      const std::string fetch =
          fmt::format("Fetching hardware information of host {}...", visits[j]->name());
      EXPECT_EQ(block.find(fetch) != std::string::npos, i == j) << "block " << i + 1 << "\n"
                                                                << block;
    }
  }
  EXPECT_NE(err.find(fmt::format("Connect to Remote Host {} Error", broken.name()), starts[3]),
            std::string::npos);
  EXPECT_LT(err.find(fmt::format("Connect to Remote Host {} Error", broken.name()), starts[3]),
            starts[4]);

  // One full TLS handshake per host and run: the visit resumes the version query's session.
  for (TestHost* host : visits) {
    EXPECT_EQ(host->host().fullHandshakes(), 2u) << host->name();
  }
}

TEST(ListAndHostsE2eTest, AFailedDownloadIsAskedAboutBeforeAnyHostFailure) {
  // Nothing listens on port 1: the download and the version query both fail at once.
  test::TempDir dir;
  test::ProgramRun run;
  run.args = {"--hcl-url",  "http://127.0.0.1:1/service/kora/all.json",
              "--hostname", "127.0.0.1:1",
              "--password", "demo"};
  run.input = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json\n";
  run.env = {{"debug", std::nullopt}, {"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}};
  run.workDir = dir.path().string();
  test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
  EXPECT_EQ(result.out,
            "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) "
            "or Ctrl-C to exit: ");
  const std::string& err = result.err;
  size_t at = 0;
  for (const std::string line :
       {" - Problem with getting HCL DB by url: http://127.0.0.1:1/service/kora/all.json\n",
        " - HCL current as of: ", " - Exception message: Something wrong with host: 127.0.0.1:1",
        " - Unknown Error\n"}) {
    at = err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << err;
  }
  EXPECT_EQ(err.find("127.0.0.1:1"), err.find("127.0.0.1:1/service"))
      << "the host is named first in the ordering's failure\n"
      << err;
  EXPECT_TRUE(test::reportFiles(dir.path()).empty());
}

TEST(ListAndHostsE2eTest, AListThatNeverLoadsLogsInToNoHost) {
  // The list fails after 1.5 s: time enough for a visit begun early to log in.
  TestHost host{test::hostFixture("accept-70u3")};
  test::LoopbackServer list([](httplib::Server& server) {
    server.Get("/service/kora/all.json", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.status = 500;
    });
  });
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
           {"--non-interactive"}, {"--non-interactive", "--parallel", "4"}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(mode, " ")));
    test::TempDir dir;
    test::ProgramRun run;
    run.args = mode;
    run.args.insert(run.args.end(), {"--hcl-url", list.url("/service/kora/all.json"), "--hostname",
                                     host.name(), "--password", "demo"});
    run.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt}};
    run.workDir = dir.path().string();
    run.timeout = std::chrono::seconds(40);
    test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    const auto calls = host.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Login"), 0) << "logged in";
    EXPECT_EQ(result.err.find("Checking host"), std::string::npos)
        << "nothing about the host is said";
    EXPECT_EQ(result.err.find(host.name()), std::string::npos) << result.err;
  }
}

TEST(ListAndHostsE2eTest, NoHostIsLoggedInToBeforeTheListIsInPlace) {
  // The list is held back 1.5 s; what the host had received when it was sent is kept.
  TestHost host{test::hostFixture("accept-70u3")};
  std::mutex mutex;
  std::vector<std::string> callsBeforeList;
  auto feed = std::make_shared<sim::HclFeed>(
      sim::HclFeedConfig{.documentFile = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"});
  test::LoopbackServer list([&](httplib::Server& server) {
    server.Get("/service/kora/all.json", [&](const httplib::Request& req, httplib::Response& res) {
      if (req.target.find("lastupdatedtime") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::lock_guard lock(mutex);
        callsBeforeList = host.calls();
      }
      feed->handle(req, res);
    });
  });
  struct Mode {
    std::vector<std::string> args;
    std::string input;
  } modes[] = {{{}, "\n"}, {{"--non-interactive"}, ""}, {{"--parallel", "4"}, "\n"}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(mode.args, " ")));
    const std::size_t earlierCalls = host.calls().size();
    test::TempDir dir;
    test::ProgramRun run;
    run.args = mode.args;
    run.args.insert(run.args.end(), {"--hcl-url", list.url("/service/kora/all.json"), "--hostname",
                                     host.name(), "--password", "demo"});
    run.input = mode.input;
    run.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt}};
    run.workDir = dir.path().string();
    test::ProgramResult result = test::runProgram(test::consoleProgram(), run);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(test::reportFiles(dir.path()).size(), 1u) << result.err;
    std::lock_guard lock(mutex);
    ASSERT_GE(callsBeforeList.size(), earlierCalls);
    EXPECT_EQ(std::vector<std::string>(callsBeforeList.begin() + static_cast<long>(earlierCalls),
                                       callsBeforeList.end()),
              std::vector<std::string>{"RetrieveProperty:content"})
        << "only the version query comes before the list";
    const auto calls = host.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Login"), calls.end());
  }
  feed->stop();
}

}  // namespace
}  // namespace kora
