/*
 * Runs the console program as a child process and checks what a user sees of a whole run: prompts
 * on standard output, log lines on standard error, and the exit status. Each test passes
 * arguments, input and environment through run(), which starts the program in the fixture's
 * temporary directory, so files read from or left in the working directory stay inside it. The
 * input given is all there is, and a prompt beyond it meets the end of input.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "app/RunSequence.h"
#include "app/cli/Prompts.h"
#include "app/list/HclDownload.h"
#include "fakes/ProgramRun.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

class RunSequenceTest : public ::testing::Test {
 protected:
  // Calls within one test share dir_, so a file written before the first run is still there for
  // the second.
  test::ProgramResult run(const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::optional<std::string>>& env = {}) {
    test::ProgramRun how;
    how.args = args;
    how.input = input;
    how.env = env;
    how.workDir = dir_.path().string();
    return test::runProgram(test::consoleProgram(), how);
  }
  test::TempDir dir_;
};

TEST_F(RunSequenceTest, EndOfInputAtAPromptIsAnUnknownErrorWithStatusZero) {
  auto r = run({}, "");
  EXPECT_EQ(r.exitStatus, 0);
  // The whole output is compared, so the run must stop at this first prompt and ask nothing more.
  EXPECT_EQ(r.out, "Enter a valid URL for the HCL (leave blank for " + std::string(kDefaultHclUrl) +
                       "): ");
  EXPECT_NE(r.err.find(" - Exception message: EOF when reading a line\n"), std::string::npos);
  EXPECT_NE(r.err.find(" - Unknown Error\n"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "no report without a finished run";
  // A quiet run keeps what explains its error.
  auto quiet = run({"--quiet"}, "");
  EXPECT_NE(quiet.err.find(" - Exception message: EOF when reading a line\n"), std::string::npos)
      << quiet.err;
  EXPECT_NE(quiet.err.find(" - Unknown Error\n"), std::string::npos);
}

TEST_F(RunSequenceTest, PromptsComeInOrderAndLogLinesHaveTheirForm) {
  // Input ends at the password prompt, after the two other answers.
  auto r = run({}, "\nh1 h2\n");
  EXPECT_EQ(r.out, "Enter a valid URL for the HCL (leave blank for " + std::string(kDefaultHclUrl) +
                       "): Enter hostname [hostname ...]: " + "Enter password for user root: ");
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - .*)");
  std::istringstream lines(r.err);
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
  }
  // Without a minimum the loop above would also pass on an empty log.
  EXPECT_GE(count, 2);
}

TEST_F(RunSequenceTest, AFileUrlIsReadAsTheLocalFileItNames) {
  // KORA_SOURCE_DIR is joined to its neighbours as adjacent string literals, so it has to be
  // defined as a quoted string.
  auto r = run(
      {"--non-interactive", "--hcl-url", "file://" KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json",
       "--hostname", "127.0.0.1:1", "--password", "p"},
      "");
  EXPECT_NE(r.err.find(" - HCL current as of: "), std::string::npos) << r.err;
  EXPECT_EQ(r.exitStatus, 3) << "the list loaded; the host cannot be reached\n" << r.err;
}

TEST_F(RunSequenceTest, DebugLoadsStressFileFromTheWorkingDirectory) {
  // This is valid JSON, yet a debug run reports an error on it, which shows that the file was
  // found and read.
  writeFile(dir_ / "stress.json", "[1, 2]");
  auto withDebug = run({}, "", {{"debug", "1"}});
  EXPECT_NE(withDebug.err.find(" - Debug Mode: Yes\n"), std::string::npos);
  EXPECT_NE(withDebug.err.find(" - Unexpected error on stress file: "), std::string::npos);

  // The variable is set but empty, which counts as off; stress.json is still in the directory and
  // must not be touched.
  auto withoutDebug = run({}, "", {{"debug", ""}});
  EXPECT_EQ(withoutDebug.err.find("Debug Mode"), std::string::npos);
  EXPECT_EQ(withoutDebug.err.find("stress file"), std::string::npos);
}

TEST_F(RunSequenceTest, RejectedCommandLineEndsWithStatusTwoBeforeAnyPrompt) {
  auto r = run({"--bogus"}, "");
  EXPECT_EQ(r.exitStatus, 2);
  // Prompts go to standard output, so an empty one shows that nothing was asked.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("usage: kora-hcl-check"), std::string::npos);
}

TEST_F(RunSequenceTest, HostNamesThatCanNeverBeValidAreRefusedWithTheCommandLine) {
  // In turn: a port above 65535, a comma, a blank inside the name, and no name at all. Each
  // follows the good name tovra01, so checking the first host alone would not be enough.
  for (const char* name : {"127.0.0.1:99999", "a,b", "a b", ""}) {
    for (const bool interactive : {true, false}) {
      SCOPED_TRACE(fmt::format("'{}' interactive {}", name, interactive));
      std::vector<std::string> args = {"--hcl-url",  "http://127.0.0.1:1/service/kora/all.json",
                                       "--hostname", "tovra01",
                                       name,         "--password",
                                       "p"};
      if (!interactive) args.push_back("--non-interactive");
      auto r = run(args, "");
      EXPECT_EQ(r.exitStatus, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("kora-hcl-check: error: "), std::string::npos) << r.err;
      // The URL is well formed, so a run that checked the names later would first log its
      // download.
      EXPECT_EQ(r.err.find("Downloading"), std::string::npos) << "nothing is fetched\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace kora
