#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>

#include <stdexcept>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeQuib.h"
#include "fakes/LogCapture.h"
#include "support/Errors.h"
#include "support/Profiler.h"
#include "support/ThreadExecProfiler.h"

namespace kora {
namespace {

using test::FakeClock;
using test::FakeQuib;
using test::LogCapture;
using test::ScopedQuib;
using ::testing::ElementsAre;

class ProfilerTest : public ::testing::Test {
 protected:
  // The process-wide statistics cache announces itself in the log when first used.
  static void SetUpTestSuite() { ProfilerStats::getStats(); }

  // The clock has to be declared before the profiler, whose initializer uses it.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  LogCapture log;
  Profiler profiler{ProfilerLogLevel::info, nullptr, clock};

  // The scope ends when this function returns, so the clock step becomes the recorded time.
  void time(const std::string& name, double seconds, RunOptions options = {}) {
    auto scope = profiler.run(name, std::move(options));
    clock->advance(seconds);
  }
};

TEST_F(ProfilerTest, UnusedProfilerLogsNothing) {
  profiler.log();
  profiler.reset();
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(ProfilerTest, LogsOneLinePerNameSortedAndThenForgetsThem) {
  time("b.step", 0.5);
  time("a.step", 0.123);
  time("b.step", 0.25, {.auxTag = "host1"});
  profiler.log();
  // Runs of one name share a line in the order they happened, rounded to two decimals (0.123
  // becomes 0.12), and a tag follows the run it belongs to.
  EXPECT_THAT(log.texts(),
              ElementsAre("Profiler: ", "  a.step: 0.12s", "  b.step: 0.50s, 0.25s:host1"));
  log.clear();
  // Once log() has written the times, a reset must not write them again.
  profiler.reset();
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(ProfilerTest, UnsortedLogKeepsTheOrderNamesWereFirstSeenAndDebugLevelApplies) {
  Profiler quiet(ProfilerLogLevel::debug, nullptr, clock);
  {
    // Locals are destroyed in reverse order, so "a" ends first and is the first name the profiler
    // records.
    auto second = quiet.run("z");
    auto first = quiet.run("a");
  }
  quiet.log(false);
  const auto lines = log.records();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "  a: 0.00s");  // "a" ended first
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, spdlog::level::debug) << line.text;
  }
}

TEST_F(ProfilerTest, FailureOfTheTimedCodeIsRecordedAndContinues) {
  EXPECT_THROW(
      {
        auto scope = profiler.run("GetCorePathListFromQuib");
        clock->advance(0.75);
        throw std::runtime_error("remote call failed");
      },
      std::runtime_error);
  // The scope's destructor ran while the exception was passing through, so the time up to the
  // throw is kept.
  const auto times = profiler.times();
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].first, "GetCorePathListFromQuib");
  EXPECT_DOUBLE_EQ(times[0].second.at(0).elapsed, 0.75);
}

TEST_F(ProfilerTest, LogInTimeWritesAtOnceInsteadOfKeeping) {
  time("invoke-method:ha-host:Login", 0.52, {.auxTag = "store1", .logInTime = true});
  // A line written at once has the same form as in the full log but no "Profiler: " heading.
  EXPECT_THAT(log.texts(), ElementsAre("  invoke-method:ha-host:Login: 0.52s:store1"));
  EXPECT_TRUE(profiler.times().empty());
}

TEST_F(ProfilerTest, RunningScopeCannotBeEnteredAgainButCanRunAgainAfterwards) {
  auto scope = profiler.run("step");
  // The scope is already running when run() returns it, so enter() is valid only after an exit().
  test::expectThrowMessage<KoraError>([&] { scope.enter(); },
                                      "Profiler scope 'step' is already running");
  clock->advance(1);
  scope.exit();
  scope.enter();
  clock->advance(2);
  scope.exit();
  profiler.log();
  EXPECT_THAT(log.texts(), ElementsAre("Profiler: ", "  step: 1.00s, 2.00s"));
}

