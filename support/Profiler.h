#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/Clock.h"
#include "support/ProfilerStats.h"

namespace kora {

/// Level at which a profiler writes its lines.
enum class ProfilerLogLevel { info, debug };

/// How one timing scope behaves.
struct RunOptions {
  std::optional<std::string> auxTag = std::nullopt;  ///< shown after the time, as in 0.52s:host1
  bool logInTime = false;                            ///< log the result as soon as the scope ends
  bool enableThreadExecProfile = false;
  double threadExecLogThreshold = 0;  ///< seconds above which the thread profile is logged
};

class ProfilerInstance;

/// Measures how long named steps take and logs the times as one block: a "Profiler: " line
/// and one line per name. May be shared by threads.
class Profiler {
 public:
  /// A null logger means the program's log.
  explicit Profiler(ProfilerLogLevel loglevel = ProfilerLogLevel::info,
                    spdlog::logger* logger = nullptr,
                    std::shared_ptr<Clock> clock = Clock::system());

  /// Starts timing the named step; the time is recorded when the scope ends, also when the
  /// timed code fails.
  [[nodiscard]] ProfilerInstance run(std::string name, RunOptions options = {});

  /// Logs the pending results (if any), which also clears them.
  void reset();
  /// Updates the process-wide statistics for the name and keeps the result for the next log.
  void addProfileResult(const std::string& name, ProfileResult result);
  /// Writes the pending results, names sorted when asked, else in the order first seen, and
  /// clears them. Writes nothing when there are none.
  void log(bool sort = true);

  /// The pending results per name, in the order the names were first seen.
  std::vector<std::pair<std::string, std::vector<ProfileResult>>> times() const;

  ProfilerLogLevel loglevel() const { return loglevel_; }
  spdlog::logger& logger() const;
  Clock& clock() const { return *clock_; }

 private:
  ProfilerLogLevel loglevel_;
  spdlog::logger* logger_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::vector<ProfileResult>>> times_;
  std::unordered_map<std::string, std::size_t> positions_;
};

/// One timing scope: running from construction (or enter) to destruction (or exit), and able
/// to run again once it has ended.
class ProfilerInstance {
 public:
  ProfilerInstance(Profiler& profiler, std::string name, RunOptions options = {});
  ~ProfilerInstance();
  ProfilerInstance(const ProfilerInstance&) = delete;
  ProfilerInstance& operator=(const ProfilerInstance&) = delete;

  /// Starts the clock; throws KoraError when the scope is already running.
  void enter();
  /// Records the result; a failure of the bookkeeping is logged and dropped.
  void exit() noexcept;
  bool running() const { return start_.has_value(); }

  /// The service's scheduler group id, looked up once; nothing off the host or on failure.
  static std::optional<std::int64_t> getPerfSvcGid();

 private:
  Profiler& profiler_;
  std::string name_;
  RunOptions options_;
  std::optional<double> start_;
  std::optional<MemStats> startMem_;
  std::optional<MemStats> endMem_;
};

/// Writes one line "  name: 0.12s, 0.03s:tag" for the results (plus memory figures on the host).
void logProfile(const std::vector<ProfileResult>& timeSet, const std::string& name,
                ProfilerLogLevel loglevel = ProfilerLogLevel::info,
                spdlog::logger* logger = nullptr);

/// Memory figures of the scheduler group; nothing off the host, without a group id or when
/// they cannot be read (that failure is logged).
std::optional<MemStats> getUwMem(std::optional<std::int64_t> schedGroupId);

/// "key: <average end>KB (<average end - average start>KB)" for every memory figure.
std::vector<std::string> getUwMemSummary(const std::vector<ProfileResult>& timeSet);

/// True when this process runs on a Tovra host (its kernel is "hnkernel"); false on any error.
bool IsInVisor();

/// Replaces where IsInVisor reads the operating system's name from (tests); null puts the
/// real source back.
void setOsNameSource(std::function<std::string()> source);

}  // namespace kora
