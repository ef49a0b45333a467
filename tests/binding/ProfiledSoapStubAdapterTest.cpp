/*
 * Checks an adapter that wraps a connection, forwards method calls and property reads to it, logs
 * each with its duration and can take over the connection's retry budget. ScriptedStub plays
 * queued failures in order, LogCapture collects the lines, and the fake clock shared with the
 * profiler records the waits between attempts. The adapter's third constructor argument decides
 * who retries: true leaves the count with the stub, false moves it to the adapter and sets the
 * stub's to zero.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "binding/BindingErrors.h"
#include "binding/ProfiledSoapStubAdapter.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeStub.h"
#include "fakes/LogCapture.h"

namespace kora {
namespace {

using test::FakeClock;
using test::LogCapture;
using ::testing::ElementsAre;

/// A connection whose calls fail as scripted (a null entry answers normally) and that keeps a
/// retry budget of its own.
class ScriptedStub : public test::FakeStub, public RetryingStub {
 public:
  explicit ScriptedStub(std::string host, int retries = 0, double delay = 0)
      : FakeStub(std::move(host), "tal.version.version7"), retries_(retries), delay_(delay) {
    // Both hooks draw from the one queue, so a scripted failure hits whichever kind of call comes
    // next. They capture this, so a copy of the stub would still answer from the original.
    onInvoke = [this](const ManagedObjectRef&, std::string_view, const WireValue::Fields&) {
      return answer();
    };
    onAccessor = [this](const ManagedObjectRef&, std::string_view) { return answer(); };
  }

  int retryCount() const override { return retries_; }
  // The adapter calls this with zero when it takes the budget over, which the tests see through
  // retryCount().
  void setRetryCount(int count) override { retries_ = count; }
  double retryDelay() const override { return delay_; }

  void failWith(int times, std::function<void()> fail) {
    for (int i = 0; i < times; ++i) failures.push_back(fail);
  }

  // Public so that a test can drop failures left over from an earlier call.
  std::deque<std::function<void()>> failures;

 private:
  WireValue answer() {
    if (!failures.empty()) {
      // The entry is moved out and removed before it runs. As it normally throws, removing it
      // afterwards would never happen and the same failure would repeat for ever.
      auto fail = std::move(failures.front());
      failures.pop_front();
      if (fail) fail();
    }
    return WireValue::string("ok");
  }

  int retries_;
  double delay_;
};

const ManagedObjectRef kHost{"HostSystem", "ha-host"};
const auto kDropped = [] { throw TransportError("connection reset by peer"); };

class ProfiledSoapStubAdapterTest : public ::testing::Test {
 protected:
  // Must stay declared before the profiler: members are initialised in declaration order, and the
  // profiler's initialiser copies this pointer.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  LogCapture log;
  std::shared_ptr<Profiler> profiler =
      std::make_shared<Profiler>(ProfilerLogLevel::info, nullptr, clock);
};

TEST_F(ProfiledSoapStubAdapterTest, HostTagIsTheNameBeforeThePort) {
  struct Row {
    const char* what;  // what the row catches
    std::string host;
    std::optional<std::string> tag;
  };
  const Row rows[] = {
      {"name and port", "store1:443", "store1"},
      {"localhost is not worth tagging", "localhost:443", std::nullopt},
      {"no host at all", "", std::nullopt},
      {"only the last colon separates the port", "[fe80::1]:8443", "[fe80::1]"},
  };
  for (const auto& row : rows) {
    ProfiledSoapStubAdapter adapter(std::make_shared<ScriptedStub>(row.host), profiler);
    // For [fe80::1]:8443 the cut at the last colon leaves [fe80::1]; a cut at the first would
    // leave [fe80.
    EXPECT_EQ(adapter.hostTag(), row.tag) << row.what;
    // The tag is only for logging; host() still returns the name together with its port.
    EXPECT_EQ(adapter.host(), row.host) << row.what;
  }
}

TEST_F(ProfiledSoapStubAdapterTest, EveryCallIsLoggedAsItEndsWithItsObjects) {
  auto stub = std::make_shared<ScriptedStub>("store1:443");
  ProfiledSoapStubAdapter adapter(stub, profiler);
  clock->advance(0);
  EXPECT_EQ(adapter.InvokeMethod(kHost, "QueryModules", {}).asString(), "ok");

  auto objectSpec = [](const std::string& id) {
    return WireValue::object("ObjectSpec", {{"obj", WireValue::reference({"HostSystem", id})}});
  };
  // Builds one filter whose objectSet holds an ObjectSpec for each id, the nesting from which the
  // adapter has to collect ids for its log line.
  auto filter = [&](std::vector<std::string> ids) {
    WireValue set = WireValue::array("ArrayOfObjectSpec");
    for (const auto& id : ids) set.append(objectSpec(id));
    return WireValue::object("PropertyFilterSpec", {{"objectSet", set}});
  };
  WireValue specSet = WireValue::array("ArrayOfPropertyFilterSpec");
  specSet.append(filter({"host-1", "host-2"}));
  // host-2 is in both filters but is expected once in the log, as host-1,host-2,host-3: duplicates
  // are dropped and first appearance sets the order.
  specSet.append(filter({"host-2", "host-3"}));
  adapter.InvokeMethod({"PropertyCollector", "ha-property-collector"}, "RetrieveContents",
                       {{"specSet", specSet}});
  adapter.InvokeAccessor(kHost, "summary.hardware.memorySize");

  EXPECT_THAT(log.texts(),
              ElementsAre("  invoke-method:ha-host:QueryModules: 0.00s:store1",
                          "  invoke-method:ha-property-collector:RetrieveContents(host-1,host-2,"
                          "host-3): 0.00s:store1",
                          "  invoke-accessor:ha-host:summary.hardware.memorySize: 0.00s:store1"));
  // The calls were written to the log as they ended, and none is left collected in the profiler.
  EXPECT_TRUE(profiler->times().empty());
  EXPECT_EQ(adapter.version(), "tal.version.version7");
  EXPECT_EQ(adapter.cookie(), "session=1");
}

TEST_F(ProfiledSoapStubAdapterTest, RetryingOnTimeoutLeavesRetriesToTheStub) {
  auto stub = std::make_shared<ScriptedStub>("store1:443", 3, 2.0);
  ProfiledSoapStubAdapter adapter(stub, profiler, true);
  // Two failures are queued but one is used: the adapter makes a single attempt and passes the
  // error on, and this stub does not act on its own count.
  stub->failWith(2, kDropped);
  EXPECT_THROW(adapter.InvokeMethod(kHost, "QueryModules", {}), TransportError);
  EXPECT_EQ(stub->calls, 1);
  EXPECT_EQ(stub->retryCount(), 3);
  EXPECT_EQ(adapter.retryCount(), 0);
}

TEST_F(ProfiledSoapStubAdapterTest, TakenOverBudgetIsSharedByAllCallsAndNeverRestored) {
  auto stub = std::make_shared<ScriptedStub>("store1:443", 3, 2.0);
  ProfiledSoapStubAdapter adapter(stub, profiler, false);
  // The move happens in the constructor, before any call. Were the stub to keep its 3, both layers
  // would retry and the attempts would multiply.
  EXPECT_EQ(stub->retryCount(), 0);
  EXPECT_EQ(adapter.retryCount(), 3);

  stub->failWith(2, kDropped);
  EXPECT_EQ(adapter.InvokeMethod(kHost, "First", {}).asString(), "ok");  // two retries used
  stub->failWith(3, kDropped);
  EXPECT_THROW(adapter.InvokeMethod(kHost, "Second", {}), TransportError);  // one left
  // First took three attempts (two dropped, one answered) and Second two (one dropped, its only
  // retry dropped as well), which makes 5.
  EXPECT_EQ(stub->calls, 5);
  // One wait of the stub's delay comes before each of the three retries, and none after the
  // attempt that gives up.
  EXPECT_THAT(clock->sleeps, ElementsAre(2.0, 2.0, 2.0));
  EXPECT_EQ(adapter.retryCount(), 0);
  // Second used two of its three failures, so one is still queued and would otherwise add to
  // Third's script.
  stub->failures.clear();
  stub->failWith(1, kDropped);
  EXPECT_THROW(adapter.InvokeMethod(kHost, "Third", {}), TransportError);
  // With the budget spent, Third gets a single attempt, the sixth call. The success of First gave
  // nothing back.
  EXPECT_EQ(stub->calls, 6);
}

TEST_F(ProfiledSoapStubAdapterTest, TimeOutAndNonTransferFailuresAreNeverRetried) {
  auto stub = std::make_shared<ScriptedStub>("store1:443", 3, 2.0);
  ProfiledSoapStubAdapter adapter(stub, profiler, false);
  stub->failWith(1, [] { throw TimeoutError("Operation timed out after 120000 milliseconds"); });
  EXPECT_THROW(adapter.InvokeMethod(kHost, "QueryModules", {}), TimeoutError);
  stub->failWith(1, [] { throw SoapFault("InvalidLogin", "Cannot complete login"); });
  EXPECT_THROW(adapter.InvokeMethod(kHost, "Login", {}), SoapFault);
  // One attempt for each of the two calls, although three retries were available; neither the
  // time-out nor the fault touches the budget or causes a wait.
  EXPECT_EQ(stub->calls, 2);
  EXPECT_EQ(adapter.retryCount(), 3);
  EXPECT_TRUE(clock->sleeps.empty());
  // The time-out line comes first in the log and names the host by its tag, without the port.
  EXPECT_EQ(log.texts().at(0), "Timed out for host store1 in invoke-method:ha-host:QueryModules");
}

TEST_F(ProfiledSoapStubAdapterTest, FailedPropertyReadIsLoggedAndPassedOn) {
  auto stub = std::make_shared<ScriptedStub>("localhost:443", 3, 2.0);
  ProfiledSoapStubAdapter adapter(stub, profiler, false);
  stub->failWith(1, kDropped);
  EXPECT_THROW(adapter.InvokeAccessor(kHost, "hardware.systemInfo"), TransportError);
  // The budget of 3 does not apply to property reads: one dropped connection is enough to fail the
  // read.
  EXPECT_EQ(stub->calls, 1);
  // The timing line is written even though the read threw, after the failure line. It ends without
  // a host because localhost has no tag.
  EXPECT_THAT(log.texts(), ElementsAre("InvokeAccessor failed\nconnection reset by peer",
                                       "  invoke-accessor:ha-host:hardware.systemInfo: 0.00s"));
}

}  // namespace
}  // namespace kora
