/*
 * Checks the text format of the known hosts file and the class that keeps it on disk.
 * ParseKnownHosts turns text into entries or throws an error that names the file and line, and
 * KnownHosts loads, finds, records and forgets entries by endpoint. Endpoints match in either
 * letter case, and the first fingerprint recorded for one stays until it is forgotten. The tests
 * of KnownHosts work on real files, since permissions, size, symbolic links and writers in other
 * processes all count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/KnownHosts.h"

namespace kora {
namespace {

using test::TempDir;

const std::string kPrint =
    "4F:7C:D5:26:C3:EE:1E:DE:39:AB:6A:18:43:54:2F:36:89:D4:C9:85:E2:EB:06:FC:87:6A:CC:CB:CC:BD:9B:"
    "7A";
const std::string kOther =
    "ED:42:00:E1:4C:8E:FD:76:39:B4:C4:DB:17:F4:EE:07:76:F4:71:38:0D:44:54:7E:B6:AA:EA:21:8A:48:F8:"
    "13";

// Builds a line in the form the file stores, with a fixed time so that whole lines can be
// compared.
std::string line(const std::string& endpoint, const std::string& print = kPrint) {
  return endpoint + " " + print + " 2027-01-03T21:05:00Z\n";
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link would not pass with the mode of its target.
  EXPECT_EQ(lstat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

TEST(KnownHostsTest, ReadsHostsCommentsAndEitherCase) {
  // The second host has leading blanks, a tab, a lower-case fingerprint and a CRLF ending, and
  // still reads.
  const std::string text = "# pinned from the admin network\n\n" + line("Tovra01.lab:443") +
                           "  [FE80::1]:8443\t" + lower(kOther) + "  2027-01-03T21:05:00Z\r\n" +
                           line("tovra01.lab:443");  // the same line twice is harmless
  std::vector<KnownHost> hosts = ParseKnownHosts(text, "kh");
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].endpoint, "tovra01.lab:443");
  EXPECT_EQ(hosts[0].fingerprint, kPrint);
  EXPECT_EQ(hosts[0].line, 3u);
  EXPECT_EQ(hosts[1].endpoint, "[fe80::1]:8443");
  EXPECT_EQ(hosts[1].fingerprint, kOther);
  // Formatting gives the normal form, a lower-case endpoint and an upper-case fingerprint, without
  // a line break.
  EXPECT_EQ(FormatKnownHost(hosts[0]) + "\n", line("tovra01.lab:443"));
}

TEST(KnownHostsTest, ALineThatDoesNotReadIsAnErrorNamingFileAndLine) {
  const struct {
    std::string text;
    std::string message;
    const char* catches;
  } rows[] = {
      {line("a:443") + "b:443 " + kPrint.substr(0, 40) + "\n",
       "kh, line 2: expected a host and port, the SHA-256 fingerprint of its certificate and when "
       "it was recorded",
       "a file cut off in the middle of a line"},
      {"a:443 " + kPrint + "\n",
       "kh, line 1: expected a host and port, the SHA-256 fingerprint "
       "of its certificate and when it was recorded",
       "a line without its time"},
      {line("a:443") + line("a:443", kOther),
       "kh, line 2: a:443 has a second, different fingerprint (the first is on line 1)",
       "a host twice with two fingerprints: neither may be trusted silently"},
      {line("A:443") + line("a:443", kOther),
       "kh, line 2: a:443 has a second, different fingerprint (the first is on line 1)",
       "the same host in another letter case"},
      {line("tovra01"),
       "kh, line 1: 'tovra01' is not a host and port (name:port or [address]:port)",
       "a host without its port"},
      {line("fe80::1:443"),
       "kh, line 1: 'fe80::1:443' is not a host and port (name:port or [address]:port)",
       "an IPv6 address out of brackets"},
      {line("a:99999"),
       "kh, line 1: 'a:99999' is not a host and port (name:port or [address]:port)",
       "a port out of range"},
      {line("a/b:443"),
       "kh, line 1: 'a/b:443' is not a host and port (name:port or [address]:port)",
       "a character no host name has"},
      {"a:443 " + kPrint.substr(0, 92) + "ZZ 2027-01-03T21:05:00Z\n",
       "kh, line 1: '" + kPrint.substr(0, 92) +
           "ZZ' is not a SHA-256 fingerprint (32 hexadecimal pairs joined by ':')",
       "a fingerprint with a non-hexadecimal pair"},
      {"a:443 " + std::string(64, 'a') + " 2027-01-03T21:05:00Z\n",
       "kh, line 1: '" + std::string(64, 'a') +
           "' is not a SHA-256 fingerprint (32 hexadecimal pairs joined by ':')",
       "a digest without its colons"},
      {"a:443 " + kPrint + " 2027-02-30T21:05:00Z\n",
       "kh, line 1: '2027-02-30T21:05:00Z' is not a time such as 2027-01-03T21:05:00Z",
       "a day the month does not have"},
      {"a:443 " + kPrint + " yesterday\n",
       "kh, line 1: 'yesterday' is not a time such as 2027-01-03T21:05:00Z", "a time in words"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    test::expectThrowMessage<KnownHostsError>([&] { ParseKnownHosts(row.text, "kh"); },
                                              row.message);
  }
}

TEST(KnownHostsTest, RecordAndForgetKeepTheOtherLinesAndWriteAPrivateFile) {
  TempDir dir;
  // The two directories do not exist yet, so the store has to create them before it can write.
  const auto file = dir / "config" / "kora-hcl-check" / "known_hosts";
  KnownHosts hosts(file);
  hosts.Load();  // no file yet: no host
  EXPECT_FALSE(hosts.Find("a:443"));

  EXPECT_EQ(hosts.Record("A:443", kPrint).fingerprint, kPrint);
  // A host with a line keeps it: the first fingerprint recorded is the one trusted.
  EXPECT_EQ(hosts.Record("a:443", kOther).fingerprint, kPrint);
  hosts.Record("b:8443", kOther);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);

  // A comment the administrator wrote survives the changes.
  std::string text = readFile(file.string());
  writeFile(file.string(), "# lab hosts\n" + text);
  // Sets the mode again after the rewrite, because a file that group or others may write to is
  // refused.
  chmod(file.c_str(), 0600);
  // Forget returns how many entries it removed, so a host that is already gone gives 0 and no
  // error.
  EXPECT_EQ(hosts.Forget("A:443"), 1u);
  EXPECT_EQ(hosts.Forget("a:443"), 0u);
  EXPECT_FALSE(hosts.Find("a:443"));
  ASSERT_TRUE(hosts.Find("b:8443"));
  text = readFile(file.string());
  // rfind from position 0 tests the start of the text only. The line of b:8443 must follow the
  // comment directly, and its time is left out because it differs from run to run.
  EXPECT_EQ(text.rfind("# lab hosts\nb:8443 " + kOther + " ", 0), 0u) << text;

  // A second object knows only what reached the disk.
  KnownHosts again(file);
  again.Load();
  EXPECT_EQ(again.Find("B:8443")->fingerprint, kOther);
  // Nothing but the file and its lock is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(KnownHostsTest, AFileThatCannotBeTrustedIsRefusedAndNeverWrittenOver) {
  TempDir dir;
  const auto file = dir / "known_hosts";
  const std::string good = line("a:443");

  // Record and Forget must fail with the same message as Load, so a caller that ignores a failed
  // Load still cannot change the file.
  auto expectRefused = [&](const std::string& message) {
    KnownHosts hosts(file);
    test::expectThrowMessage<KnownHostsError>([&] { hosts.Load(); }, message);
    test::expectThrowMessage<KnownHostsError>([&] { hosts.Record("b:443", kPrint); }, message);
    test::expectThrowMessage<KnownHostsError>([&] { hosts.Forget("a:443"); }, message);
  };

  writeFile(file.string(), good);
  // 0620 lets the group write and 0602 below lets others write; either one alone is enough for a
  // refusal.
  chmod(file.c_str(), 0620);
  expectRefused("The known hosts file " + file.string() +
                " is writable by group or others; refused (chmod go-w " + file.string() + ")");
  chmod(file.c_str(), 0602);
  expectRefused("The known hosts file " + file.string() +
                " is writable by group or others; refused (chmod go-w " + file.string() + ")");
  EXPECT_EQ(readFile(file.string()), good);

  chmod(file.c_str(), 0600);
  // The second line breaks off inside its fingerprint. The good line before it does not save the
  // file, and nothing is repaired or cut away.
  writeFile(file.string(), good + "b:443 " + kPrint.substr(0, 20));
  expectRefused(file.string() +
                ", line 2: expected a host and port, the SHA-256 fingerprint of its certificate "
                "and when it was recorded");
  EXPECT_EQ(readFile(file.string()), good + "b:443 " + kPrint.substr(0, 20));

  std::filesystem::remove(file);
  {
    std::ofstream big(file, std::ios::binary);
    // Seeking to 100 MiB and writing one byte gives a sparse file of 104857601 bytes, far over the
    // limit of 4194304, without filling the disk.
    big.seekp(100 << 20);
    big.put('\n');
  }
  chmod(file.c_str(), 0600);
  expectRefused("The known hosts file " + file.string() + " is larger than 4194304 bytes; refused");

  std::filesystem::remove(file);
  writeFile((dir / "elsewhere").string(), good);
  // The target has good content and a private mode, so the link is the only reason left to refuse.
  chmod((dir / "elsewhere").c_str(), 0600);
  std::filesystem::create_symlink(dir / "elsewhere", file);
  expectRefused("The known hosts file " + file.string() + " is a symbolic link; refused");
  EXPECT_EQ(readFile((dir / "elsewhere").string()), good);
  // The link must still be there, not replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

// Every change re-reads the file under its lock, so writers at once never lose a line: threads
// of one run, and another process.
TEST(KnownHostsTest, WritersAtOnceLoseNoLine) {
  TempDir dir;
  const auto file = dir / "known_hosts";
  // Each writer has its own KnownHosts object, so the writers share nothing but the file and its
  // lock.
  auto recordMany = [&](const std::string& prefix) {
    KnownHosts hosts(file);
    for (int i = 0; i < 10; ++i) hosts.Record(prefix + std::to_string(i) + ":443", kPrint);
  };
  // The fork comes before the threads start, because a child gets only the calling thread and
  // could find a lock held for ever by one that was not copied.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      recordMany("child");
    } catch (...) {
      _exit(1);
    }
    // _exit ends the child without the rest of the test or the exit handlers it inherited from the
    // parent.
    _exit(0);
  }
  {
    // std::jthread joins in its destructor, so all four threads are done when this block ends.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] { recordMany("t" + std::to_string(t)); });
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // One child and four threads record 10 hosts each under different prefixes, which makes 50
  // lines.
  EXPECT_EQ(ParseKnownHosts(readFile(file.string()), "kh").size(), 50u);
}

}  // namespace
}  // namespace kora
