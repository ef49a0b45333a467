/*
 * Keeps two process-wide caches: running timing statistics by step name and telemetry records by
 * operation id. Each has a mutex that makes an update's read, change and write one step. Timing
 * records are written back to the cache after a change, while telemetry records are changed
 * through shared pointers and copied out to readers.
 */
#include "support/ProfilerStats.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "support/Clock.h"
#include "support/Log.h"
#include "support/ObjectCache.h"

namespace kora {

namespace {

auto& statsCache() {
  static ObjectCache<std::string, ProfilerStatsRecord> cache("ProfilerStatsCache", 10000);
  return cache;
}

// Records are shared so that marking a consumer changes them in place without making them the
// most recently written entries of the cache.
auto& telemetryCache() {
  static ObjectCache<std::string, std::shared_ptr<TelemetryRecord>> cache(
      "TelemetryProfilerStatsCache", 2500);
  return cache;
}

std::mutex statsMutex;
std::mutex telemetryMutex;

}  // namespace

void ProfilerStats::updateStats(const std::string& name, const ProfileResult& result) {
  const double x = result.elapsed;
  // Two profilers timing the same name would otherwise lose one of the updates.
  std::lock_guard lock(statsMutex);
  // A new name starts with min at infinity and max at 0, so its first time replaces min without a
  // special case.
  auto stats = statsCache().get(name, ProfilerStatsRecord{});
  stats.min = std::min(stats.min, x);
  stats.max = std::max(stats.max, x);
  // The old average is weighted by its count, so count must be raised only afterwards. Times 2 and
  // 4 give (0*0+2)/1 = 2, then (2*1+4)/2 = 3.
  stats.avg =
      (stats.avg * static_cast<double>(stats.count) + x) / static_cast<double>(stats.count + 1);
  stats.count += 1;
  auto& worst = stats.worstNruns;
  // The list is unordered. Once it holds five times, a slower run replaces the smallest: 6 turns
  // {9, 3, 7, 5, 4} into {9, 6, 7, 5, 4}.
  if (worst.size() >= WORST_RUNS) {
    auto smallest = std::min_element(worst.begin(), worst.end());
    if (*smallest < x) {
      *smallest = x;
    }
  } else {
    worst.push_back(x);
  }
  statsCache().set(name, std::move(stats));
}

std::map<std::string, ProfilerStatsRecord> ProfilerStats::getStats() {
  auto items = statsCache().items();
  return {items.begin(), items.end()};
}

void ProfilerStats::clearStats() { statsCache().purge(); }

void TelemetryProfilerStats::updateStats(const std::string& opID, double endTime, double startTime,
                                         boost::json::value ctrlpath, boost::json::value datapath) {
  std::lock_guard lock(telemetryMutex);
  auto record = telemetryCache().get(opID);
  if (!record) {
    record = std::make_shared<TelemetryRecord>();
    telemetryCache().set(opID, *record);
  }
  // The cache holds the same pointer, so these writes reach the cached record. calledBy is kept,
  // so consumers already marked stay marked after an update.
  auto& r = **record;
  r.controlpath = std::move(ctrlpath);
  r.datapath = std::move(datapath);
  r.starttime = startTime;
  r.endtime = endTime;
}

std::map<std::string, TelemetryRecord> TelemetryProfilerStats::getStats(
    const std::optional<std::string>& calledBy, std::optional<double> timeBefore) {
  std::lock_guard lock(telemetryMutex);
  std::map<std::string, TelemetryRecord> out;
  for (auto& [opID, record] : telemetryCache().items()) {
    // A record ending exactly at timeBefore is left out. It is skipped before the marking below,
    // so the consumer can still receive it in a later call.
    if (timeBefore && !(record->endtime < *timeBefore)) {
      continue;
    }
    if (calledBy) {
      auto& consumers = record->calledBy;
      if (std::find(consumers.begin(), consumers.end(), *calledBy) != consumers.end()) {
        continue;
      }
      consumers.push_back(*calledBy);
    }
    // The copy is made after marking, so it already lists the calling consumer.
    out.emplace(opID, *record);
  }
  return out;
}

void TelemetryProfilerStats::clearStats(std::optional<double> timeBefore) {
  std::lock_guard lock(telemetryMutex);
  if (!timeBefore) {
    telemetryCache().purge();
    return;
  }
  for (const auto& [opID, record] : telemetryCache().items()) {
    // The same strict bound as in getStats(): records ending at or after timeBefore stay.
    if (record->endtime < *timeBefore) {
      telemetryCache().discard(opID);
    }
  }
}

void EMMCompleteCallback(const std::string& opID, double startTime, ClusterDirectory& directory) {
  logger().info("Enter maintenance mode workflow is completed.");
  // Without a decommission state no telemetry is recorded. Otherwise the state becomes the
  // datapath, the controlpath is an empty object, and the start time goes from milliseconds to
  // seconds, as 1500 to 1.5.
  if (auto state = directory.LatestNodeDecommissionState()) {
    TelemetryProfilerStats::updateStats(opID, Clock::system()->now(), startTime / 1000,
                                        boost::json::object(), std::move(*state));
  }
}

}  // namespace kora
