// Hosts visited at once: the same report as one after another, each host's log lines together
// in visiting order, one pause for all failures, and a hung host cut off at its time-out.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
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

}  // namespace
}  // namespace kora
