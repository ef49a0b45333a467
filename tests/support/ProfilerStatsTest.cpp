#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "support/Profiler.h"
#include "support/ProfilerStats.h"

namespace kora {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class ProfilerStatsTelemetryTest : public ::testing::Test {
 protected:
  // Clearing on both sides keeps records from passing between tests in either direction.
  void SetUp() override { TelemetryProfilerStats::clearStats(); }
  void TearDown() override { TelemetryProfilerStats::clearStats(); }

  // The map is sorted by id, so tests can compare the result with a list in fixed order.
  static std::vector<std::string> idsOf(const std::map<std::string, TelemetryRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& [id, record] : records) {
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(ProfilerStatsTelemetryTest, EachConsumerReceivesARecordOnce) {
  TelemetryProfilerStats::updateStats("op1", 20, 10, boost::json::object(), "d1");
  TelemetryProfilerStats::updateStats("op2", 40, 30, boost::json::object(), "d2");

  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("health", 30.0)), ElementsAre("op1"));
  EXPECT_THAT(TelemetryProfilerStats::getStats("health", 30.0), IsEmpty());
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("health")), ElementsAre("op2"));
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("stats")), ElementsAre("op1", "op2"));

  const auto all = TelemetryProfilerStats::getStats();
  EXPECT_THAT(all.at("op1").calledBy, ElementsAre("health", "stats"));
  EXPECT_EQ(all.at("op2").datapath, "d2");

  TelemetryProfilerStats::updateStats("op1", 25, 10, boost::json::object(), "d1b");
  EXPECT_THAT(TelemetryProfilerStats::getStats().at("op1").calledBy, ElementsAre("health", "stats"))
      << "updating the figures keeps the consumers";
}

TEST_F(ProfilerStatsTelemetryTest, ClearingBeforeATimeKeepsLaterRecords) {
  TelemetryProfilerStats::updateStats("early", 20, 10, nullptr, nullptr);
  TelemetryProfilerStats::updateStats("late", 40, 30, nullptr, nullptr);
  TelemetryProfilerStats::clearStats(40.0);
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats()), ElementsAre("late"));
}

TEST_F(ProfilerStatsTelemetryTest, MaintenanceModeCompletionRecordsTheDecommissionState) {
  struct Directory : ClusterDirectory {
    std::optional<boost::json::value> entry;
    std::optional<boost::json::value> LatestNodeDecommissionState() override { return entry; }
  } directory;
  test::LogCapture log;

  EMMCompleteCallback("emm-none", 5000, directory);
  EXPECT_THAT(TelemetryProfilerStats::getStats(), IsEmpty());

  directory.entry = boost::json::parse(R"({"state": "decommissioned"})");
  EMMCompleteCallback("emm-1", 1'700'000'000'000.0, directory);
  const auto records = TelemetryProfilerStats::getStats();
  ASSERT_THAT(records, ElementsAre(Pair("emm-1", _)));
  const auto& record = records.at("emm-1");
  EXPECT_DOUBLE_EQ(record.starttime, 1'700'000'000.0);
  EXPECT_GE(record.endtime, record.starttime);
  EXPECT_EQ(record.datapath, *directory.entry);
  EXPECT_EQ(record.controlpath, boost::json::object());
  EXPECT_THAT(log.texts(), ElementsAre("Enter maintenance mode workflow is completed.",
                                       "Enter maintenance mode workflow is completed."));
}

TEST(ProfilerStatsTest, KeepsTheFiveSlowestRunsAndRunningFigures) {
  const std::string name = "ProfilerStatsTest.worst";
  for (double x : {3.0, 1.0, 4.0, 1.0, 5.0}) {
    ProfilerStats::updateStats(name, {.elapsed = x});
  }
  struct Row {
    const char* what;  // what the row catches
    double next;
    std::vector<double> worst;
  };
  const Row rows[] = {
      {"a faster run leaves the list alone", 0.5, {3, 1, 4, 1, 5}},
      {"an equal run does not replace the smallest", 1.0, {3, 1, 4, 1, 5}},
      {"a slower run replaces the first smallest", 2.0, {3, 2, 4, 1, 5}},
  };
  for (const auto& row : rows) {
    ProfilerStats::updateStats(name, {.elapsed = row.next});
    EXPECT_EQ(ProfilerStats::getStats().at(name).worstNruns, row.worst) << row.what;
  }
  const auto stats = ProfilerStats::getStats().at(name);
  EXPECT_EQ(stats.count, 8);
  EXPECT_DOUBLE_EQ(stats.min, 0.5);
  EXPECT_DOUBLE_EQ(stats.max, 5.0);
  EXPECT_DOUBLE_EQ(stats.avg, 17.5 / 8);
}

TEST(ProfilerStatsTest, ProfilerFeedsTheProcessWideStatistics) {
  auto clock = std::make_shared<test::FakeClock>();
  test::LogCapture log;
  Profiler profiler(ProfilerLogLevel::info, nullptr, clock);
  {
    auto scope = profiler.run("ProfilerStatsTest.fed");
    clock->advance(0.5);
  }
  EXPECT_EQ(ProfilerStats::getStats().at("ProfilerStatsTest.fed").count, 1);
}

}  // namespace
}  // namespace kora
