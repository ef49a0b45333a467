// The console program against simulated hosts on loopback, over HTTPS with certificates checked.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"

namespace kora {
namespace {

using test::TempDir;
using test::TestHost;

// SSL_CERT_DIR is named without a value, so that no certificate directory adds roots to the one
// file the test chose.
std::map<std::string, std::optional<std::string>> trusting(const std::string& file) {
  return {{"SSL_CERT_FILE", file}, {"SSL_CERT_DIR", std::nullopt}};
}

// A trust store that holds some other certificate, so that the hosts' own is untrusted.
const std::string& untrustedStore() {
  // Made on the first call and kept for the process, so the refused and the accepted run of one
  // test get the same store.
  static const std::string file = [] {
    std::string path = test::testCertificateFile() + ".untrusted";
    // The temporary stream is closed at the end of this statement, so the certificate is on disk
    // before the path is returned. Truncating replaces what an earlier run left under the same
    // name.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << sim::makeSelfSignedIdentity({"localhost"}).certificatePem;
    return path;
  }();
  return file;
}

// The order in which the hosts were logged in to, as indexes into `hosts`.
std::vector<size_t> loginOrder(std::vector<TestHost*> hosts) {
  // The sequence number comes first in each pair, because pairs sort by their first member. Logins
  // numbered 9, 2 and 5 at hosts 0, 1 and 2 give the order {1, 2, 0}. A host without a login is
  // left out, and one logged in to twice appears twice.
  std::vector<std::pair<std::uint64_t, size_t>> logins;
  for (size_t i = 0; i < hosts.size(); ++i) {
    for (const auto& call : hosts[i]->host().calls()) {
      if (call.call == "Login") logins.emplace_back(call.sequence, i);
    }
  }
  std::sort(logins.begin(), logins.end());
  std::vector<size_t> order;
  for (const auto& login : logins) order.push_back(login.second);
  return order;
}

// Polls because a host may notice the closed connection a little after the program has ended. True
// comes with the first pass that finds nothing open, false only once five seconds have gone by.
bool allClosed(std::vector<TestHost*> hosts) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    bool open = false;
    for (auto* host : hosts) open = open || host->host().connectionsOpen() > 0;
    if (!open) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The hosts are given as 6.7.0, 8.0.1, 7.0.3. Visiting the newest first means indexes 1, 2, 0,
// while the report must still name them as 0, 1, 2.
TEST(HostVisitE2eTest, NewestHostIsVisitedFirstWhileTabsKeepTheGivenOrder) {
  TestHost old(test::hostFixture("raid-sas-70u3", "6.7.0"));
  TestHost newest(test::hostFixture("raid-sas-70u3", "8.0.1"));
  TestHost middle(test::hostFixture("raid-sas-70u3", "7.0.3"));
  TempDir dir;
  auto result = test::runConsole({old.name(), newest.name(), middle.name()}, dir.path().string(),
                                 "\n", {}, trusting(test::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Exit status 0 alone does not show success: a watched run that breaks off with this error also
  // exits with 0, as the tests below expect.
  EXPECT_EQ(result.err.find("Unknown Error"), std::string::npos) << result.err;
  EXPECT_EQ(loginOrder({&old, &newest, &middle}), (std::vector<size_t>{1, 2, 0}));

  std::string report = test::onlyReport(dir.path());
  size_t first = report.find(old.name()), second = report.find(newest.name()),
         third = report.find(middle.name());
  // Only the third position needs this check. npos is the largest size_t, so a missing first or
  // second name fails a comparison below, but a missing third would satisfy second < third.
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The ordering query and the visit: one full handshake per host (the visit resumes the
  // query's session), no connection left open.
  for (auto* host : {&old, &newest, &middle}) {
    // At most two, since the query and the visit may each open a connection or share one.
    EXPECT_LE(host->host().connectionsAccepted(), 2u);
    EXPECT_EQ(host->host().fullHandshakes(), 1u);
  }
  EXPECT_TRUE(allClosed({&old, &newest, &middle}));
}

TEST(HostVisitE2eTest, HostRejectingTheLoginGetsTheErrorTab) {
  TestHost first(test::hostFixture("raid-sas-70u3", "7.0.3"));
  // The newest version is given to the host that fails, so the failure comes first and the two
  // logins after it show that the run goes on.
  TestHost rejecting(test::hostFixture("raid-sas-70u3", "8.0.1", R"([{"kind": "rejectLogin"}])"));
  TestHost last(test::hostFixture("raid-sas-70u3", "6.7.0"));
  TempDir dir;
  // One newline more than the clean run above needs, for the prompt that stops at the error.
  auto result = test::runConsole({first.name(), rejecting.name(), last.name()}, dir.path().string(),
                                 "\n\n", {}, trusting(test::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find(" - ProcessHost Exception: Cannot complete login due to an incorrect "
                            "user name or password.\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(
      result.err.find(fmt::format(
          " - Connect to Remote Host {} Error. Please check host connection\n", rejecting.name())),
      std::string::npos);
  // Position 0, not merely present: nothing is printed to standard output before this prompt.
  EXPECT_EQ(result.out.find("Please review error. Press ENTER to continue ..."), 0u) << result.out;
  // The host records the login it rejects as a call, so index 1 is in the list, ahead of 7.0.3 and
  // 6.7.0.
  EXPECT_EQ(loginOrder({&first, &rejecting, &last}), (std::vector<size_t>{1, 0, 2}));
  EXPECT_NE(
      test::onlyReport(dir.path())
          .find(fmt::format(
              "<div class=\"alert alert-danger\">\nProblem connecting to host {}: Cannot "
              "complete login due to an incorrect user name or password.<p>See console output "
              "for more details.</p>\n</div>",
              rejecting.name())),
      std::string::npos);
}

// Both runs meet the same host with the same untrusted store. Only --noSSLVerify differs, so it
// alone accounts for the second one's report.
TEST(HostVisitE2eTest, SelfSignedHostEndsTheRunUnlessChecksAreOff) {
  TestHost host(test::hostFixture("raid-sas-70u3"));
  TempDir dir;
  auto refused =
      test::runConsole({host.name()}, dir.path().string(), "\n", {}, trusting(untrustedStore()));
  EXPECT_EQ(refused.exitStatus, 0);
  // The failure and its cause, each on a log line of its own.
  EXPECT_NE(refused.err.find(
                fmt::format(" - Exception message: SSL error with host: {0}. Try to add argument "
                            "\"--noSSLVerify\" to skip SSL check\n",
                            host.name())),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(fmt::format(" - Caused by: Certificate verification failed for {0}: "
                                         "SSL certificate problem: self-signed certificate\n",
                                         host.name())),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(" - Unknown Error\n"), std::string::npos);
  EXPECT_TRUE(test::reportFiles(dir.path()).empty());
  EXPECT_EQ(host.calls(), std::vector<std::string>{});  // the handshake failed before any call

  auto accepted = test::runConsole({host.name()}, dir.path().string(), "\n", {"--noSSLVerify"},
                                   trusting(untrustedStore()));
  EXPECT_EQ(accepted.err.find("Unknown Error"), std::string::npos) << accepted.err;
  EXPECT_EQ(test::reportFiles(dir.path()).size(), 1u);
}

// Unlike a rejected login, a failed connection at the version query ends a watched run before any
// visit, so the reachable host gets no report either.
TEST(HostVisitE2eTest, UnreachableHostEndsTheRun) {
  int port = 0;
  {
    // The host lives only for this block. Its port is read before it goes, and afterwards nothing
    // of the test listens there.
    TestHost gone(test::hostFixture("raid-sas-70u3"));
    port = gone.port();
  }
  TestHost alive(test::hostFixture("raid-sas-70u3"));
  TempDir dir;
  std::string unreachable = fmt::format("127.0.0.1:{}", port);
  auto result = test::runConsole({alive.name(), unreachable}, dir.path().string(), "\n", {},
                                 trusting(test::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find(
                fmt::format(" - Exception message: Something wrong with host: {0}\n", unreachable)),
            std::string::npos)
      << result.err;
  // The match stops after "failed: " because the reason that follows is not fixed by this test.
  EXPECT_NE(result.err.find(fmt::format(" - Caused by: Connection to {0} failed: ", unreachable)),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(" - Unknown Error\n"), std::string::npos);
  EXPECT_TRUE(test::reportFiles(dir.path()).empty());
  EXPECT_EQ(alive.calls(), std::vector<std::string>{"RetrieveProperty:content"});  // no visit
}

// One simulator process serves the host and the list on the same port, so the console program is
// tested against it with no server inside the test process.
TEST(HostVisitE2eTest, SimulatorProgramServesHostAndList) {
  TempDir dir;
  std::string cert = (dir / "sim.pem").string();
  // Port 0 lets the system pick a free port, which the test then learns from the first output
  // line. The object is declared after dir and so destroyed before the directory that holds its
  // certificate.
  test::RunningProgram sim(
      KORA_BINARY_DIR "/tovra-hostsim",
      {"--listen", "127.0.0.1:0", "--fixture", test::hostFixturePath("raid-sas-70u3"), "--hcl-feed",
       KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json", "--write-cert", cert});
  std::string line = sim.readLine();
  std::string prefix = "serving " + test::hostFixturePath("raid-sas-70u3") + " on https://";
  // Searching backwards from position 0 can match only at the start. It has to hold before the
  // next line, whose length is computed by subtracting the prefix.
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  std::string host = line.substr(prefix.size(), line.size() - prefix.size() - 4);  // "/sdk"

  test::ProgramRun run;
  run.args = {"--hcl-url",  fmt::format("https://{}/service/kora/all.json", host),
              "--hostname", host,
              "--password", "demo"};
  run.input = "\n";
  // The certificate the simulator wrote is the trusted root for both the list download and the
  // host, since both go over HTTPS to the same server.
  run.env = {{"SSL_CERT_FILE", cert}, {"SSL_CERT_DIR", std::nullopt}, {"debug", std::nullopt}};
  run.workDir = dir.path().string();
  auto result = test::runProgram(test::consoleProgram(), run);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find(" - Downloading latest HCL DB ...\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Unknown Error"), std::string::npos) << result.err;
  EXPECT_EQ(test::reportFiles(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace kora
