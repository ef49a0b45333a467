#include "hcl/KoraHclAutoUpdater.h"

#include <pthread.h>

#include <chrono>
#include <climits>

#include "hcl/KoraHclUtil.h"
#include "support/Clock.h"
#include "support/Errors.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

constexpr double kRoundSeconds = 60.0 * KoraHclAutoUpdater::_DEFAULT_DAEMON_INTERVAL_IN_MIN;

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

}  // namespace

std::atomic<bool> KoraHclAutoUpdater::_AutoUpdateEnabled{true};

std::vector<std::string> StandaloneHclUpdaterServices::trackedClusters() {
  throw KoraError("The cluster health object exists only inside the health service");
}

std::string StandaloneHclUpdaterServices::networkStatus() {
  throw KoraError("The network check exists only inside the health service");
}

void StandaloneHclUpdaterServices::updateHclDb() {
  KoraHclUtil::updateHclDbFromUrl(url_, false, getKoraProxyConfig());
}

KoraHclAutoUpdater::KoraHclAutoUpdater(std::shared_ptr<KoraHclUpdaterServices> services,
                                       std::shared_ptr<Clock> clock)
    : services_(std::move(services)), clock_(std::move(clock)), hclInterval_(defaultInterval()) {}

KoraHclAutoUpdater::~KoraHclAutoUpdater() { stop(); }

bool KoraHclAutoUpdater::GetInternetAccessStatus() {
  auto value = KoraHealthConfig::getKoraHealthConfig("General", "enableInternetAccess");
  return !value || _getBooleanFromString(*value);
}

void KoraHclAutoUpdater::startKoraHclUpdater() {
  logger().info("Start KORA HCL Update Daemon Thread...");
  std::lock_guard guard(mutex_);
  if (thread_.joinable()) return;
  stopRequested_ = false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "HclAutoUpdater");
    KoraHclUpdateMain();
  });
}

void KoraHclAutoUpdater::stop() {
  std::thread thread;
  {
    std::lock_guard guard(mutex_);
    stopRequested_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

std::string KoraHclAutoUpdater::hclUpdateHealth() const {
  std::lock_guard guard(mutex_);
  return hclUpdateHealth_;
}

void KoraHclAutoUpdater::setHealth(std::string value) {
  std::lock_guard guard(mutex_);
  hclUpdateHealth_ = std::move(value);
}

bool KoraHclAutoUpdater::running() const {
  std::lock_guard guard(mutex_);
  return !stopRequested_ && _AutoUpdateEnabled.load();
}

bool KoraHclAutoUpdater::pause(double seconds) {
  if (clock_) {
    clock_->sleep(seconds);
  } else {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopRequested_; });
  }
  return running();
}

void KoraHclAutoUpdater::firstUpdate() {
  try {
    KoraHclUtil::recordHeldUpdateTime();
    if (GetInternetAccessStatus()) services_->updateHclDb();
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Failed to do the first time update of HCL DB");
  }
}

void KoraHclAutoUpdater::round() {
  std::vector<std::string> clusters;
  try {
    clusters = services_->trackedClusters();
  } catch (const std::exception&) {
    logger().error("Skip HCL auto update as Kora health MO is not yet initialized");
    pause(kRoundSeconds);
    return;
  }
  try {
    if (GetInternetAccessStatus() && !clusters.empty()) {
      auto value = KoraHealthConfig::getKoraHealthConfig("General", "hclUpdateInterval");
      if (!value) throw KoraError("The HCL update interval has no value");
      const std::int64_t configured = configValueInt(*value);
      if (configured != hclInterval_ && configured > 0 && configured <= INT_MAX) {
        const int minutes = static_cast<int>(configured);
        countdown_ = minutes / _DEFAULT_DAEMON_INTERVAL_IN_MIN - 1;
        hclInterval_ = minutes;
        logger().info("Update HCL interval to {}", minutes);
      }
      if (countdown_ <= 0) {
        countdown_ = hclInterval_ / _DEFAULT_DAEMON_INTERVAL_IN_MIN;
        services_->updateHclDb();
        setHealth("green");
      } else {
        --countdown_;
      }
    }
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Failed to update KORA HCL");
    try {
      setHealth(services_->networkStatus() == "green" ? "yellow" : "set_skipped");
    } catch (const std::exception&) {
      logWithTrace(logger(), spdlog::level::err, "Failed to check network status");
      setHealth("set_skipped");
    }
  }
  pause(kRoundSeconds);
}

void KoraHclAutoUpdater::KoraHclUpdateMain() {
  countdown_ = hclInterval_ / _DEFAULT_DAEMON_INTERVAL_IN_MIN;
  firstUpdate();
  while (running()) round();
}

}  // namespace kora
