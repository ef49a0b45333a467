#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kora::test {

/// How to run a program: its arguments, what it reads on standard input, environment changes
/// (a value of nullopt removes the variable) and its working directory.
struct ProgramRun {
  std::vector<std::string> args;
  std::string input;
  std::map<std::string, std::optional<std::string>> env;
  std::string workDir = ".";
  std::chrono::seconds timeout{120};
  /// Signals sent to the program in turn, each once its error output holds the step's text
  /// (after the text the step before waited for).
  struct SignalStep {
    std::string after;
    int signal = 0;
  };
  std::vector<SignalStep> signals;
};

struct ProgramResult {
  /// The exit status, or -1 when the program was killed (by a signal or for the time-out).
  int exitStatus = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
};

/// Runs a program to its end and captures its output. A program still running after the
/// time-out is killed.
ProgramResult runProgram(const std::string& path, const ProgramRun& run);

/// A program left running in the background, stopped with SIGTERM (then killed) when the object
/// goes. Its standard input is empty; its error output is discarded.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::vector<std::string>& args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  /// The next line of its standard output, without the line end; empty when it ends first or
  /// writes none within the time-out.
  std::string readLine(std::chrono::seconds timeout = std::chrono::seconds(30));

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

/// The built console program.
std::string consoleProgram();

/// Runs the console program with the sample compatibility list, the given host names and
/// password, in `workDir`.
ProgramResult runConsole(const std::vector<std::string>& hostnames, const std::string& workDir,
                         const std::string& input, std::vector<std::string> extraArgs = {},
                         std::map<std::string, std::optional<std::string>> env = {});

/// The names of the report files in a directory.
std::vector<std::string> reportFiles(const std::filesystem::path& directory);

/// The content of the only report in a directory; fails the test when there is not exactly one.
std::string onlyReport(const std::filesystem::path& directory);

}  // namespace kora::test
