#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Clock.h"

namespace kora {

/// Call count, elapsed and CPU time of one function as the thread profiler reports it.
struct ThreadExecStat {
  std::int64_t calls = 0;
  std::string elapsed;  ///< seconds, "%.2f"
  std::string cpu;      ///< seconds, "%.2f"
};

/// Process-wide profiler of calls and thread CPU time per function. While it is enabled, every
/// ThreadExecScope that the system's functions open counts as one call of its function.
class ThreadExecProfiler {
 public:
  /// Starts counting from now; does nothing when already enabled.
  static void enableProfiler();
  /// Stops counting, logs the totals first when asked (and there is anything worth showing),
  /// then forgets them.
  static void disableProfiler(bool printLog = false);
  /// Functions with at least 1 s of elapsed and 1 s of CPU time, most CPU time first.
  static std::vector<std::pair<std::string, ThreadExecStat>> getProfileStats();
  static bool enabled();
  /// The clock that timings are read from (tests); null puts the real one back.
  static void setClock(std::shared_ptr<Clock> clock);
};

/// Opened at the top of a function the thread profiler should see; free when it is disabled.
/// The function key is "function:module". Nested calls of the same function count once.
class ThreadExecScope {
 public:
  ThreadExecScope(const char* function, const char* module);
  ~ThreadExecScope();
  ThreadExecScope(const ThreadExecScope&) = delete;
  ThreadExecScope& operator=(const ThreadExecScope&) = delete;

 private:
  const char* function_;
  const char* module_;
  std::uint64_t generation_ = 0;  ///< the enabling in which the entry was seen; 0 when unseen
  bool counted_ = false;          ///< the outermost open call of its function on this thread
  double start_ = 0.0;
  double cpuStart_ = 0.0;
};

}  // namespace kora

/// Counts the enclosing function as one call of "function:module" for the thread profiler.
#define KORA_THREAD_EXEC_SCOPE(module) \
  const ::kora::ThreadExecScope koraThreadExecScope_(__func__, module)
