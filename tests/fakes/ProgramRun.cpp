/*
 * Runs programs as child processes for tests and collects what they print. runProgram feeds the
 * input, gathers both output streams and sends signals from one poll loop until the streams close
 * or time runs out; RunningProgram keeps a child alive and reads its output line by line. Both
 * start the child through spawn(), which prepares the arguments and environment before forking.
 * The console helpers build on runProgram and pick up the report files from a directory.
 */
#include "fakes/ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/TempDir.h"
#include "support/FileUtil.h"

extern char** environ;

namespace kora::test {

namespace {

// Copies the current environment without the names in `changes`, then appends those that have a
// value. A name mapped to nullopt is thereby unset in the child.
std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (!changes.count(name)) env.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers borrow the strings' buffers, so `texts` must outlive the result and stay unchanged.
// execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts `path` with its standard streams on the given descriptors (-1: /dev/null).
int spawn(const std::string& path, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env, const std::string& workDir,
          int in, int out, int err) {
  std::vector<std::string> argTexts = {path};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = environmentWith(env);
  // The arrays are complete before the fork, because the child must not allocate memory.
  std::vector<char*> argv = pointers(argTexts);
  std::vector<char*> envp = pointers(envTexts);
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test process has threads.
    dup2(in >= 0 ? in : devNull, 0);
    // dup2 leaves close-on-exec off on the copy, so the standard streams survive execve while the
    // original pipe ends close.
    dup2(out >= 0 ? out : devNull, 1);
    dup2(err >= 0 ? err : devNull, 2);
    // Status 126 means the directory could not be entered, 127 that the program could not be
    // started.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  return pid;
}

}  // namespace

ProgramResult runProgram(const std::string& path, const ProgramRun& run) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  int pid = spawn(path, run.args, run.env, run.workDir, in[0], out[1], err[1]);
  // The parent must drop its copies of the child's ends. With a write end still open here, the
  // output pipes would never report end of file and the loop would run into the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult result;
  size_t written = 0;
  int inFd = in[1];
  // A blocking write of a large input could hang while the child itself waits for its output to be
  // read.
  fcntl(inFd, F_SETFL, O_NONBLOCK);
  // With no input the child sees end of file at once.
  if (run.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + run.timeout;
  int streams = 2;
  size_t signalled = 0;
  size_t searchFrom = 0;
  while (streams > 0) {
    // poll ignores negative descriptors, so a closed stream keeps its slot as -1 and the indexes
    // stay fixed.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out afresh on each pass, so steady output cannot extend the
    // deadline. After the kill, the code below the loop still closes the pipes and reaps the
    // child.
    if (left.count() <= 0 || poll(fds, inFd >= 0 ? 3 : 2, static_cast<int>(left.count())) == 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the stream is
      // retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        // Signals go out in list order, each once its text has shown up on standard error. The
        // search covers all the text gathered so far, so a marker split over two reads is found,
        // and one read can release several signals.
        while (i == 1 && signalled < run.signals.size()) {
          const size_t at = result.err.find(run.signals[signalled].after, searchFrom);
          if (at == std::string::npos) break;
          kill(pid, run.signals[signalled++].signal);
          // Starting one past the last match makes a repeated marker need a new occurrence: in
          // "ready\nready" the first is found at 0, the second at 6.
          searchFrom = at + 1;
        }
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --streams;
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inFd, run.input.data() + written, run.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing after the last byte gives the child its end of file.
      if (n < 0 || written == run.input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal, as after a timeout, gives -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = spawn(path, args, {}, ".", -1, out[1], -1);
  close(out[1]);
  out_ = out[0];
}

RunningProgram::~RunningProgram() {
  if (out_ >= 0) close(out_);
  // Without a child there is nothing to stop, and kill() with zero or a negative id would address
  // a group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows 500 waits of 10 ms, about 5 seconds, for an orderly exit before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Returns the next line without its line end, or an empty string on timeout or end of output,
// which looks the same as a blank line. Unfinished text stays in buffer_ for the next call.
std::string RunningProgram::readLine(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (buffer_.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[1024];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  size_t end = buffer_.find('\n');
  std::string line = buffer_.substr(0, end);
  // Keeps what follows the line: after a read of "a\nb\n" this call returns "a" and the next
  // returns "b" without reading.
  buffer_.erase(0, end + 1);
  return line;
}

std::string consoleProgram() { return KORA_BINARY_DIR "/kora-hcl-check"; }

ProgramResult runConsole(const std::vector<std::string>& hostnames, const std::string& workDir,
                         const std::string& input, std::vector<std::string> extraArgs,
                         std::map<std::string, std::optional<std::string>> env) {
  ProgramRun run;
  run.args = {"--hcl-url", KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json", "--password", "demo",
              "--hostname"};
  // The host names must come directly after "--hostname", ahead of the extra arguments.
  run.args.insert(run.args.end(), hostnames.begin(), hostnames.end());
  run.args.insert(run.args.end(), extraArgs.begin(), extraArgs.end());
  run.input = input;
  run.env = std::move(env);
  // emplace leaves an existing entry alone, so "debug" is removed from the inherited environment
  // unless the caller set it.
  run.env.emplace("debug", std::nullopt);
  run.workDir = workDir;
  return runProgram(consoleProgram(), run);
}

std::vector<std::string> reportFiles(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("report_", 0) == 0) names.push_back(name);
  }
  return names;
}

std::string onlyReport(const std::filesystem::path& directory) {
  auto names = reportFiles(directory);
  // None or several reports fail the test, and the caller gets an empty text.
  if (names.size() != 1) {
    ADD_FAILURE() << names.size() << " reports in " << directory;
    return {};
  }
  return readFile(directory / names[0]);
}

}  // namespace kora::test
