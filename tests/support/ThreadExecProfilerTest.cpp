/*
 * Drives the per-thread call profiler with a fake clock, so that times are exact and no test has
 * to wait. Scopes opened by the tests, or by ManagedObject::invoke, measure the clock's advance
 * while profiling is enabled, and the results are read back as statistics or as a captured log
 * line. The profiler's state is static and shared by the tests, so each one must leave it
 * disabled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding/ManagedObject.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeStub.h"
#include "fakes/LogCapture.h"
#include "support/Profiler.h"
#include "support/ThreadExecProfiler.h"

namespace kora {
namespace {

using test::FakeClock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ThreadExecProfilerTest : public ::testing::Test {
 protected:
  // The process-wide statistics cache announces itself in the log when first used.
  static void SetUpTestSuite() { ProfilerStats::getStats(); }
  void SetUp() override { ThreadExecProfiler::setClock(clock); }
  void TearDown() override {
    ThreadExecProfiler::disableProfiler();
    ThreadExecProfiler::setClock(nullptr);
  }

  /// A call of `function` lasting `seconds` with `cpu` seconds of CPU time.
  void call(const char* function, double seconds, double cpu) {
    // Opened before the clock moves and closed on return, so the scope measures exactly the given
    // amounts.
    ThreadExecScope scope(function, "Module");
    clock->advance(seconds);
    clock->advanceCpu(cpu);
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Created anew for each test, after the suite's setup has run, so the cache's announcement does
  // not end up in the expected texts.
  test::LogCapture log;
};

TEST_F(ThreadExecProfilerTest, CountsOutermostCallsAndKeepsOnlyHeavyOnes) {
  call("Cold", 5, 5);  // before enabling: not seen
  ThreadExecProfiler::enableProfiler();
  {
    ThreadExecScope outer("Recursive", "Module");
    // The inner second still counts towards the outer call: 1 + 1 = 2.00 elapsed, with one call
    // recorded.
    call("Recursive", 1, 1);  // nested: counted with the outer call only
    clock->advance(1);
    clock->advanceCpu(1);
  }
  call("Busy", 3, 2.5);
  call("Busy", 1, 1);
  call("Waiting", 5, 0.5);  // little CPU: left out
  call("Quick", 0.5, 0.5);
  const auto stats = ThreadExecProfiler::getProfileStats();
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].first, "Busy:Module");
  EXPECT_EQ(stats[0].second.calls, 2);
  // The two calls add up: 3 + 1 = 4.00 elapsed and 2.5 + 1 = 3.50 of CPU time.
  EXPECT_EQ(stats[0].second.elapsed, "4.00");
  EXPECT_EQ(stats[0].second.cpu, "3.50");
  EXPECT_EQ(stats[1].first, "Recursive:Module");
  EXPECT_EQ(stats[1].second.calls, 1);
  EXPECT_EQ(stats[1].second.elapsed, "2.00");

  ThreadExecProfiler::disableProfiler(true);
  // The period runs from enabling and includes the calls left out of the list: 2 + 3 + 1 + 5 + 0.5
  // = 11.5, shown as 11s. The 5 seconds of "Cold" came earlier and do not count.
  EXPECT_THAT(log.texts(), ElementsAre("API Profile(calls,execT,cpuT) in 11s: [('Busy:Module', "
                                       "[2, '4.00', '3.50']), ('Recursive:Module', [1, '2.00', "
                                       "'2.00'])]"));
  // Disabling with the log also empties the statistics.
  EXPECT_THAT(ThreadExecProfiler::getProfileStats(), IsEmpty());
}

TEST_F(ThreadExecProfilerTest, CallOpenBeforeEnablingCountsFromTheStart) {
  clock->advanceCpu(4);
  {
    ThreadExecScope early("Early", "Module");
    clock->advance(10);
    ThreadExecProfiler::enableProfiler();
    clock->advance(2);
  }
  const auto stats = ThreadExecProfiler::getProfileStats();
  ASSERT_EQ(stats.size(), 1u);
  // Only the 2 seconds after enabling count; the 10 before it are lost to the measurement.
  EXPECT_EQ(stats[0].second.elapsed, "2.00");
  EXPECT_EQ(stats[0].second.cpu, "4.00");  // the thread's whole CPU time
}

TEST_F(ThreadExecProfilerTest, ProfilerScopeTurnsItOnAndLogsAboveItsThreshold) {
  Profiler profiler(ProfilerLogLevel::info, nullptr, clock);
  // The call lasts 2 seconds, so a threshold of 5 logs nothing and a threshold of 1 logs it. The
  // logged count of 1 shows that the first round's call was not carried over.
  for (double threshold : {5.0, 1.0}) {
    auto scope = profiler.run(
        "step", {.enableThreadExecProfile = true, .threadExecLogThreshold = threshold});
    EXPECT_TRUE(ThreadExecProfiler::enabled());
    call("Busy", 2, 2);
  }
  EXPECT_FALSE(ThreadExecProfiler::enabled());
  EXPECT_THAT(log.texts(), ElementsAre("API Profile(calls,execT,cpuT) in 2s: [('Busy:Module', "
                                       "[1, '2.00', '2.00'])]"));
}

TEST_F(ThreadExecProfilerTest, TheProgramsOwnOperationsAreCounted) {
  auto stub = std::make_shared<test::FakeStub>();
  // Moves the clock while the invocation is in progress, so the time falls inside the scope that
  // invoke opens itself.
  stub->onInvoke = [this](const ManagedObjectRef&, std::string_view, const WireValue::Fields&) {
    clock->advance(2);
    clock->advanceCpu(1.5);
    return WireValue();
  };
  ManagedObject host(stub, {"HostSystem", "ha-host"});
  host.invoke("QueryModules");  // disabled: not counted
  ThreadExecProfiler::enableProfiler();
  host.invoke("QueryModules");
  const auto stats = ThreadExecProfiler::getProfileStats();
  ASSERT_EQ(stats.size(), 1u);
  // The key names the invoking method and its class, not the operation "QueryModules".
  EXPECT_EQ(stats[0].first, "invoke:ManagedObject");
  EXPECT_EQ(stats[0].second.calls, 1);
  EXPECT_EQ(stats[0].second.elapsed, "2.00");
  EXPECT_EQ(stats[0].second.cpu, "1.50");
}

}  // namespace
}  // namespace kora
