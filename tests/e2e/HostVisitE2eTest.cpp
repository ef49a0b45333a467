// The console program against simulated hosts on loopback, over HTTPS with certificates checked.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using testing::TempDir;
using testing::TestHost;

std::map<std::string, std::optional<std::string>> trusting(const std::string& file) {
  return {{"SSL_CERT_FILE", file}, {"SSL_CERT_DIR", std::nullopt}};
}

// A trust store that holds some other certificate, so that the hosts' own is untrusted.
const std::string& untrustedStore() {
  static const std::string file = [] {
    std::string path = testing::testCertificateFile() + ".untrusted";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << sim::makeSelfSignedIdentity({"localhost"}).certificatePem;
    return path;
  }();
  return file;
}

// The order in which the hosts were logged in to, as indexes into `hosts`.
std::vector<size_t> loginOrder(std::vector<TestHost*> hosts) {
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

TEST(HostVisitE2eTest, NewestHostIsVisitedFirstWhileTabsKeepTheGivenOrder) {
  TestHost old(testing::hostFixture("raid-sas-70u3", "6.7.0"));
  TestHost newest(testing::hostFixture("raid-sas-70u3", "8.0.1"));
  TestHost middle(testing::hostFixture("raid-sas-70u3", "7.0.3"));
  TempDir dir;
  auto result = testing::runConsole({old.name(), newest.name(), middle.name()}, dir.path(), "\n",
                                    {}, trusting(testing::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err.find("Unknown Error"), std::string::npos) << result.err;
  EXPECT_EQ(loginOrder({&old, &newest, &middle}), (std::vector<size_t>{1, 2, 0}));

  std::string report = dir.onlyReport();
  size_t first = report.find(old.name()), second = report.find(newest.name()),
         third = report.find(middle.name());
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The ordering query and the visit: at most two handshakes per host, none left open.
  for (auto* host : {&old, &newest, &middle}) EXPECT_LE(host->host().connectionsAccepted(), 2u);
  EXPECT_TRUE(allClosed({&old, &newest, &middle}));
}

TEST(HostVisitE2eTest, HostRejectingTheLoginGetsTheErrorTab) {
  TestHost first(testing::hostFixture("raid-sas-70u3", "7.0.3"));
  TestHost rejecting(
      testing::hostFixture("raid-sas-70u3", "8.0.1", R"([{"kind": "rejectLogin"}])"));
  TestHost last(testing::hostFixture("raid-sas-70u3", "6.7.0"));
  TempDir dir;
  auto result = testing::runConsole({first.name(), rejecting.name(), last.name()}, dir.path(),
                                    "\n\n", {}, trusting(testing::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find(" - ProcessHost Exception: Cannot complete login due to an incorrect "
                            "user name or password.\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(
      result.err.find(fmt::format(
          " - Connect to Remote Host {} Error. Please check host connection\n", rejecting.name())),
      std::string::npos);
  EXPECT_EQ(result.out.find("Please review error. Press ENTER to continue ..."), 0u) << result.out;
  EXPECT_EQ(loginOrder({&first, &rejecting, &last}), (std::vector<size_t>{1, 0, 2}));
  EXPECT_NE(dir.onlyReport().find(fmt::format(
                "<div class=\"alert alert-danger\">\nProblem connecting to host {}: Cannot "
                "complete login due to an incorrect user name or password.<p>See console output "
                "for more details.</p>\n</div>",
                rejecting.name())),
            std::string::npos);
}

TEST(HostVisitE2eTest, SelfSignedHostEndsTheRunUnlessChecksAreOff) {
  TestHost host(testing::hostFixture("raid-sas-70u3"));
  TempDir dir;
  auto refused =
      testing::runConsole({host.name()}, dir.path(), "\n", {}, trusting(untrustedStore()));
  EXPECT_EQ(refused.exitStatus, 0);
  EXPECT_NE(refused.err.find(fmt::format(
                " - Exception message: SSL error with host: {0}. Try to add argument "
                "\"--noSSLVerify\" to skip SSL check\nCaused by: Certificate verification failed "
                "for {0}: SSL certificate problem: self-signed certificate\n",
                host.name())),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(" - Unknown Error\n"), std::string::npos);
  EXPECT_TRUE(dir.reports().empty());
  EXPECT_EQ(host.calls(), std::vector<std::string>{});  // the handshake failed before any call

  auto accepted = testing::runConsole({host.name()}, dir.path(), "\n", {"--noSSLVerify"},
                                      trusting(untrustedStore()));
  EXPECT_EQ(accepted.err.find("Unknown Error"), std::string::npos) << accepted.err;
  EXPECT_EQ(dir.reports().size(), 1u);
}

TEST(HostVisitE2eTest, UnreachableHostEndsTheRun) {
  int port = 0;
  {
    TestHost gone(testing::hostFixture("raid-sas-70u3"));
    port = gone.port();
  }
  TestHost alive(testing::hostFixture("raid-sas-70u3"));
  TempDir dir;
  std::string unreachable = fmt::format("127.0.0.1:{}", port);
  auto result = testing::runConsole({alive.name(), unreachable}, dir.path(), "\n", {},
                                    trusting(testing::testCertificateFile()));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find(fmt::format(" - Exception message: Something wrong with host: {0}\n"
                                        "Caused by: Connection to {0} failed: ",
                                        unreachable)),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(" - Unknown Error\n"), std::string::npos);
  EXPECT_TRUE(dir.reports().empty());
  EXPECT_EQ(alive.calls(), std::vector<std::string>{"RetrieveProperty:content"});  // no visit
}

}  // namespace
}  // namespace kora
