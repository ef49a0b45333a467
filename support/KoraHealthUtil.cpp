/*
 * Runs commands through the shared command runner, takes mutexes with a limit on the waiting time,
 * tracks a group of worker threads and works out the service version. Both RunCmd forms end in
 * runLogged, while RunLocalCli calls the runner itself and parses the output. A worker is counted
 * when it is spawned and counted out when its body ends; reaching zero wakes waitFinishTimeout.
 * The version comes from the stress option first and from a file in versionDirectory second.
 */
#include "support/KoraHealthUtil.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cmath>

#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"
#include "support/Repr.h"
#include "support/StringUtil.h"

namespace kora::KoraHealthUtil {

namespace {

constexpr const char* kVersionOverride = "kora.health.system.version.overwrite";
constexpr const char* kLocalCli = "/bin/localcli";

CommandResult runLogged(const std::vector<std::string>& argv, const RunCmdOptions& options,
                        spdlog::logger& log) {
  CommandResult result = commandRunner()->run(argv, options.timeout);
  if (options.log_enable) {
    log.info("Err: [{}]", result.error ? *result.error : std::string("None"));
    log.info("Got: [{}]", result.output);
  }
  return result;
}

// Guards versionDir, which setVersionDirectory may change while another thread reads it.
std::mutex versionDirMutex;
std::filesystem::path versionDir;

std::filesystem::path programDirectory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link to the running program cannot be read, the current directory stands in for the
  // program's own.
  return error ? std::filesystem::current_path() : self.parent_path();
}

// Returns nullopt after logging when the read throws, which leaves the choice of default to the
// caller: "0.0.0" for the version, "0" for the patch number.
std::optional<std::string> readVersionFile(const std::string& name) {
  std::filesystem::path path = versionDirectory() / name;
  try {
    return trimmed(readFile(path.string()));
  } catch (const std::exception&) {
    logger().error("cannot find the version file {}, return default version", path.string());
    return std::nullopt;
  }
}

}  // namespace

