#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/report/HostReport.h"
#include "app/visits/HostVisit.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using test::TestHost;

TEST(HostVisitTest, HostNamesMayCarryAPort) {
  struct Row {
    std::string given;
    std::string host;
    int port;
  } valid[] = {
      {"tovra01.lab", "tovra01.lab", 443},  // no port: the standard one
      {"tovra01.lab:8443", "tovra01.lab", 8443},
      {"[fe80::1]:4443", "fe80::1", 4443},  // an IPv6 address needs brackets to carry a port
      {"[::1]", "::1", 443},
      {"fe80::1", "fe80::1", 443},  // a bare IPv6 address is all host
      {"[fe80::1%hnk0]:443", "fe80::1%hnk0", 443},
      {"tovra_01-a.lab", "tovra_01-a.lab", 443},
  };
  for (const auto& row : valid) {
    HostAddress address = ParseHostAddress(row.given);
    EXPECT_EQ(address.host, row.host) << row.given;
    EXPECT_EQ(address.port, row.port) << row.given;
  }
  struct Bad {
    std::string given;
    std::string message;
  } invalid[] = {
      {"tovra01:0", "Host name tovra01:0 has an invalid port"},
      {"tovra01:70000", "Host name tovra01:70000 has an invalid port"},
      {"tovra01:https", "Host name tovra01:https has an invalid port"},
      {"tovra01:", "Host name tovra01: has an invalid port"},
      {"[::1", "Host name [::1 lacks its closing ']'"},
      {"[::1]443", "Host name [::1]443 has text after ']'"},
      {"127.0.0.1:99999", "Host name 127.0.0.1:99999 has an invalid port"},
      {"", "A host name is empty"},
      {":443", "A host name is empty"},
      {"[]:443", "A host name is empty"},
      {"a,b", "Host name a,b has a character no host name can have: ','"},
      {"a b", "Host name a b has a character no host name can have: ' '"},
      {"[a b]:443", "Host name [a b]:443 has a character no host name can have: ' '"},
      {"tovra01/sdk", "Host name tovra01/sdk has a character no host name can have: '/'"},
  };
  for (const auto& row : invalid) {
    try {
      ParseHostAddress(row.given);
      ADD_FAILURE() << "accepted " << row.given;
    } catch (const KoraError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

TEST(HostVisitTest, ErrorFragmentEscapesNameAndFailure) {
  EXPECT_EQ(RenderHostError("<h1>", "a & \"b\""),
            "<div class=\"alert alert-danger\">\nProblem connecting to host &lt;h1&gt;: a &amp; "
            "&quot;b&quot;<p>See console output for more details.</p>\n</div>");
}

TEST(HostVisitTest, VersionsSortAsTextNewestFirstAndStable) {
  test::TrustTestCertificate trust;
  TestHost a(test::hostFixture("legacy-65", "8.0.1"));
  TestHost b(test::hostFixture("legacy-65", "10.0.0"));
  TestHost c(test::hostFixture("legacy-65", "6.7.0"));
  TestHost d(test::hostFixture("legacy-65", "8.0.1"));
  auto order = SortHostByVersion({a.name(), b.name(), c.name(), d.name(), a.name()});
  EXPECT_EQ(order, (std::vector<std::string>{a.name(), d.name(), a.name(), c.name(), b.name()}));
  EXPECT_EQ(a.calls(),
            (std::vector<std::string>{"RetrieveProperty:content", "RetrieveProperty:content"}));
  // Each host's TLS session, not its connection, is kept for its visit, which resumes it.
  EXPECT_EQ(a.host().connectionsAccepted(), 2u);
  RunArguments args;
  args.password = "demo";
  RenderedHost visit = ProcessHost(b.name(), args, Judging{});
  EXPECT_FALSE(visit.result.error) << *visit.result.error;
  EXPECT_EQ(b.host().connectionsAccepted(), 2u);
  EXPECT_EQ(b.host().fullHandshakes(), 1u);
  CloseAllConnections();
}

TEST(HostVisitTest, AsManyHostsAreAskedAtOnceAsAreVisitedAtOnce) {
  // Each host holds its version query back until every host's has arrived (or ten seconds
  // passed): asked fewer at a time, the first ones wait in vain.
  constexpr std::size_t kHosts = 12;
  struct Barrier {
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t waiting = 0;
    std::size_t metAll = 0;
  } barrier;
  test::TrustTestCertificate trust;
  std::vector<std::unique_ptr<TestHost>> hosts;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kHosts; ++i) {
    hosts.push_back(std::make_unique<TestHost>(test::hostFixture("legacy-65")));
    names.push_back(hosts.back()->name());
    hosts.back()->host().http().set_pre_routing_handler(
        [&barrier](const httplib::Request&, httplib::Response&) {
          std::unique_lock lock(barrier.mutex);
          if (++barrier.waiting == kHosts) barrier.arrived.notify_all();
          if (barrier.arrived.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return barrier.waiting >= kHosts; }))
            ++barrier.metAll;
          return httplib::Server::HandlerResponse::Unhandled;
        });
  }
  EXPECT_EQ(SortHostByVersion(names, std::nullopt, {}, kHosts).size(), kHosts);
  EXPECT_EQ(barrier.metAll, kHosts);
  CloseAllConnections();
}

TEST(HostVisitTest, TheFirstHostToFailInTheGivenOrderEndsTheOrdering) {
  test::TrustTestCertificate trust;
  TestHost a(test::hostFixture("legacy-65", "8.0.1"));
  // Ports that were free a moment ago: nothing answers there.
  auto deadHost = [] {
    test::LoopbackServer gone([](httplib::Server&) {});
    return fmt::format("127.0.0.1:{}", gone.port());
  };
  const std::string first = deadHost(), second = deadHost();
  // The hosts are asked at once, so the later one may fail sooner; the earlier one is named.
  for (int run = 0; run < 3; ++run) {
    try {
      SortHostByVersion({a.name(), first, a.name(), second, a.name()});
      ADD_FAILURE() << "no failure";
    } catch (const KoraError& e) {
      EXPECT_EQ(e.what(), "Something wrong with host: " + first);
    }
  }
}

TEST(HostVisitTest, AFailedVisitIsLoggedAndRenderedAsTheHostsError) {
  TestHost host(test::hostFixture("legacy-65"));
  RunArguments args;
  args.password = "demo";
  {
    test::LogCapture log;
    RenderedHost rendered = ProcessHost(host.name(), args, Judging{});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"The server SSL certificate might be self-signed, expired, "
                                        "untrusted, unverifiable, etc...",
                                        "Please use the --noSSLVerify option to override."}));
    EXPECT_NE(rendered.fragment.find("SSL certificate problem: self-signed certificate"),
              std::string::npos);
    // The overview shows the same failure.
    EXPECT_NE(rendered.result.error.value_or("").find("SSL certificate problem"),
              std::string::npos);
    EXPECT_FALSE(rendered.result.checked());
  }
  test::TrustTestCertificate trust;
  args.password = "wrong";
  test::LogCapture log;
  ProcessHost(host.name(), args, Judging{});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "ProcessHost Exception: Cannot complete login due to an incorrect user name or "
                "password.",
                fmt::format("Connect to Remote Host {} Error. Please check host connection",
                            host.name())}));
}

}  // namespace
}  // namespace kora
