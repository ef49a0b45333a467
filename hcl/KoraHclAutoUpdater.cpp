/*
 * Runs a loop that downloads the compatibility list once, then counts rounds of one minute down to
 * the next download and records a health colour. The loop's state lives in a shared Loop object,
 * so a detached thread can outlast the updater. Calls that may block on the network go through
 * outside(), which marks them so that stop() can tell a thread worth joining from one to leave
 * behind. A stop travels as a flag under the mutex, as a wake-up of the waiting loop, and as
 * LoopStopped thrown before the next outside call.
 */
#include "hcl/KoraHclAutoUpdater.h"

#include <pthread.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "hcl/KoraHclUtil.h"
#include "support/Clock.h"
#include "support/Errors.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

constexpr double kRoundSeconds = 60.0 * KoraHclAutoUpdater::_DEFAULT_DAEMON_INTERVAL_IN_MIN;

// The range is checked before narrowing to int: a missing value, zero, a negative number, one
// above INT_MAX or a failed read all give 60 minutes.
int defaultInterval() {
  try {
    if (auto value = getKoraHealthConfigDefaultValue("General", "hclUpdateInterval")) {
      const auto minutes = configValueInt(*value);
      if (minutes > 0 && minutes <= INT_MAX) return static_cast<int>(minutes);
    }
  } catch (const std::exception& e) {
    logger().error("Failed to read the default HCL update interval: {}", e.what());
  }
  return 60;
}

/// Thrown inside the loop when a call out of the process is due after stop() was asked for.
struct LoopStopped {};

}  // namespace

std::atomic<bool> KoraHclAutoUpdater::_AutoUpdateEnabled{true};

// With these services each round ends at this throw, so the loop's one download attempt is that of
// firstUpdate().
std::vector<std::string> StandaloneHclUpdaterServices::trackedClusters() {
  throw KoraError("The cluster health object exists only inside the health service");
}

std::string StandaloneHclUpdaterServices::networkStatus() {
  throw KoraError("The network check exists only inside the health service");
}

void StandaloneHclUpdaterServices::updateHclDb() {
  KoraHclUtil::updateHclDbFromUrl(url_, false, getKoraProxyConfig());
}

// The mutex guards the flags and hclUpdateHealth. The interval and countdown are atomics because
// the updater's getters read them without the lock.
struct KoraHclAutoUpdater::Loop {
  Loop(std::shared_ptr<KoraHclUpdaterServices> servicesIn, std::shared_ptr<Clock> clockIn)
      : services(std::move(servicesIn)),
        clock(std::move(clockIn)),
        hclInterval(defaultInterval()) {}

  void run();
  void firstUpdate();
  void round();
  void setHealth(std::string value);
  /// Waits `seconds`; false when the loop is to end.
  bool pause(double seconds);
  bool running() const;
  /// Runs a call that leaves the process (download, cluster object, network check) marked as
  /// such, so that stop() does not wait for it; none starts once a stop was asked for.
  template <typename Call>
  auto outside(Call call);

  std::shared_ptr<KoraHclUpdaterServices> services;
  std::shared_ptr<Clock> clock;
  std::atomic<int> hclInterval;
  std::atomic<int> countdown{0};

  mutable std::mutex mutex;
  // Wakes the loop's wait at a stop, and stop() when the loop calls out or ends.
  std::condition_variable changed;
  bool stopRequested = false;
  bool callingOut = false;
  bool ended = false;
  bool threadRunning = false;
  std::string hclUpdateHealth = "green";
};

// The stop check and the setting of callingOut share one lock, so a stop request either prevents
// the call or finds it marked. The notification lets a stop() that is already waiting give up on
// the thread.
template <typename Call>
auto KoraHclAutoUpdater::Loop::outside(Call call) {
  {
    std::lock_guard guard(mutex);
    // LoopStopped does not derive from std::exception, so the handlers in firstUpdate() and
    // round() let it through to run().
    if (stopRequested) throw LoopStopped();
    callingOut = true;
  }
  changed.notify_all();
  // The destructor clears the mark on a normal return and on an exception alike.
  struct Back {
    Loop& loop;
    ~Back() {
      {
        std::lock_guard guard(loop.mutex);
        loop.callingOut = false;
      }
      loop.changed.notify_all();
    }
  } back{*this};
  return call();
}

void KoraHclAutoUpdater::Loop::setHealth(std::string value) {
  std::lock_guard guard(mutex);
  hclUpdateHealth = std::move(value);
}

bool KoraHclAutoUpdater::Loop::running() const {
  std::lock_guard guard(mutex);
  return !stopRequested && _AutoUpdateEnabled.load();
}

// The predicate covers a stop requested before the wait began and spurious wake-ups. Clearing
// _AutoUpdateEnabled does not wake the wait; it is noticed once the time is up.
bool KoraHclAutoUpdater::Loop::pause(double seconds) {
  if (clock) {
    clock->sleep(seconds);
  } else {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopRequested; });
  }
  return running();
}

void KoraHclAutoUpdater::Loop::firstUpdate() {
  try {
    // Takes the held list's publication time first, so that the download below can be skipped when
    // the feed announces the same one.
    outside([] { KoraHclUtil::recordHeldUpdateTime(); });
    if (GetInternetAccessStatus()) outside([this] { services->updateHclDb(); });
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Failed to do the first time update of HCL DB");
  }
}

