#pragma once

#include <spdlog/spdlog.h>

#include <boost/json/value.hpp>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/CommandRunner.h"
#include "support/Errors.h"

/// The health service's host-side helpers: running commands with a time-out and a resource
/// group, lock acquisition with a time-out, a thread group that can be awaited, and the
/// service's own version.
namespace kora::KoraHealthUtil {

/// A lock could not be acquired in time.
class TimeoutError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// How RunCmd runs a command. `close_fds` has no effect: the runner never hands the program
/// more than its three standard streams.
struct RunCmdOptions {
  bool close_fds = true;
  bool log_enable = true;
  std::optional<int> securityDom = std::nullopt;
  double timeout = 0;  ///< seconds; 0 waits for ever
  bool use_host_tmp = true;
  spdlog::logger* logger = nullptr;  ///< null: the program's log
};

/// The words of a command text: the runs of characters between blanks, tabs and line feeds.
std::vector<std::string> commandWords(std::string_view text);

/// The run option RunCmd puts after the program: "++group=host/tal/tmp" with the host's
/// temporary resource group, with ",securitydom=N" appended for a security domain; empty when
/// neither applies.
std::string runOption(bool useHostTmp, std::optional<int> securityDom);

/// Runs the argument sequence (program first) with the command facility and returns (output,
/// error, status). The run option is inserted into `cmd` itself as its second element. A command
/// that fails reports it through the status; throws KoraError when it cannot be started (and
/// always off the host).
CommandResult RunCmd(std::vector<std::string>& cmd, const RunCmdOptions& options = {});
/// The same for a command text, split at blanks into words; no run option is added.
CommandResult RunCmd(const std::string& cmd, const RunCmdOptions& options = {});

/// The parsed JSON output of "/bin/localcli --formatter=json" with `params`; the exit status
/// is not looked at. Throws KoraError off the host and when the output is no JSON.
boost::json::value RunLocalCli(const std::vector<std::string>& params, bool close_fds = true);

/// Tries to take `lock` up to timeout × 10 times, 0.1 seconds apart. False, or with
/// `raiseException` TimeoutError ("Can not acquire lock within %s seconds, please try it
/// again." unless `error_message` is given), when it never succeeds.
bool trylock(std::mutex& lock, double timeout = 10, bool raiseException = true,
             const std::optional<std::string>& error_message = std::nullopt);

/// Holds `lock` for its lifetime, taken with trylock; throws TimeoutError when it cannot.
class TryLockTimeout {
 public:
  explicit TryLockTimeout(std::mutex& lock, double timeout = 10,
                          const std::optional<std::string>& error_message = std::nullopt);
  ~TryLockTimeout();
  TryLockTimeout(const TryLockTimeout&) = delete;
  TryLockTimeout& operator=(const TryLockTimeout&) = delete;

 private:
  std::mutex& lock_;
};

/// A group of worker threads whose end can be awaited with a time-out. The end is signalled
/// once: after the count first drops to 0, later waits return at once.
class ThreadMonitorTimeout {
 public:
  /// One worker of the group, created but not started; joined when it goes away or when another
  /// worker is assigned over it.
  class MonitorThread {
   public:
    MonitorThread(std::function<void()> body, std::string name);
    ~MonitorThread();
    MonitorThread(MonitorThread&&) = default;
    MonitorThread& operator=(MonitorThread&& other);

    /// Runs the body on a new thread that carries the name, cut to the 15 bytes the system keeps.
    void start();
    void join();
    const std::string& name() const { return name_; }

   private:
    std::function<void()> body_;
    std::string name_;
    std::thread thread_;
  };

  /// Counts the worker at once and returns it unstarted; it runs `target` and, however that
  /// ends, counts itself out.
  MonitorThread spawnMonitorThread(std::function<void()> target = nullptr,
                                   std::string threadName = "");
  MonitorThread spawnMonitorThreadAndStart(std::function<void()> target = nullptr,
                                           std::string threadName = "");
  /// True when every worker has finished (or none was spawned) within `timeout` seconds.
  bool waitFinishTimeout(double timeout = 20);

  int threadNum() const;

 private:
  void finished();

  mutable std::mutex lock_;
  std::condition_variable eventSet_;
  bool event_ = false;
  int threadNum_ = 0;
};

/// Where the version files "KORA_VERSION" and "KORA_PATCH_NUMBER" are read from: the
/// program's directory unless a build or a test set another one (empty puts it back).
void setVersionDirectory(std::filesystem::path directory);
std::filesystem::path versionDirectory();

/// The stress option "kora.health.system.version.overwrite" as text; null when unset.
std::optional<std::string> GetStressOptionsVersion();
/// The service version: the stress option's when set, else the version file's first word (its
/// whole text with `displayVersion`), "0.0.0" when the file cannot be read (logged).
std::string GetSystemVersion(bool displayVersion = false);
/// The patch number file's text, "0" when it cannot be read (logged).
std::string GetSystemPatchNumber();

}  // namespace kora::KoraHealthUtil