// Quotes have no special meaning: "ls 'a b'" gives the three words ls, 'a and b'. Blank text gives
// an empty list.
std::vector<std::string> commandWords(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// With the host group and domain 5 the result is "++group=host/tal/tmp,securitydom=5"; with domain
// 5 alone it is "++securitydom=5".
std::string runOption(bool useHostTmp, std::optional<int> securityDom) {
  std::string option = useHostTmp ? "++group=host/tal/tmp" : "";
  if (securityDom) {
    // Alone, the domain still needs the "++" that marks a run option for the facility;
    // otherwise the program would receive it as an argument of its own.
    option += option.empty() ? "++securitydom=" : ",securitydom=";
    option += std::to_string(*securityDom);
  }
  return option;
}

CommandResult RunCmd(std::vector<std::string>& cmd, const RunCmdOptions& options) {
  spdlog::logger& log = options.logger ? *options.logger : logger();
  // Logged before the run option goes in, so the log shows the words as the caller passed them.
  if (options.log_enable) log.info("Cmd: {}", repr(cmd));
  std::string option = runOption(options.use_host_tmp, options.securityDom);
  // The caller's vector keeps the option after the call; passing the same vector again inserts
  // another one. An empty command has no program to follow and is left alone.
  if (!option.empty() && !cmd.empty()) cmd.insert(cmd.begin() + 1, option);
  return runLogged(cmd, options, log);
}

CommandResult RunCmd(const std::string& cmd, const RunCmdOptions& options) {
  spdlog::logger& log = options.logger ? *options.logger : logger();
  if (options.log_enable) log.info("Cmd: {}", cmd);
  return runLogged(commandWords(cmd), options, log);
}

boost::json::value RunLocalCli(const std::vector<std::string>& params, bool) {
  std::vector<std::string> argv{kLocalCli, "--formatter=json"};
  argv.insert(argv.end(), params.begin(), params.end());
  logger().warn("Cmd: {}", repr(argv));
  // The time-out of 0 sets no limit, so this call lasts as long as the command does.
  CommandResult result = commandRunner()->run(argv, 0);
  // Error text is only logged; the output is still parsed and decides whether the call succeeds.
  if (result.error && !result.error->empty())
    logger().warn("runcommand return: [{}]", *result.error);
  try {
    return boost::json::parse(result.output);
  } catch (const std::exception& e) {
    throw KoraError(fmt::format("localcli {} gave no JSON: {}", fmt::join(params, " "), e.what()));
  }
}

bool trylock(std::mutex& lock, double timeout, bool raiseException,
             const std::optional<std::string>& error_message) {
  // One attempt per tenth of a second, rounded down: a timeout of 2.5 gives 25 attempts, each
  // failed one followed by a 0.1 second sleep. On success the caller owns the lock and must
  // release it.
  double tries = std::floor(timeout * 10);
  for (double attempt = 0; attempt < tries; ++attempt) {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!raiseException) return false;
  throw TimeoutError(error_message.value_or(
      fmt::format("Can not acquire lock within {} seconds, please try it again.", timeout)));
}

TryLockTimeout::TryLockTimeout(std::mutex& lock, double timeout,
                               const std::optional<std::string>& error_message)
    : lock_(lock) {
  // If this throws, the destructor does not run for the unfinished object, so a mutex that was
  // never taken is not unlocked.
  trylock(lock_, timeout, true, error_message);
}

TryLockTimeout::~TryLockTimeout() { lock_.unlock(); }

ThreadMonitorTimeout::MonitorThread::MonitorThread(std::function<void()> body, std::string name)
    : body_(std::move(body)), name_(std::move(name)) {}

ThreadMonitorTimeout::MonitorThread::~MonitorThread() {
  if (thread_.joinable()) thread_.join();
}

ThreadMonitorTimeout::MonitorThread& ThreadMonitorTimeout::MonitorThread::operator=(
    MonitorThread&& other) {
  if (this == &other) return *this;
  // Assigning over a std::thread that is still joinable would terminate the program, so the old
  // worker is waited for first. The assignment can therefore block.
  join();
  body_ = std::move(other.body_);
  name_ = std::move(other.name_);
  thread_ = std::move(other.thread_);
  return *this;
}

void ThreadMonitorTimeout::MonitorThread::start() {
  if (thread_.joinable() || !body_) throw KoraError("The thread has been started already");
  // The system keeps 15 bytes of a thread's name; a longer one would not be set at all.
  std::string shown = name_.substr(0, 15);
  if (name_.size() > 15) {
    // Looks at the first byte cut off. If it continues a UTF-8 character, the cut went through
    // that character, and bytes are dropped until it is gone: 14 ASCII letters followed by a
    // two-byte character leave the 14 letters.
    while (!shown.empty() && (static_cast<unsigned char>(name_[shown.size()]) & 0xC0) == 0x80)
      shown.pop_back();
  }
  // The thread owns its body and name and holds no pointer to this object, so the MonitorThread
  // can be moved while it runs.
  thread_ = std::thread([body = std::move(body_), shown = std::move(shown)] {
    if (!shown.empty()) pthread_setname_np(pthread_self(), shown.c_str());
    body();
  });
}

void ThreadMonitorTimeout::MonitorThread::join() {
  if (thread_.joinable()) thread_.join();
}

ThreadMonitorTimeout::MonitorThread ThreadMonitorTimeout::spawnMonitorThread(
    std::function<void()> target, std::string threadName) {
  {
    // Counted before the thread starts, so a wait begun right after spawning already includes it.
    // A worker that is never started stays counted, and waits then last their full time unless the
    // end was signalled earlier.
    std::lock_guard guard(lock_);
    ++threadNum_;
  }
  // The body keeps a pointer to the group, so the group must outlive the workers it spawned.
  auto body = [this, target = std::move(target)] {
    try {
      if (target) target();
    } catch (const std::exception&) {
      logWithTrace(logger(), spdlog::level::err, "Monitor thread failed");
    }
    finished();
  };
  return MonitorThread(std::move(body), std::move(threadName));
}

ThreadMonitorTimeout::MonitorThread ThreadMonitorTimeout::spawnMonitorThreadAndStart(
    std::function<void()> target, std::string threadName) {
  MonitorThread thread = spawnMonitorThread(std::move(target), std::move(threadName));
  thread.start();
  return thread;
}

void ThreadMonitorTimeout::finished() {
  // The count and the event change under the lock that waitFinishTimeout holds while testing them,
  // so a wake-up cannot slip in between its test and its sleep.
  std::lock_guard guard(lock_);
  if (--threadNum_ == 0) {
    logger().info("event is notified.");
    event_ = true;
    eventSet_.notify_all();
  }
}

bool ThreadMonitorTimeout::waitFinishTimeout(double timeout) {
  std::unique_lock guard(lock_);
  // A group that never had a worker has no event set; without this test the wait would last the
  // full timeout.
  if (threadNum_ <= 0) return true;
  return eventSet_.wait_for(guard, std::chrono::duration<double>(timeout),
                            [this] { return event_; });
}

int ThreadMonitorTimeout::threadNum() const {
  std::lock_guard guard(lock_);
  return threadNum_;
}

void setVersionDirectory(std::filesystem::path directory) {
  std::lock_guard guard(versionDirMutex);
  versionDir = std::move(directory);
}

std::filesystem::path versionDirectory() {
  std::lock_guard guard(versionDirMutex);
  return versionDir.empty() ? programDirectory() : versionDir;
}

std::optional<std::string> GetStressOptionsVersion() {
  std::optional<boost::json::value> value = KoraHealthStressOptions::get(kVersionOverride);
  // The default for this key is null, which counts as not set. A number such as 7 is returned as
  // the text "7".
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return std::string(value->get_string());
  return boost::json::serialize(*value);
}

std::string GetSystemVersion(bool displayVersion) {
  // An override is returned whole, whatever displayVersion says.
  if (std::optional<std::string> overridden = GetStressOptionsVersion()) return *overridden;
  std::string version = readVersionFile("KORA_VERSION").value_or("0.0.0");
  if (displayVersion) return version;
  // "7.0 build 12" gives "7.0"; without a space, find returns npos and substr keeps the whole
  // text.
  return version.substr(0, version.find(' '));
}

std::string GetSystemPatchNumber() { return readVersionFile("KORA_PATCH_NUMBER").value_or("0"); }

}  // namespace kora::KoraHealthUtil
