#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kora::testing {

/// How to run a program: its arguments, what it reads on standard input, environment changes
/// (a value of nullopt removes the variable) and its working directory.
struct ProgramRun {
  std::vector<std::string> args;
  std::string input;
  std::map<std::string, std::optional<std::string>> env;
  std::string workDir = ".";
  std::chrono::seconds timeout{120};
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

/// The built console program.
std::string consoleProgram();

/// Runs the console program with the sample compatibility list, the given host names and
/// password, in `workDir`.
ProgramResult runConsole(const std::vector<std::string>& hostnames, const std::string& workDir,
                         const std::string& input, std::vector<std::string> extraArgs = {},
                         std::map<std::string, std::optional<std::string>> env = {});

/// A new empty directory, removed with its content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The report files written into the directory, by name.
  std::vector<std::string> reports() const;
  /// The content of the only report; fails the test when there is not exactly one.
  std::string onlyReport() const;

 private:
  std::string path_;
};

}  // namespace kora::testing