TEST_F(ProfilerTest, FailingBookkeepingIsLoggedAndSwallowed) {
  // Breaks on the indented result lines and keeps the others, so the error report about the
  // failure can still be captured.
  struct Throwing : spdlog::sinks::sink {
    void log(const spdlog::details::log_msg& msg) override {
      if (msg.payload.size() > 2 && msg.payload[0] == ' ') {
        throw std::runtime_error("sink broke");
      }
      seen.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    std::vector<std::string> seen;
  };
  auto sink = std::make_shared<Throwing>();
  spdlog::logger broken("broken", sink);
  // spdlog catches what a sink throws and passes it to this handler. Throwing again from here is
  // what lets the failure reach the profiler.
  broken.set_error_handler([](const std::string&) { throw std::runtime_error("sink broke"); });
  Profiler fragile(ProfilerLogLevel::info, &broken, clock);
  // The line is written as the scope is destroyed. An exception that escaped from the destructor
  // would end the process, so it has to be swallowed inside.
  EXPECT_NO_THROW({ auto scope = fragile.run("step", {.logInTime = true}); });
  ASSERT_EQ(sink->seen.size(), 1u);
  EXPECT_EQ(sink->seen[0].rfind("Error in writting profile log\n", 0), 0u) << sink->seen[0];
}

TEST(ProfilerMemoryTest, SummaryAveragesStartAndEndFigures) {
  // Gives all the tracked memory keys the same value, so a single sum explains each line of the
  // summary.
  auto figures = [](std::int64_t base) {
    MemStats mem;
    for (const char* key : TOVRA_MEM_STATS) {
      mem[key] = base;
    }
    return mem;
  };
  const std::vector<ProfileResult> timeSet = {
      {.elapsed = 1, .startMem = figures(100), .endMem = figures(151)},
      {.elapsed = 1, .startMem = std::nullopt, .endMem = std::nullopt},  // adds nothing
  };
  // The first number comes from the end figures and the one in brackets is the change. The run
  // without figures still counts in the division: 151 / 2 gives 75 and (151 - 100) / 2 gives 25,
  // both cut to whole numbers.
  EXPECT_THAT(getUwMemSummary(timeSet),
              ElementsAre("consumed: 75KB (+25KB)", "consumedPeak: 75KB (+25KB)",
                          "effectiveMin: 75KB (+25KB)", "effectiveMinPeak: 75KB (+25KB)",
                          "requestedMinPeak: 75KB (+25KB)"));
  // A falling figure shows its minus sign: the end is 0 and the change is 0 - 9.
  EXPECT_THAT(getUwMemSummary({{.elapsed = 1, .startMem = figures(9), .endMem = figures(0)}}),
              ::testing::Contains("consumed: 0KB (-9KB)"));
}

// Replaces the reported OS name for the length of a block and removes the replacement at the end.
// The default name counts as being on the host; a test for elsewhere passes another one.
class OnHost {
 public:
  explicit OnHost(std::string osName = "HnKernel") {
    // The name is copied into the callback, which outlives the constructor's parameter.
    setOsNameSource([osName] { return osName; });
  }
  ~OnHost() { setOsNameSource(nullptr); }
};

TEST(ProfilerMemoryTest, OnTheHostScopesReadTheServiceGroupsFigures) {
  OnHost host;
  // The group's id is found by its path name first, and that id, 7, then selects the memory
  // figures. "other" is an extra figure that must not be picked up.
  auto tree = FakeQuib::fromJson(R"({
    "sched": {"groupPathNameToID": {"host": {"tal": {"hnvisor": {"koraperfsvc": 7}}}},
              "groups": {"7": {"stats": {"memoryStats": {
                "consumed": 10, "consumedPeak": 20, "effectiveMin": 30,
                "effectiveMinPeak": 40, "requestedMinPeak": 50, "other": 1}}}}}})");
  ScopedQuib installed(tree);
  EXPECT_TRUE(IsInVisor());
  EXPECT_EQ(ProfilerInstance::getPerfSvcGid(), 7);

  LogCapture log;
  Profiler profiler(ProfilerLogLevel::info, nullptr, std::make_shared<FakeClock>());
  { auto scope = profiler.run("step"); }
  const auto result = profiler.times().at(0).second.at(0);
  ASSERT_TRUE(result.startMem.has_value());
  EXPECT_EQ(result.startMem->at("requestedMinPeak"), 50);
  EXPECT_FALSE(result.startMem->contains("other"));
  profiler.log();
  // The tree does not change between the start and the end of the scope, so each change is +0KB.
  EXPECT_THAT(log.texts(),
              ::testing::Contains("  step: 0.00s, consumed: 10KB (+0KB), consumedPeak: "
                                  "20KB (+0KB), effectiveMin: 30KB (+0KB), "
                                  "effectiveMinPeak: 40KB (+0KB), requestedMinPeak: "
                                  "50KB (+0KB)"));

  // A failed read gives no figures and a log line instead of an exception.
  EXPECT_EQ(getUwMem(8), std::nullopt);  // unreadable group
  EXPECT_EQ(log.texts().back().rfind("Unable to get Tovra mem\n", 0), 0u);
}

TEST(ProfilerMemoryTest, OffTheHostThereAreNoFiguresAndNoReads) {
  OnHost elsewhere("Linux");
  auto tree = FakeQuib::fromJson("{}");
  ScopedQuib installed(tree);
  EXPECT_FALSE(IsInVisor());
  EXPECT_EQ(ProfilerInstance::getPerfSvcGid(), std::nullopt);
  EXPECT_EQ(getUwMem(7), std::nullopt);
  // The empty results alone would not prove much, since a failed read gives the same answer. The
  // recorded reads show that the tree was not even asked.
  EXPECT_TRUE(tree->reads.empty());
}

}  // namespace
}  // namespace kora
