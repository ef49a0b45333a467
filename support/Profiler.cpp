/*
 * Times named steps through scope objects and turns the measurements into log lines. A scope takes
 * memory figures and a clock reading when it starts, and on ending builds a result that is either
 * logged at once or handed to its profiler, which updates the process-wide statistics and queues
 * it until log() writes and clears the queue. Memory figures come from the kernel tree and are
 * gathered only where IsInVisor() holds and a scheduler group id is known. The profiler's queue is
 * guarded by its own mutex, which is held while the statistics are updated.
 */
#include "support/Profiler.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <boost/json.hpp>

#include "support/Errors.h"
#include "support/Log.h"
#include "support/Quib.h"
#include "support/StringUtil.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace {

spdlog::level::level_enum levelOf(ProfilerLogLevel loglevel) {
  return loglevel == ProfilerLogLevel::debug ? spdlog::level::debug : spdlog::level::info;
}

std::mutex osNameMutex;
std::function<std::string()> osNameSource;

std::string unameSysname() {
  utsname names{};
  if (uname(&names) != 0) {
    throw KoraError("uname failed");
  }
  return names.sysname;
}

std::mutex gidMutex;
std::optional<std::int64_t> perfsvcGid;

}  // namespace

Profiler::Profiler(ProfilerLogLevel loglevel, spdlog::logger* logger, std::shared_ptr<Clock> clock)
    : loglevel_(loglevel), logger_(logger), clock_(std::move(clock)) {}

// The fallback is looked up on each call, not stored at construction.
spdlog::logger& Profiler::logger() const { return logger_ ? *logger_ : kora::logger(); }

ProfilerInstance Profiler::run(std::string name, RunOptions options) {
  // The scope is built directly in the caller's variable, as it cannot be copied. It keeps a
  // reference to this profiler, which must therefore outlive it.
  return ProfilerInstance(*this, std::move(name), std::move(options));
}

void Profiler::reset() { log(); }

void Profiler::addProfileResult(const std::string& name, ProfileResult result) {
  std::lock_guard lock(lock_);
  ProfilerStats::updateStats(name, result);
  // positions_ maps a name to its index in times_, and emplace leaves an existing entry alone. For
  // the names a, b, a the indexes are 0, 1 and 0 again, so the third result joins the first in
  // times_[0].
  auto [position, added] = positions_.emplace(name, times_.size());
  if (added) {
    times_.emplace_back(name, std::vector<ProfileResult>{});
  }
  times_[position->second].second.push_back(std::move(result));
}

