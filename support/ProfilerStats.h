#pragma once

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kora {

/// Names of the memory figures of the service's scheduler group, in the order they are shown.
inline constexpr std::array<const char*, 5> TOVRA_MEM_STATS = {
    "consumed", "consumedPeak", "effectiveMin", "effectiveMinPeak", "requestedMinPeak"};

/// Memory figures in kilobytes by TOVRA_MEM_STATS name.
using MemStats = std::map<std::string, std::int64_t>;

/// One measured run of a named step.
struct ProfileResult {
  double elapsed = 0.0;
  std::optional<std::string> auxTag = std::nullopt;
  std::optional<MemStats> startMem = std::nullopt;
  std::optional<MemStats> endMem = std::nullopt;
};

/// How many of the slowest runs a name's statistics keep.
inline constexpr std::size_t WORST_RUNS = 5;

/// Running statistics of one step name.
struct ProfilerStatsRecord {
  double min = std::numeric_limits<double>::infinity();
  double max = 0.0;
  double avg = 0.0;
  std::int64_t count = 0;
  std::vector<double> worstNruns;
};

/// Process-wide statistics of every step name any profiler has timed, kept in a cache of the
/// 10000 names most recently updated.
class ProfilerStats {
 public:
  /// Folds the result's elapsed time into the name's statistics.
  static void updateStats(const std::string& name, const ProfileResult& result);
  static std::map<std::string, ProfilerStatsRecord> getStats();
  static void clearStats();
};

/// Telemetry of one operation; "calledBy" names the consumers that have read it.
struct TelemetryRecord {
  boost::json::value controlpath;
  boost::json::value datapath;
  double starttime = 0.0;
  double endtime = 0.0;
  std::vector<std::string> calledBy;
};

/// Process-wide telemetry records by operation id, kept in a cache of the 2500 most recent.
class TelemetryProfilerStats {
 public:
  /// Sets the operation's four figures, creating its record when it has none.
  static void updateStats(const std::string& opID, double endTime, double startTime,
                          boost::json::value ctrlpath, boost::json::value datapath);
  /// Records that ended before timeBefore (all when absent). A consumer that names itself is
  /// given each record once: records it already received are skipped and the rest are marked.
  static std::map<std::string, TelemetryRecord> getStats(
      const std::optional<std::string>& calledBy = std::nullopt,
      std::optional<double> timeBefore = std::nullopt);
  /// Drops every record, or those that ended before timeBefore.
  static void clearStats(std::optional<double> timeBefore = std::nullopt);
};

/// The host's cluster directory service, where maintenance-mode workflows leave their state.
class ClusterDirectory {
 public:
  virtual ~ClusterDirectory() = default;
  /// Content of this host's latest node decommission-state entry, or nothing when it has none.
  virtual std::optional<boost::json::value> LatestNodeDecommissionState() = 0;
};

/// Called on the host when entering maintenance mode has completed: records the operation's
/// telemetry from the host's decommission state. startTime is in milliseconds since 1970.
void EMMCompleteCallback(const std::string& opID, double startTime, ClusterDirectory& directory);

}  // namespace kora
