/*
 * Adds up calls, elapsed time and CPU time per function across threads. A scope's constructor
 * notes the current generation and, for an outermost call, the clock readings; its destructor
 * hands the times to addCall, which adds them to the shared totals. One mutex guards the totals,
 * the start time and the clock, while nesting depths are kept per thread and need no lock. Each
 * enabling gets a new generation number, which tells calls and depths of an earlier enabling from
 * current ones.
 */
#include "support/ThreadExecProfiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "support/Log.h"

namespace kora {

namespace {

struct Totals {
  std::int64_t calls = 0;
  double elapsed = 0.0;
  double cpu = 0.0;
};

struct Shared {
  std::mutex mutex;
  std::map<std::string, Totals> stats;  // p_stats
  double startTime = 0.0;               // p_start_time while enabled
  std::shared_ptr<Clock> clock = Clock::system();
  std::uint64_t lastGeneration = 0;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

// 0 while disabled; otherwise a number unique to the current enabling, so that a thread can
// tell nesting depths left over from an earlier enabling.
std::atomic<std::uint64_t> currentGeneration{0};

struct PerThread {
  std::uint64_t generation = 0;
  std::unordered_map<std::string, int> depth;

  int& depthOf(const std::string& key, std::uint64_t now) {
    // Depths of an earlier enabling are dropped when the thread first looks one up in a new
    // enabling, so switching the profiler never has to reach into other threads.
    if (generation != now) {
      depth.clear();
      generation = now;
    }
    return depth[key];
  }
};

thread_local PerThread perThread;

std::string keyOf(const char* function, const char* module) {
  return fmt::format("{}:{}", function, module);
}

// Returns a shared pointer of its own, so the clock stays alive for the caller even if setClock
// replaces it meanwhile.
std::shared_ptr<Clock> clockNow() {
  std::lock_guard lock(shared().mutex);
  return shared().clock;
}

void addCall(const std::string& key, std::uint64_t generation, double endTime, double startTime,
             double cpuUsed) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  // Checked under the mutex that disableProfiler also holds, so a call that ends just after
  // disabling, or in a later enabling, cannot get into totals it does not belong to.
  if (currentGeneration.load() != generation) {
    return;
  }
  auto& totals = s.stats[key];
  totals.calls += 1;
  totals.elapsed += endTime - startTime;
  totals.cpu += cpuUsed;
}

// The caller must already hold the mutex; it is not recursive, so this function must not lock it
// again.
std::vector<std::pair<std::string, ThreadExecStat>> profileStatsLocked() {
  std::vector<std::pair<std::string, Totals>> kept;
  for (const auto& [key, totals] : shared().stats) {
    // Both limits must be met: 5 s elapsed with 0.4 s of CPU time is left out.
    if (totals.elapsed >= 1.0 && totals.cpu >= 1.0) {
      kept.emplace_back(key, totals);
    }
  }
  // Functions with equal CPU time stay in key order, because the map hands them over sorted and
  // the sort is stable.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second.cpu > b.second.cpu; });
  std::vector<std::pair<std::string, ThreadExecStat>> out;
  for (const auto& [key, totals] : kept) {
    out.emplace_back(key, ThreadExecStat{totals.calls, fmt::format("{:.2f}", totals.elapsed),
                                         fmt::format("{:.2f}", totals.cpu)});
  }
  return out;
}

}  // namespace

void ThreadExecProfiler::enableProfiler() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (currentGeneration.load() != 0) {
    return;
  }
  s.startTime = s.clock->monotonic();
  // lastGeneration is never set back: enabling, disabling and enabling again gives 1 and then 2.
  currentGeneration = ++s.lastGeneration;
}

void ThreadExecProfiler::disableProfiler(bool printLog) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  const bool wasEnabled = currentGeneration.exchange(0) != 0;
  if (wasEnabled && printLog) {
    auto stats = profileStatsLocked();
    if (!stats.empty()) {
      std::string text = "[";
      for (const auto& [key, stat] : stats) {
        // A size of 1 means that only the opening bracket is there, so the first entry gets no
        // comma before it.
        text += fmt::format("{}('{}', [{}, '{}', '{}'])", text.size() > 1 ? ", " : "", key,
                            stat.calls, stat.elapsed, stat.cpu);
      }
      text += "]";
      logger().info("API Profile(calls,execT,cpuT) in {}s: {}",
                    static_cast<std::int64_t>(s.clock->monotonic() - s.startTime), text);
    }
  }
  s.stats.clear();
  s.startTime = 0.0;
}

std::vector<std::pair<std::string, ThreadExecStat>> ThreadExecProfiler::getProfileStats() {
  std::lock_guard lock(shared().mutex);
  return profileStatsLocked();
}

bool ThreadExecProfiler::enabled() { return currentGeneration.load() != 0; }

void ThreadExecProfiler::setClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(shared().mutex);
  shared().clock = clock ? std::move(clock) : Clock::system();
}

ThreadExecScope::ThreadExecScope(const char* function, const char* module)
    : function_(function), module_(module) {
  const auto generation = currentGeneration.load();
  if (generation == 0) {
    return;
  }
  generation_ = generation;
  // The depth goes up for inner calls too, since their destructors take it down again; only the
  // call that brings it to 1 reads the clock.
  if (++perThread.depthOf(keyOf(function_, module_), generation) == 1) {
    counted_ = true;
    const auto clock = clockNow();
    start_ = clock->monotonic();
    cpuStart_ = clock->threadCpuTime();
  }
}

ThreadExecScope::~ThreadExecScope() {
  const auto generation = currentGeneration.load();
  if (generation == 0) {
    return;
  }
  const auto key = keyOf(function_, module_);
  const auto clock = clockNow();
  if (generation_ == generation) {
    // The decrement stands first so that it also happens for inner calls, which then return and
    // leave the time to the outermost one.
    if (--perThread.depthOf(key, generation) > 0 || !counted_) {
      return;
    }
    addCall(key, generation, clock->monotonic(), start_, clock->threadCpuTime() - cpuStart_);
    return;
  }
  // The call began before the profiler was enabled, so no entry of this thread is open: it
  // counts from the moment of enabling, with the thread's whole CPU time.
  if (perThread.depthOf(key, generation) > 0) {
    return;
  }
  double startTime = 0.0;
  {
    // The lock must end with this block, because addCall takes the same mutex. If disabling zeroes
    // the start time in between, addCall's generation check drops the call.
    std::lock_guard lock(shared().mutex);
    startTime = shared().startTime;
  }
  addCall(key, generation, clock->monotonic(), startTime, clock->threadCpuTime());
}

}  // namespace kora
