// The spawning command runner against stand-in programs: both streams read, the time-out, a
// failed wait and the programs it may run.

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/ScopedCommandRunner.h"
#include "support/CommandRunner.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

TEST(CommandRunnerTest, ReadsBothStreamsOfAChattyCommand) {
  auto runner = test::fixtureTools("runner");
  CommandResult result = runner->run({"/bin/tool", "chatty", "3000000"}, 30);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.size(), 3000000u);
  EXPECT_EQ(result.error->size(), 3000000u);
  SpawnCommandRunner capped(runner->resolve("/").parent_path(), 1000);
  result = capped.run({"/bin/tool", "chatty", "3000000"}, 30);
  EXPECT_EQ(result.status, 0);  // the rest was read and dropped, so the child could finish
  EXPECT_EQ(result.output, std::string(1000, 'o'));
  EXPECT_EQ(result.error, std::string(1000, 'e'));
}

/// Whether the process is gone (or dead and only waiting to be reaped by whoever adopted it)
/// within a generous while: a killed process ends a moment after the signal is sent.
bool processGone(const std::string& pid) {
  const std::string stat = "/proc/" + pid + "/stat";
  for (int tries = 0; tries < 1000; ++tries) {
    std::error_code error;
    if (!std::filesystem::exists(stat, error)) return true;
    std::string text;
    try {
      text = readFile(stat);
    } catch (const std::exception&) {
      return true;  // gone between the two looks
    }
    const std::size_t state = text.rfind(") ");
    if (state != std::string::npos && text.compare(state + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CommandRunnerTest, TheTimeOutHoldsWhateverTheChildDoesWithItsOutput) {
  auto runner = test::fixtureTools("runner");
  // A child that closed its output and runs on is killed at the deadline.
  CommandResult quiet = runner->run({"/bin/tool", "quiet"}, 0.5);
  EXPECT_EQ(quiet.status, -9);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.error, "Timed out after 0.5 seconds");

  // A child that is done while what it started still holds the output: the run is not over,
  // and the whole group goes at the deadline.
  CommandResult orphan = runner->run({"/bin/tool", "orphan"}, 0.5);
  EXPECT_EQ(orphan.status, -9);
  EXPECT_EQ(orphan.error, "Timed out after 0.5 seconds");
  ASSERT_FALSE(orphan.output.empty());
  const std::string grandchild = orphan.output.substr(0, orphan.output.find('\n'));
  EXPECT_TRUE(processGone(grandchild)) << grandchild;
}

/// Runs real processes, but waiting for their output fails as poll(2) can.
class FailingPollRunner : public SpawnCommandRunner {
 public:
  using SpawnCommandRunner::SpawnCommandRunner;

 protected:
  int pollOutput(pollfd*, std::size_t, int) override {
    errno = ENOMEM;
    return -1;
  }
};

TEST(CommandRunnerTest, AFailedWaitKillsTheCommandInsteadOfLeavingItBlocked) {
  // A child writing megabytes blocks on its full pipes unless the runner reads or kills it.
  FailingPollRunner runner(test::fixtureTools("runner")->resolve("/").parent_path());
  CommandResult result = runner.run({"/bin/tool", "chatty", "3000000"}, 0);
  EXPECT_EQ(result.status, -9);
  EXPECT_EQ(result.error, "Cannot read its output: Cannot allocate memory");
}

TEST(CommandRunnerTest, RunsOnlyProgramsUnderItsRoot) {
  auto runner = test::fixtureTools("runner");
  test::expectThrowMessage<KoraError>(
      [&] {
        runner->run({"tool", "args"}, 0);
      },
      "Cannot run tool: a program must be named by its full path");
  test::expectThrowMessage<KoraError>(
      [&] {
        runner->run({"/bin/sh", "-c", "true"}, 0);
      },
      "Cannot run /bin/sh: No such file or directory");
  EXPECT_TRUE(runner->exists("/bin/tool"));
  EXPECT_FALSE(runner->exists("/bin/sh"));
  EXPECT_FALSE(runner->exists("bin/tool"));
}

}  // namespace
}  // namespace kora
