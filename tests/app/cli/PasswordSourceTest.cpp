/*
 * Checks how ResolvePassword fills the password fields of RunArguments and how ReadPasswordFile
 * reads or refuses a file. The fixture writes each password file into its own temporary directory
 * with a chosen mode, since the permission bits decide whether a file is accepted. The environment
 * is state shared by the whole process, so the tests set or clear the variables before they
 * resolve. The last test forks, because it looks at a process-wide attribute that resolving a
 * password changes.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/cli/PasswordSource.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/SecretMemory.h"

namespace kora {
namespace {

class PasswordSourceTest : public ::testing::Test {
 protected:
  // The mode is set by chmod after writing, so it is exact whatever umask the tests run under. The
  // returned path lies in dir_ and is of use only while the fixture lives.
  std::string privateFile(const std::string& name, const std::string& content, mode_t mode = 0600) {
    const std::string path = (dir_ / name).string();
    writeFile(path, content);
    ::chmod(path.c_str(), mode);
    return path;
  }
  test::TempDir dir_;
};

TEST_F(PasswordSourceTest, CommandLineThenFileThenEnvironment) {
  const std::string file = privateFile("pw", "from-file\nsecond line\n");
  struct Row {
    std::optional<std::string> password, passwordFile, environment;
    std::optional<std::string> expected;
    const char* catches;
  } rows[] = {
      {"typed", file, "from-env", "typed", "--password wins over everything"},
      {std::nullopt, file, "from-env", "from-file", "the file wins over the environment"},
      {std::nullopt, std::nullopt, "from-env", "from-env", "the environment when nothing else"},
      {std::nullopt, std::nullopt, "", "", "a variable set empty is an empty password"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "nothing: left for the prompt"},
  };
  for (const auto& row : rows) {
    // Unset and set-but-empty are different inputs with different results (no password against an
    // empty one). A row without a value therefore has to remove the variable, including one
    // inherited from the shell that started the tests.
    std::optional<test::ScopedEnv> env;
    if (row.environment)
      env.emplace(kPasswordVariable, *row.environment);
    else
      ::unsetenv(kPasswordVariable);
    RunArguments args;
    args.password = row.password;
    args.password_file = row.passwordFile;
    ResolvePassword(args);
    EXPECT_EQ(args.password, row.expected) << row.catches;
  }
}

TEST_F(PasswordSourceTest, TheCentralServersPasswordComesFromItsOwnFileThenItsVariable) {
  const std::string file = privateFile("orvel", "orvel-from-file\n");
  // Both variables stay set throughout, so a mix-up between the two passwords would show in the
  // expectations below.
  test::ScopedEnv hosts(kPasswordVariable, "host-password");
  test::ScopedEnv central(kOrvelPasswordVariable, "orvel-from-env");
  RunArguments args;
  args.orvel = "orvel.example.com";
  ResolvePassword(args);
  EXPECT_EQ(args.orvel_password, "orvel-from-env");
  EXPECT_EQ(args.password, "host-password");
  // The field still holds the variable's value from the first call. Emptying it makes the second
  // call choose again, this time with file and variable both present.
  args.orvel_password.reset();
  args.orvel_password_file = file;
  ResolvePassword(args);
  EXPECT_EQ(args.orvel_password, "orvel-from-file");
  // Without --orvel the variable is not read.
  RunArguments direct;
  // Both variables are still set here, so the missing orvel argument alone explains the empty
  // result.
  ResolvePassword(direct);
  EXPECT_FALSE(direct.orvel_password);
}

TEST_F(PasswordSourceTest, FirstLineWithoutItsLineEnd) {
  // A carriage return before the newline belongs to the line end and is dropped with it; an empty
  // file yields an empty password, not an error.
  EXPECT_EQ(ReadPasswordFile(privateFile("a", "s3cret\r\nrest")), "s3cret");
  EXPECT_EQ(ReadPasswordFile(privateFile("b", "no line end")), "no line end");
  EXPECT_EQ(ReadPasswordFile(privateFile("c", "")), "");
  EXPECT_EQ(ReadPasswordFile(privateFile("d", "read only", 0400)), "read only");
}

TEST_F(PasswordSourceTest, FilesThatCannotServeAreRefusedWithTheirReason) {
  // The owner's bits are harmless, as the 0400 file above shows; a single read bit for the group
  // (0640) is enough for a refusal.
  const std::string open = privateFile("open", "x", 0644);
  const std::string group = privateFile("group", "x", 0640);
  const std::string missing = (dir_ / "missing").string();
  test::expectThrowMessage<KoraError>(
      [&] { ReadPasswordFile(open); },
      "Password file " + open +
          " is accessible by group or others (mode 0644); restrict it with chmod 600");
  test::expectThrowMessage<KoraError>(
      [&] { ReadPasswordFile(group); },
      "Password file " + group +
          " is accessible by group or others (mode 0640); restrict it with chmod 600");
  test::expectThrowMessage<KoraError>(
      [&] { ReadPasswordFile(missing); },
      "Cannot read password file " + missing + ": No such file or directory");
  test::expectThrowMessage<KoraError>(
      [&] { ReadPasswordFile(dir_.path().string()); },
      "Password file " + dir_.path().string() + " is not a regular file");
  // A named pipe without a writer held the run at its opening.
  const std::string fifo = (dir_ / "fifo").string();
  // Mode 0600 keeps the permission rule out of play, so the refusal can only be about the file's
  // type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::expectThrowMessage<KoraError>([&] { ReadPasswordFile(fifo); },
                                      "Password file " + fifo + " is not a regular file");
}

TEST_F(PasswordSourceTest, AProcessHoldingThePasswordLeavesNoCoreDump) {
  // In a child of its own: the test program itself stays as it was.
  const std::string path = privateFile("password", "s3cret\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunArguments args;
    args.password_file = path;
    ResolvePassword(args);
    const bool held = args.password == "s3cret";
    // The exit status carries the result to the parent: 0 needs both the password read and the
    // dumpable attribute at 0. _exit skips the exit handlers and buffered output the child
    // inherited from the test program.
    _exit(held && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal counts as
  // a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kora
