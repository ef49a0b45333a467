/*
 * Checks a process-wide store of timing records keyed by operation id. A named consumer is handed
 * a record once, and the record remembers who has taken it; a call without a name returns all
 * records and marks nothing. The maintenance mode callback is tested on top of this store, with a
 * stub directory supplying the decommission state it records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/LogCapture.h"
#include "support/ProfilerStats.h"

namespace kora {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class TelemetryTest : public ::testing::Test {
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

TEST_F(TelemetryTest, EachConsumerReceivesARecordOnce) {
  TelemetryProfilerStats::updateStats("op1", 20, 10, boost::json::object(), "d1");
  TelemetryProfilerStats::updateStats("op2", 40, 30, boost::json::object(), "d2");

  // The limit of 30 lets op1 (20 and 10) through and holds back op2 (40 and 30). op2 stays
  // unclaimed, so the later call without a limit still delivers it.
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("health", 30.0)), ElementsAre("op1"));
  EXPECT_THAT(TelemetryProfilerStats::getStats("health", 30.0), IsEmpty());
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("health")), ElementsAre("op2"));
  // Claims are kept per consumer, so what "health" took is still new to "stats".
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats("stats")), ElementsAre("op1", "op2"));

  const auto all = TelemetryProfilerStats::getStats();
  EXPECT_THAT(all.at("op1").calledBy, ElementsAre("health", "stats"));
  EXPECT_EQ(all.at("op2").datapath, "d2");

  TelemetryProfilerStats::updateStats("op1", 25, 10, boost::json::object(), "d1b");
  EXPECT_THAT(TelemetryProfilerStats::getStats().at("op1").calledBy, ElementsAre("health", "stats"))
      << "updating the figures keeps the consumers";
}

TEST_F(TelemetryTest, ClearingBeforeATimeKeepsLaterRecords) {
  TelemetryProfilerStats::updateStats("early", 20, 10, nullptr, nullptr);
  TelemetryProfilerStats::updateStats("late", 40, 30, nullptr, nullptr);
  // The limit is compared with the first figure and is exclusive: "late" stays at exactly 40,
  // although its second figure, 30, is below the limit.
  TelemetryProfilerStats::clearStats(40.0);
  EXPECT_THAT(idsOf(TelemetryProfilerStats::getStats()), ElementsAre("late"));
}

TEST_F(TelemetryTest, MaintenanceModeCompletionRecordsTheDecommissionState) {
  // Stands in for the cluster directory and answers with whatever the test puts into entry, at
  // first nothing.
  struct Directory : ClusterDirectory {
    std::optional<boost::json::value> entry;
    std::optional<boost::json::value> LatestNodeDecommissionState() override { return entry; }
  } directory;
  test::LogCapture log;

  // Without a state no record is made, though the completion is still logged.
  EMMCompleteCallback("emm-none", 5000, directory);
  EXPECT_THAT(TelemetryProfilerStats::getStats(), IsEmpty());

  directory.entry = boost::json::parse(R"({"state": "decommissioned"})");
  EMMCompleteCallback("emm-1", 1'700'000'000'000.0, directory);
  const auto records = TelemetryProfilerStats::getStats();
  ASSERT_THAT(records, ElementsAre(Pair("emm-1", _)));
  const auto& record = records.at("emm-1");
  // The start is passed in milliseconds and stored in seconds. The end is not set by the test, so
  // it can only be checked against the start.
  EXPECT_DOUBLE_EQ(record.starttime, 1'700'000'000.0);
  EXPECT_GE(record.endtime, record.starttime);
  EXPECT_EQ(record.datapath, *directory.entry);
  EXPECT_EQ(record.controlpath, boost::json::object());
  EXPECT_THAT(log.texts(), ElementsAre("Enter maintenance mode workflow is completed.",
                                       "Enter maintenance mode workflow is completed."));
}

}  // namespace
}  // namespace kora
