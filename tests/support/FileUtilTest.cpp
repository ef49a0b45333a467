/*
 * Checks what readInputFilePieces accepts in each mode and how it words a refusal. One helper
 * joins the pieces into a string and the other turns the error into its text, so each case
 * compares a single string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

std::string readInput(const std::string& path, InputFile kind) {
  std::string text;
  readInputFilePieces(
      path, kind, [](std::size_t) {}, [&](std::string_view piece) { text += piece; });
  return text;
}

std::string refusal(const std::string& path, InputFile kind) {
  try {
    readInput(path, kind);
  } catch (const std::system_error& e) {
    // Takes the text of the error code alone, because what() can put more in front of it.
    return e.code().message();
  }
  return "read";
}

TEST(FileUtilTest, InputFilesAreRegularFilesOrPipesOpenedWithoutWaiting) {
  test::TempDir dir;
  const std::string file = (dir / "hosts.txt").string();
  writeFile(file, "tovra01\n");
  EXPECT_EQ(readInput(file, InputFile::regular), "tovra01\n");
  // A named pipe nobody writes to once held the run for ever at its opening.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(refusal(fifo, InputFile::regular), "not a regular file");
  // With no writer the pipe reads as empty at once instead of waiting for one.
  EXPECT_EQ(readInput(fifo, InputFile::regularOrPipe), "");
  EXPECT_EQ(refusal("/dev/null", InputFile::regular), "not a regular file");
  EXPECT_EQ(refusal("/dev/null", InputFile::regularOrPipe), "not a regular file or a pipe");
  EXPECT_EQ(refusal(dir.path().string(), InputFile::regular), "Is a directory");
  EXPECT_EQ(refusal((dir / "none").string(), InputFile::regular), "No such file or directory");
}

}  // namespace
}  // namespace kora
