#pragma once

#include <map>
#include <string>
#include <vector>

namespace kora::test {

/// What a finished program printed and how it ended.
struct ProgramResult {
  int status = -1;  ///< exit status, or 128 + signal number
  std::string out;
  std::string err;
};

/// Runs a program with the given arguments, standard input text, extra environment variables and
/// working directory, and waits for it (killed after `timeoutSeconds`).
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "",
                         const std::map<std::string, std::string>& env = {},
                         const std::string& workingDirectory = "", int timeoutSeconds = 120);

/// The built console program.
std::string checkerPath();

/// A fresh empty directory under the system's temporary directory, removed by the caller.
std::string makeTempDir();

}  // namespace kora::test