void Profiler::log(bool sort) {
  std::lock_guard lock(lock_);
  if (times_.empty()) {
    return;
  }
  auto& sink = logger();
  sink.log(levelOf(loglevel_), "Profiler: ");
  if (sort) {
    // Sorting moves entries away from the indexes held in positions_, so both containers are
    // emptied together below, under the same lock.
    std::stable_sort(times_.begin(), times_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (const auto& [name, timeSet] : times_) {
    logProfile(timeSet, name, loglevel_, &sink);
  }
  times_.clear();
  positions_.clear();
}

std::vector<std::pair<std::string, std::vector<ProfileResult>>> Profiler::times() const {
  std::lock_guard lock(lock_);
  return times_;
}

ProfilerInstance::ProfilerInstance(Profiler& profiler, std::string name, RunOptions options)
    : profiler_(profiler), name_(std::move(name)), options_(std::move(options)) {
  enter();
}

ProfilerInstance::~ProfilerInstance() { exit(); }

void ProfilerInstance::enter() {
  if (start_) {
    throw KoraError(fmt::format("Profiler scope '{}' is already running", name_));
  }
  // Memory is read before the clock starts, and in exit() after it stops, so the time spent on
  // these lookups is not counted as part of the step.
  startMem_ = getUwMem(getPerfSvcGid());
  start_ = profiler_.clock().monotonic();
  if (options_.enableThreadExecProfile) {
    ThreadExecProfiler::enableProfiler();
  }
}

void ProfilerInstance::exit() noexcept {
  // An explicit exit() has already cleared start_, so the destructor's later call records nothing
  // twice.
  if (!start_) {
    return;
  }
  try {
    const double elapsed = profiler_.clock().monotonic() - *start_;
    endMem_ = getUwMem(getPerfSvcGid());
    ProfileResult result{elapsed, options_.auxTag, startMem_, endMem_};
    if (options_.logInTime) {
      // A result logged here skips addProfileResult(), so it enters neither the pending block nor
      // the process-wide statistics.
      logProfile({result}, name_, profiler_.loglevel(), &profiler_.logger());
    } else {
      profiler_.addProfileResult(name_, std::move(result));
    }
    if (options_.enableThreadExecProfile) {
      // The comparison is strict: with a threshold of 2.0, a run of 2.5 seconds passes true and
      // one of exactly 2.0 passes false.
      ThreadExecProfiler::disableProfiler(elapsed > options_.threadExecLogThreshold);
    }
  } catch (...) {
    // Logging can throw as well, and an exception leaving this noexcept function would end the
    // process.
    try {
      logWithTrace(profiler_.logger(), spdlog::level::err, "Error in writting profile log");
    } catch (...) {
    }
  }
  // Done outside the try block so that the scope counts as ended even after a failure and enter()
  // can be called again.
  start_.reset();
}

std::optional<std::int64_t> ProfilerInstance::getPerfSvcGid() {
  if (!IsInVisor()) {
    return std::nullopt;
  }
  std::lock_guard lock(gidMutex);
  // Only a successful lookup is kept; after a failure the value stays empty and the next call asks
  // again. The lock spans the lookup, so threads arriving together do not repeat it.
  if (!perfsvcGid) {
    try {
      perfsvcGid = quib()
                       ->get("/sched/groupPathNameToID", {"host", "tal", "hnvisor", "koraperfsvc"})
                       .to_number<std::int64_t>();
    } catch (...) {
      logWithTrace(kora::logger(), spdlog::level::err, "Unable to get sched group ID");
    }
  }
  return perfsvcGid;
}

void logProfile(const std::vector<ProfileResult>& timeSet, const std::string& name,
                ProfilerLogLevel loglevel, spdlog::logger* logger) {
  std::vector<std::string> items;
  for (const auto& result : timeSet) {
    items.push_back(result.auxTag ? fmt::format("{:.2f}s:{}", result.elapsed, *result.auxTag)
                                  : fmt::format("{:.2f}s", result.elapsed));
  }
  if (IsInVisor()) {
    auto summary = getUwMemSummary(timeSet);
    items.insert(items.end(), summary.begin(), summary.end());
  }
  auto& sink = logger ? *logger : kora::logger();
  sink.log(levelOf(loglevel), "  {}: {}", name, fmt::join(items, ", "));
}

std::optional<MemStats> getUwMem(std::optional<std::int64_t> schedGroupId) {
  if (!IsInVisor() || !schedGroupId) {
    return std::nullopt;
  }
  try {
    const auto node = quib()->get(fmt::format("/sched/groups/{}/stats/memoryStats", *schedGroupId));
    MemStats figures;
    // A missing or non-integer figure throws, so the caller gets the complete set or nothing, not
    // a partial map.
    for (const char* key : TOVRA_MEM_STATS) {
      figures[key] = node.at(key).to_number<std::int64_t>();
    }
    return figures;
  } catch (...) {
    logWithTrace(kora::logger(), spdlog::level::err, "Unable to get Tovra mem");
    return std::nullopt;
  }
}

std::vector<std::string> getUwMemSummary(const std::vector<ProfileResult>& timeSet) {
  MemStats startSum;
  MemStats endSum;
  auto add = [](MemStats& sum, const std::optional<MemStats>& figures) {
    if (figures) {
      for (const auto& [key, value] : *figures) {
        sum[key] += value;
      }
    }
  };
  for (const auto& result : timeSet) {
    add(startSum, result.startMem);
    add(endSum, result.endMem);
  }
  // The minimum of 1 avoids a division by zero for an empty list.
  const auto count = std::max<std::int64_t>(1, static_cast<std::int64_t>(timeSet.size()));
  std::vector<std::string> summary;
  for (const char* key : TOVRA_MEM_STATS) {
    // Integer division drops the fraction. Two runs with starts 100 and 200 and ends 160 and 240
    // average 150 and 200, giving "200KB (+50KB)".
    const std::int64_t start = startSum[key] / count;
    const std::int64_t end = endSum[key] / count;
    summary.push_back(fmt::format("{}: {}KB ({:+d}KB)", key, end, end - start));
  }
  return summary;
}

bool IsInVisor() {
  try {
    std::function<std::string()> source;
    {
      std::lock_guard lock(osNameMutex);
      // The source is copied under the lock but called after its release, so it may itself call
      // setOsNameSource() without deadlock. Its answer is not cached, so a replacement takes
      // effect on the next call.
      source = osNameSource;
    }
    if (source) return toLowerAscii(source()) == "hnkernel";
    // The kernel does not change under a running process; profiled calls ask many times a host.
    static const bool inVisor = toLowerAscii(unameSysname()) == "hnkernel";
    return inVisor;
  } catch (...) {
    return false;
  }
}

void setOsNameSource(std::function<std::string()> source) {
  std::lock_guard lock(osNameMutex);
  osNameSource = std::move(source);
}

}  // namespace kora
