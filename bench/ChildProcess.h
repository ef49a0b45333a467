#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kora::bench {

/// Where a child's standard streams go and where it runs; empty means inherited.
struct ChildSetup {
  std::string stdinFile = {};
  int stdinFd = -1;             ///< instead of stdinFile: a descriptor, e.g. a pipe's read end
  std::string outputFile = {};  ///< standard output and error together
  std::string workDir = {};
};

/// A child started with posix_spawnp. Destroying a child that still runs kills it.
class Child {
 public:
  explicit Child(std::vector<std::string> args, const ChildSetup& setup = {}) : name_(args[0]) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.stdinFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 0, setup.stdinFile.c_str(), O_RDONLY, 0);
    } else if (setup.stdinFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, setup.stdinFd, 0);
    }
    if (!setup.outputFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, setup.outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!setup.workDir.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, setup.workDir.c_str());
    }
    start_ = std::chrono::steady_clock::now();
    int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + name_);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  struct Outcome {
    double seconds;     ///< wall time from start to exit
    double peakMB;      ///< peak resident memory
    double cpuSeconds;  ///< processor time, user and system
  };

  /// Waits for the child; throws when it fails or is killed.
  Outcome wait() { return *reap(0); }

  /// The outcome once the child has ended, nothing while it runs; throws like wait.
  std::optional<Outcome> poll() { return reap(WNOHANG); }

  pid_t pid() const { return pid_; }

  /// Asks the child to stop and waits for it; nothing once it has been waited for (a pid of 0
  /// would signal the whole process group).
  void terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait();
  }

 private:
  std::optional<Outcome> reap(int options) {
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, options, &usage) == 0) return std::nullopt;
    auto elapsed = std::chrono::steady_clock::now() - start_;
    pid_ = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(name_ + " failed");
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return Outcome{std::chrono::duration<double>(elapsed).count(),
                   static_cast<double>(usage.ru_maxrss) / 1024.0,
                   seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  }

  std::string name_;
  pid_t pid_ = 0;
  std::chrono::steady_clock::time_point start_;
};

/// Runs a child to its end.
inline Child::Outcome runChild(std::vector<std::string> args, const ChildSetup& setup = {}) {
  return Child(std::move(args), setup).wait();
}

}  // namespace kora::bench