void KoraHclAutoUpdater::Loop::round() {
  std::vector<std::string> clusters;
  try {
    clusters = outside([this] { return services->trackedClusters(); });
  } catch (const std::exception&) {
    logger().error("Skip HCL auto update as Kora health MO is not yet initialized");
    pause(kRoundSeconds);
    return;
  }
  try {
    // Without internet access or tracked clusters the countdown stands still.
    if (GetInternetAccessStatus() && !clusters.empty()) {
      auto value = KoraHealthConfig::getKoraHealthConfig("General", "hclUpdateInterval");
      if (!value) throw KoraError("The HCL update interval has no value");
      const std::int64_t configured = configValueInt(*value);
      if (configured != hclInterval && configured > 0 && configured <= INT_MAX) {
        const int minutes = static_cast<int>(configured);
        // The current round counts as the first of the new interval: 5 minutes sets 4, the code
        // below makes it 3, and the download comes four rounds later.
        countdown = minutes / _DEFAULT_DAEMON_INTERVAL_IN_MIN - 1;
        hclInterval = minutes;
        logger().info("Update HCL interval to {}", minutes);
      }
      if (countdown <= 0) {
        // Reset before the download, so a failed one is tried again after a full interval and not
        // in the next round.
        countdown = hclInterval / _DEFAULT_DAEMON_INTERVAL_IN_MIN;
        outside([this] { services->updateHclDb(); });
        setHealth("green");
      } else {
        --countdown;
      }
    }
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Failed to update KORA HCL");
    try {
      const std::string status = outside([this] { return services->networkStatus(); });
      // Yellow means the network check passed although the update failed; a bad or failed check
      // gives set_skipped.
      setHealth(status == "green" ? "yellow" : "set_skipped");
    } catch (const std::exception&) {
      logWithTrace(logger(), spdlog::level::err, "Failed to check network status");
      setHealth("set_skipped");
    }
  }
  pause(kRoundSeconds);
}

void KoraHclAutoUpdater::Loop::run() {
  try {
    countdown = hclInterval / _DEFAULT_DAEMON_INTERVAL_IN_MIN;
    firstUpdate();
    while (running()) round();
  } catch (const LoopStopped&) {
  }
  {
    // Tells a waiting stop() that the loop has finished and the thread can be joined.
    std::lock_guard guard(mutex);
    ended = true;
  }
  changed.notify_all();
}

KoraHclAutoUpdater::KoraHclAutoUpdater(std::shared_ptr<KoraHclUpdaterServices> services,
                                       std::shared_ptr<Clock> clock)
    : loop_(std::make_shared<Loop>(std::move(services), std::move(clock))) {}

KoraHclAutoUpdater::~KoraHclAutoUpdater() { stop(); }

bool KoraHclAutoUpdater::GetInternetAccessStatus() {
  auto value = KoraHealthConfig::getKoraHealthConfig("General", "enableInternetAccess");
  // A missing setting counts as access allowed.
  return !value || _getBooleanFromString(*value);
}

void KoraHclAutoUpdater::startKoraHclUpdater() {
  logger().info("Start KORA HCL Update Daemon Thread...");
  std::lock_guard threadGuard(threadMutex_);
  if (thread_.joinable()) return;
  {
    std::lock_guard guard(loop_->mutex);
    // Cleared before the threadRunning test, so a loop left in an outside call sees no stop when
    // the call returns and continues.
    loop_->stopRequested = false;
    // A thread left inside a download by stop() carries on as the loop: one loop at a time.
    if (loop_->threadRunning) return;
    loop_->threadRunning = true;
    loop_->ended = false;
  }
  // The thread holds the loop's state itself, so it can finish a call after the updater is gone.
  thread_ = std::thread([loop = loop_] {
    pthread_setname_np(pthread_self(), "HclAutoUpdater");
    loop->run();
    std::lock_guard guard(loop->mutex);
    loop->threadRunning = false;
  });
}

// Runs on the caller's thread and leaves an earlier stop request in force; startKoraHclUpdater()
// is what clears it.
void KoraHclAutoUpdater::KoraHclUpdateMain() { loop_->run(); }

void KoraHclAutoUpdater::stop() {
  std::thread thread;
  {
    std::lock_guard threadGuard(threadMutex_);
    // Moving the handle out under the lock means that of several concurrent stop() calls just one
    // gets to join or detach the thread.
    thread = std::move(thread_);
  }
  Loop& loop = *loop_;
  {
    std::lock_guard guard(loop.mutex);
    loop.stopRequested = true;
  }
  loop.changed.notify_all();
  if (!thread.joinable()) return;
  bool ended = false;
  // A thread cannot join itself, so a stop() called from the loop's own thread goes on to detach.
  if (thread.get_id() != std::this_thread::get_id()) {
    std::unique_lock lock(loop.mutex);
    loop.changed.wait(lock, [&] { return loop.ended || loop.callingOut; });
    ended = loop.ended;
  }
  // The loop's mutex is already released here; the ending thread still needs it to clear
  // threadRunning, so joining under it would deadlock.
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

std::string KoraHclAutoUpdater::hclUpdateHealth() const {
  std::lock_guard guard(loop_->mutex);
  return loop_->hclUpdateHealth;
}

int KoraHclAutoUpdater::hclInterval() const { return loop_->hclInterval.load(); }

int KoraHclAutoUpdater::countdown() const { return loop_->countdown.load(); }

}  // namespace kora
