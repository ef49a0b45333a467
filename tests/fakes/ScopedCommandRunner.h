#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/CommandRunner.h"

namespace kora::test {

/// Installs a command facility for the lifetime of the guard and puts the default back.
class ScopedCommandRunner {
 public:
  explicit ScopedCommandRunner(std::shared_ptr<CommandRunner> runner) {
    setCommandRunner(std::move(runner));
  }
  ~ScopedCommandRunner() { setCommandRunner(nullptr); }
  ScopedCommandRunner(const ScopedCommandRunner&) = delete;
  ScopedCommandRunner& operator=(const ScopedCommandRunner&) = delete;
};

/// Real processes from the stand-in executables under fixtures/tools/<root>.
inline std::shared_ptr<SpawnCommandRunner> fixtureTools(const std::string& root) {
  return std::make_shared<SpawnCommandRunner>(std::string(KORA_SOURCE_DIR) + "/fixtures/tools/" +
                                              root);
}

/// Records every command and answers each with the same result, without running anything.
class RecordingCommandRunner : public CommandRunner {
 public:
  CommandResult run(const std::vector<std::string>& argv, double timeoutSeconds) override {
    calls.push_back(argv);
    timeouts.push_back(timeoutSeconds);
    return answer;
  }
  bool exists(const std::string&) const override { return true; }

  CommandResult answer;
  std::vector<std::vector<std::string>> calls;
  std::vector<double> timeouts;
};

}  // namespace kora::test
