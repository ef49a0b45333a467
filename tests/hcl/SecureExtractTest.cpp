/*
 * Builds small tar archives with libarchive and unpacks them through secureExtract, to check that
 * no member lands outside the destination directory. A list of Member values becomes an archive on
 * disk in list order, so a link can come before the member whose path leads through it. The first
 * test then looks at the destination, at a sibling directory and at the log; the second passes a
 * path where no archive exists.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "hcl/KoraHclUtil.h"

namespace kora {
namespace {

enum class Kind { File, Symlink, Hardlink };

struct Member {
  std::string name;
  Kind kind;
  std::string content;  // the text of a file, the target of a link
};

// The return type has to stay void, because ASSERT_EQ leaves the function with a plain return.
void writeTar(const std::filesystem::path& file, const std::vector<Member>& members) {
  archive* out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, 0644);
    if (member.kind == Kind::File) {
      archive_entry_set_filetype(entry, AE_IFREG);
      // The header carries the size, so it has to be set before archive_write_header; the bytes
      // follow in a separate call.
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
    } else if (member.kind == Kind::Symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.content.c_str());
    } else {
      // The link target is what makes this a hard link; the entry has no data, so no size is set.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.content.c_str());
    }
    archive_write_header(out, entry);
    if (member.kind == Kind::File) {
      archive_write_data(out, member.content.data(), member.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

TEST(SecureExtractTest, ExtractsOnlyMembersThatStayInsideTheDestination) {
  test::TempDir dir;
  const auto dest = dir / "dest";
  const auto sibling = dir / "dest-sibling";
  std::filesystem::create_directories(dest);
  std::filesystem::create_directories(sibling);
  test::writeFile(sibling / "victim", "untouched");
  const auto tar = dir / "bundle.tar";
  const std::string absolute = (dir / "absolute.txt").string();
  writeTar(tar, {
                    {"ok/file.txt", Kind::File, "good"},
                    // A sibling whose name begins with the destination's name is outside it.
                    {"ok/../../dest-sibling/evil.txt", Kind::File, "bad"},
                    {absolute, Kind::File, "bad"},
                    {"link", Kind::Symlink, "../dest-sibling"},
                    {"link/through.txt", Kind::File, "bad"},
                    {"hard", Kind::Hardlink, "../dest-sibling/victim"},
                });

  test::LogCapture log;
  secureExtract(tar, dest);

  EXPECT_EQ(test::readFile(dest / "ok" / "file.txt"), "good");
  // The link itself is created although it points outside; what is refused is writing through it.
  EXPECT_TRUE(std::filesystem::is_symlink(dest / "link"));
  EXPECT_FALSE(std::filesystem::exists(dest / "hard"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  // The one entry is victim, so neither evil.txt nor through.txt arrived here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sibling),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(test::readFile(sibling / "victim"), "untouched");
  // The log names each member as the archive spells it, with the ".." parts unresolved.
  for (const std::string& skipped : {std::string("ok/../../dest-sibling/evil.txt"), absolute,
                                     std::string("link/through.txt"), std::string("hard")}) {
    EXPECT_TRUE(
        log.contains("unsecured path met when untar " + tar.string() + ": " + skipped + ", skip"))
        << skipped;
  }
}

// Nothing creates missing.tar in the fresh directory, so opening it fails, and that must surface
// as KoraError.
TEST(SecureExtractTest, ReportsAnArchiveThatCannotBeRead) {
  test::TempDir dir;
  EXPECT_THROW(secureExtract(dir / "missing.tar", dir.path()), KoraError);
}

}  // namespace
}  // namespace kora
