#include "support/CommandRunner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "support/Errors.h"

extern char** environ;

namespace kora {

namespace {

/// What a process sees where the host's command facility is not present.
class AbsentCommandRunner : public CommandRunner {
 public:
  CommandResult run(const std::vector<std::string>& argv, double) override {
    throw KoraError(fmt::format("Cannot run {}: the command facility exists only on a Tovra host",
                                argv.empty() ? std::string() : argv.front()));
  }
  bool present() const override { return false; }
  bool exists(const std::string&) const override { return false; }
};

std::mutex runnerMutex;
std::shared_ptr<CommandRunner> installed;

std::shared_ptr<CommandRunner> absent() {
  static const auto runner = std::make_shared<AbsentCommandRunner>();
  return runner;
}

/// Both ends of a pipe, closed when it goes out of scope.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw KoraError(fmt::format("Cannot create a pipe: {}", std::strerror(errno)));
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeEnd(int end) {
    if (fds[end] >= 0) close(fds[end]);
    fds[end] = -1;
  }
};

/// Spawn attributes and file actions, released when they go out of scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return -WTERMSIG(waitStatus);
  return -1;
}

constexpr int kExitCheckMs = 20;

/// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int openExitFd(pid_t pid) {
  // Called through syscall(2): the C library's own declaration is not usable from C++ here.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
}

/// A started child, the leader of its own process group. It is left as a zombie until reaped,
/// so its id keeps naming the group; whatever way the run ends, the group is killed or the
/// child has ended, and the child is reaped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid), exitFd_(openExitFd(pid)) {}
  ~Child() {
    if (!reaped_) kill();
    if (exitFd_ >= 0) close(exitFd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Readable once the child has ended; -1 where the system gives no such descriptor.
  int exitFd() const { return exitFd_; }

  /// Whether the child has ended, without reaping it (one reaped elsewhere has ended too).
  bool hasExited() const {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return errno == ECHILD;
    return info.si_pid == pid_;
  }

  /// Waits for the child's end and gives its status.
  int reap() {
    int waitStatus = 0;
    while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return exitStatus(waitStatus);
  }

  /// Kills the whole group (what the child started too) and reaps the child; the status of a
  /// killed run whatever the child itself did.
  int kill() {
    ::kill(-pid_, SIGKILL);
    reap();
    return -SIGKILL;
  }

 private:
  pid_t pid_;
  int exitFd_;
  bool reaped_ = false;
};

}  // namespace

SpawnCommandRunner::SpawnCommandRunner(std::filesystem::path root, std::size_t maxOutputBytes)
    : root_(std::move(root)), maxOutputBytes_(maxOutputBytes) {}

std::filesystem::path SpawnCommandRunner::resolve(const std::string& program) const {
  std::filesystem::path path(program);
  if (!path.is_absolute())
    throw KoraError(
        fmt::format("Cannot run {}: a program must be named by its full path", program));
  return root_ / path.relative_path();
}

bool SpawnCommandRunner::exists(const std::string& program) const {
  std::error_code error;
  return std::filesystem::path(program).is_absolute() &&
         std::filesystem::is_regular_file(resolve(program), error);
}

CommandResult SpawnCommandRunner::run(const std::vector<std::string>& argv, double timeoutSeconds) {
  if (argv.empty()) throw KoraError("Cannot run an empty command");
  std::string program = resolve(argv.front()).string();
  std::vector<std::string> args{program};
  for (std::size_t i = 1; i < argv.size(); ++i) {
    // The facility's own run options (resource group, security domain) mean nothing here.
    if (i == 1 && argv[i].starts_with("++")) continue;
    args.push_back(argv[i]);
  }
  std::vector<char*> cargs;
  for (std::string& arg : args) cargs.push_back(arg.data());
  cargs.push_back(nullptr);

  Pipe out, err;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // Its own process group, so that a time-out also ends what the command started.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);

  pid_t pid = 0;
  int rc =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, cargs.data(), environ);
  if (rc != 0) throw KoraError(fmt::format("Cannot run {}: {}", argv.front(), std::strerror(rc)));
  out.closeEnd(1);
  err.closeEnd(1);
  Child child(pid);

  using Clock = std::chrono::steady_clock;
  const bool timed = timeoutSeconds > 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(timed ? timeoutSeconds : 0));
  CommandResult result;
  std::string errorText;
  std::array<std::string*, 2> sinks{&result.output, &errorText};
  // The child's end is watched with its output: a child that closes its pipes and goes on must
  // still meet the deadline.
  std::array<pollfd, 3> polls{pollfd{out.fds[0], POLLIN, 0}, pollfd{err.fds[0], POLLIN, 0},
                              pollfd{child.exitFd(), POLLIN, 0}};
  bool exited = false;
  bool timedOut = false;
  int pollError = 0;
  std::array<char, 65536> buffer{};
  while (polls[0].fd >= 0 || polls[1].fd >= 0 || !exited) {
    int wait = -1;
    if (timed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      wait = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60000));
    }
    // Without a descriptor for its end the child is looked at every few milliseconds.
    if (!exited && polls[2].fd < 0) wait = wait < 0 ? kExitCheckMs : std::min(wait, kExitCheckMs);
    int ready = pollOutput(polls.data(), polls.size(), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      pollError = errno;
      break;
    }
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      ssize_t got = read(polls[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        polls[i].fd = -1;
        continue;
      }
      std::string& sink = *sinks[i];
      std::size_t room = maxOutputBytes_ > sink.size() ? maxOutputBytes_ - sink.size() : 0;
      sink.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    }
    if (!exited && (polls[2].fd < 0 || polls[2].revents != 0)) {
      exited = child.hasExited();
      if (exited) polls[2].fd = -1;
    }
  }
  result.status = timedOut || pollError != 0 ? child.kill() : child.reap();
  if (timedOut || pollError != 0) {
    if (!errorText.empty() && errorText.back() != '\n') errorText += '\n';
    errorText += timedOut ? fmt::format("Timed out after {} seconds", timeoutSeconds)
                          : fmt::format("Cannot read its output: {}", std::strerror(pollError));
  }
  result.error = std::move(errorText);
  return result;
}

int SpawnCommandRunner::pollOutput(pollfd* fds, std::size_t count, int timeoutMs) {
  return poll(fds, static_cast<nfds_t>(count), timeoutMs);
}

std::shared_ptr<CommandRunner> commandRunner() {
  std::lock_guard lock(runnerMutex);
  return installed ? installed : absent();
}

void setCommandRunner(std::shared_ptr<CommandRunner> runner) {
  std::lock_guard lock(runnerMutex);
  installed = std::move(runner);
}

}  // namespace kora
