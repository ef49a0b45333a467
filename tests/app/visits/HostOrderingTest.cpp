#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/report/HostReport.h"
#include "app/visits/HostOrdering.h"
#include "app/visits/HostVisit.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using test::TestHost;

TEST(HostOrderingTest, VersionsSortAsTextNewestFirstAndStable) {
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

TEST(HostOrderingTest, AsManyHostsAreAskedAtOnceAsAreVisitedAtOnce) {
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

TEST(HostOrderingTest, TheFirstHostToFailInTheGivenOrderEndsTheOrdering) {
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

}  // namespace
}  // namespace kora
