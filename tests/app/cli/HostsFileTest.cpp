#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/cli/HostsFile.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using Hosts = std::vector<std::pair<std::string, std::size_t>>;

Hosts hostsOf(std::string_view text) {
  Hosts hosts;
  for (const auto& entry : ParseHostsFile(text)) hosts.emplace_back(entry.hostname, entry.line);
  return hosts;
}

TEST(HostsFile, AcceptedLines) {
  struct Row {
    std::string text;
    Hosts hosts;
    const char* catches;
  } rows[] = {
      {"tovra01\ntovra02:8443\n[fe80::1]:8443\nfe80::2\n",
       {{"tovra01", 1}, {"tovra02:8443", 2}, {"[fe80::1]:8443", 3}, {"fe80::2", 4}},
       "every form a host name takes"},
      {"# rack 3\n\n  \t\ntovra01  # the old one\n\t tovra02\t\n#tovra03\n",
       {{"tovra01", 4}, {"tovra02", 5}},
       "comments, blank lines and blanks around a name; line numbers count them all"},
      {"tovra01\r\ntovra02\r\n", {{"tovra01", 1}, {"tovra02", 2}}, "CR LF line ends"},
      {"tovra01", {{"tovra01", 1}}, "no line end after the last line"},
      {"\n\n# nothing\n", {}, "no host at all"},
      {std::string(kMaxHostsFileLine - 1, ' ') + "h\n", {{"h", 1}}, "a line of the longest length"},
      {"tovra01 # caf\xc3\xa9\n", {{"tovra01", 1}}, "UTF-8 in a comment"},
      {"\xef\xbb\xbftovra01\n", {{"tovra01", 1}}, "a UTF-8 byte-order mark"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    EXPECT_EQ(hostsOf(row.text), row.hosts);
  }
}

TEST(HostsFile, RefusedLinesNameTheirNumber) {
  struct Row {
    std::string text;
    std::string message;
    const char* catches;
  } rows[] = {
      {"tovra01\ntovra02 tovra03\n", "line 2: more than one host: 'tovra02 tovra03'",
       "two names on a line"},
      {"# a\n\ntovra01:0\n", "line 3: Host name tovra01:0 has an invalid port",
       "a port out of range, counted after a comment and a blank line"},
      {"[fe80::1:8443\n", "line 1: Host name [fe80::1:8443 lacks its closing ']'",
       "an unclosed IPv6 address"},
      {"tovra01,tovra02\n",
       "line 1: Host name tovra01,tovra02 has a character no host name can have: ','",
       "a list on one line"},
      {"ok\n\x7f"
       "ELF\x02\x01\x01",
       "line 2: not text (byte 0x7f)", "a binary file"},
      {std::string("ok # a\0b\n", 9), "line 1: not text (byte 0x00)",
       "a zero byte, even in a comment"},
      {"ok\n" + std::string(kMaxHostsFileLine + 1, 'a'), "line 2: longer than 1024 characters",
       "a line one character too long"},
      {"ok\r\r\n", "line 1: not text (byte 0x0d)", "a lone CR inside a line"},
      {"caf\xc3\xa9\n",
       "line 1: Host name caf\\xc3\\xa9 has a character no host name can have: byte 0xc3",
       "a byte that is no character of its own, told in hex"},
      {"\xef\xbb\xbf\xef\xbb\xbftovra01\n",
       "line 1: Host name \\xef\\xbb\\xbftovra01 has a character no host name can have: byte "
       "0xef",
       "a second byte-order mark"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    test::expectThrowMessage<KoraError>([&] { ParseHostsFile(row.text); }, row.message);
  }
}

TEST(HostsFile, ReadingCapsTheFileAndNamesIt) {
  test::TempDir dir;
  const std::string path = (dir / "hosts").string();
  writeFile(path, "tovra01\n");
  EXPECT_EQ(ReadHostsFile(path).size(), 1u);

  struct Row {
    std::string content;
    std::string message;
  } rows[] = {
      {"# only a comment\n", "Hosts file " + path + " names no host"},
      {"ok\n" + std::string(1 << 20, 'a') + "\n",
       "Hosts file " + path + ", line 2: longer than 1024 characters"},
      {std::string(kMaxHostsFileBytes + 1, '\n'),
       fmt::format("Hosts file {} is larger than {} bytes", path, kMaxHostsFileBytes)},
  };
  for (const auto& row : rows) {
    writeFile(path, row.content);
    test::expectThrowMessage<KoraError>([&] { ReadHostsFile(path); }, row.message);
  }
  const std::string missing = (dir / "missing").string();
  test::expectThrowMessage<KoraError>(
      [&] { ReadHostsFile(missing); },
      "Hosts file " + missing + " cannot be read: No such file or directory");
  test::expectThrowMessage<KoraError>(
      [&] { ReadHostsFile(dir.path().string()); },
      "Hosts file " + dir.path().string() + " cannot be read: Is a directory");
}

TEST(HostsFile, ReadsAPipeUpToTheCap) {
  // A pipe announces no size: `--hosts-file <(generate-hosts)` is read until the cap.
  for (std::size_t size : {std::size_t{8}, kMaxHostsFileBytes + 1}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      std::string text = "tovra01\n";
      text.resize(size, '\n');
      for (std::string_view rest = text; !rest.empty();) {
        ssize_t n = ::write(fds[1], rest.data(), rest.size());
        if (n <= 0) break;  // the reader gave up
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    const std::string path = fmt::format("/dev/fd/{}", fds[0]);
    if (size <= kMaxHostsFileBytes) {
      EXPECT_EQ(ReadHostsFile(path).size(), 1u);
    } else {
      EXPECT_THROW(ReadHostsFile(path), KoraError);
    }
    ::close(fds[0]);
    writer.join();
  }
}

TEST(HostsFile, AddedAfterTheCommandLineEachHostOnce) {
  test::TempDir dir;
  const std::string path = (dir / "hosts").string();
  writeFile(path,
            "Tovra01\n"  // named on the command line already, in another case
            "tovra02\n"
            "TOVRA02:443\n"   // the same host with its port spelled out
            "tovra02:8443\n"  // another port is another host
            "[FE80::1]:443\n"
            "fe80::1\n"               // the same address without brackets and port
            "[fe80:0:0:0:0:0:0:1]\n"  // and spelt out in full
            "[fe80::0001]:443\n");    // and with leading zeros
  RunArguments args;
  args.hostname = std::vector<std::string>{"tovra01", "tovra09"};
  args.hosts_file = path;
  test::LogCapture log;
  AddHostsFromFile(args);
  EXPECT_EQ(*args.hostname, (std::vector<std::string>{"tovra01", "tovra09", "tovra02",
                                                      "tovra02:8443", "[FE80::1]:443"}));
  EXPECT_EQ(
      log.texts(),
      (std::vector<std::string>{
          "Host Tovra01 on line 1 of hosts file " + path + " is named already; it is checked once",
          "Host TOVRA02:443 on line 3 of hosts file " + path +
              " is named already; it is checked once",
          "Host fe80::1 on line 6 of hosts file " + path + " is named already; it is checked once",
          "Host [fe80:0:0:0:0:0:0:1] on line 7 of hosts file " + path +
              " is named already; it is checked once",
          "Host [fe80::0001]:443 on line 8 of hosts file " + path +
              " is named already; it is checked once"}));

  // Without --hostname the file's hosts are all there is.
  RunArguments fromFileOnly;
  fromFileOnly.hosts_file = path;
  AddHostsFromFile(fromFileOnly);
  EXPECT_EQ(fromFileOnly.hostname->front(), "Tovra01");
  EXPECT_EQ(fromFileOnly.hostname->size(), 4u);
}

}  // namespace
}  // namespace kora
