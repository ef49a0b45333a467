#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kora {

class Clock;

/// The parts of the health service the updater reaches; the console program has none of them.
class KoraHclUpdaterServices {
 public:
  virtual ~KoraHclUpdaterServices() = default;
  /// Managed object ids of the clusters the service tracks (the keys of `hciSkippedMap` of the
  /// event monitor of "kora-cluster-health-system"); throws when that object is not ready.
  virtual std::vector<std::string> trackedClusters() = 0;
  /// The cloud health network check's verdict on the central server ("green" when it can reach
  /// the outside); throws when the check cannot run.
  virtual std::string networkStatus() = 0;
  /// Downloads and installs the list when the feed has a new one; throws on failure.
  virtual void updateHclDb() = 0;
};

/// Outside the service: the health object is never ready and the network check cannot run;
/// downloads go to the list store with the stored proxy.
class StandaloneHclUpdaterServices : public KoraHclUpdaterServices {
 public:
  /// Downloads from `url` (the list's default address when absent).
  explicit StandaloneHclUpdaterServices(std::optional<std::string> url = std::nullopt)
      : url_(std::move(url)) {}
  std::vector<std::string> trackedClusters() override;
  std::string networkStatus() override;
  void updateHclDb() override;

 private:
  std::optional<std::string> url_;
};

/// Keeps the service's compatibility list current: downloads it once at start, then wakes every
/// minute on its own thread and downloads again when the configured interval has passed.
class KoraHclAutoUpdater {
 public:
  static constexpr int _DEFAULT_DAEMON_INTERVAL_IN_MIN = 1;
  /// The loops of every updater go on while this is true.
  static std::atomic<bool> _AutoUpdateEnabled;

  /// `clock` null: rounds are timed by the machine and stop() cuts a wait short. A clock given
  /// (tests) is asked to sleep instead.
  explicit KoraHclAutoUpdater(std::shared_ptr<KoraHclUpdaterServices> services =
                                  std::make_shared<StandaloneHclUpdaterServices>(),
                              std::shared_ptr<Clock> clock = nullptr);
  /// Stops the loop as stop() does.
  ~KoraHclAutoUpdater();
  KoraHclAutoUpdater(const KoraHclAutoUpdater&) = delete;
  KoraHclAutoUpdater& operator=(const KoraHclAutoUpdater&) = delete;

  /// "enableInternetAccess" of section "General" through the boolean rule.
  static bool GetInternetAccessStatus();

  /// Starts KoraHclUpdateMain on a thread named "HclAutoUpdater".
  void startKoraHclUpdater();
  /// The loop; returns once _AutoUpdateEnabled is false or stop() was called.
  void KoraHclUpdateMain();
  /// Ends this updater's loop: a waiting thread is woken and joined, while one inside a download
  /// (or another call out of the process) is left to end on its own once that call returns, so
  /// that stopping, and the process's exit, never wait for the network.
  void stop();

  /// "green", "yellow" or "set_skipped" (see the health test autoHclUpdateTestId).
  std::string hclUpdateHealth() const;
  const std::string autoHclUpdateTestId = "autohclupdate";
  /// The interval in force, in minutes.
  int hclInterval() const;
  /// Rounds left before the next download.
  int countdown() const;

 private:
  /// What the loop works on; shared with its thread, which may outlive the updater.
  struct Loop;

  std::shared_ptr<Loop> loop_;
  std::mutex threadMutex_;
  std::thread thread_;
};

}  // namespace kora
