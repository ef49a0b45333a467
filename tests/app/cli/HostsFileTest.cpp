/*
 * Checks reading the hosts file, from its text to the run's arguments. ParseHostsFile turns text
 * into entries with a host name, a line number and perhaps a placement, and refuses a bad line by
 * its number; ReadHostsFile adds the file's name to such messages, caps the size and refuses a
 * file without hosts. AddHostsFromFile then merges the entries into the hosts of the command line,
 * which must already be in the arguments, because the first spelling of a host is the one that
 * stays.
 */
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

// Reduces the entries to name and line number, so that a row can be compared in one step;
// placements are left to placedOf.
Hosts hostsOf(std::string_view text) {
  Hosts hosts;
  for (const auto& entry : ParseHostsFile(text)) hosts.emplace_back(entry.hostname, entry.line);
  return hosts;
}

TEST(HostsFile, AcceptedLines) {
  // The row with the longest line fills it with kMaxHostsFileLine - 1 blanks and one letter, so it
  // is exactly at the limit. The blanks count towards the length although they are dropped from
  // the name.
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
  // The row with a zero byte passes its length, 9, because a string made from the bare literal
  // would end at that byte. The "\x7f" stands apart from "ELF" because E is a hexadecimal digit
  // and would be read as part of the escape.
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
  // In "ok\r\r\n" the second CR belongs to the line end and the first is left over as a control
  // byte. Of two byte-order marks only the first is skipped, so the second becomes part of the
  // host name.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    // The messages carry a line number but no file name, since the parser sees only text;
    // ReadHostsFile puts the name in front.
    test::expectThrowMessage<KoraError>([&] { ParseHostsFile(row.text); }, row.message);
  }
}

// "host (cluster, datacenter)" for each entry; no parentheses for a host the line places nowhere.
std::vector<std::string> placedOf(std::string_view text) {
  // A missing datacenter shows as nothing after the comma, which keeps "cluster only" apart from
  // "no placement".
  std::vector<std::string> placed;
  for (const auto& entry : ParseHostsFile(text)) {
    placed.push_back(entry.hostname);
    if (entry.placement)
      placed.back() += " (" + entry.placement->cluster + ", " + entry.placement->datacenter + ")";
  }
  return placed;
}

TEST(HostsFile, ALineMayNameTheHostsClusterAndDatacenter) {
  // A '#' ends a bare name even without a blank before it, so "Prod-A# rack 3" gives Prod-A, while
  // inside quotes it belongs to the name, as in "Prod A #2".
  struct Row {
    std::string text;
    std::vector<std::string> placed;
    const char* catches;
  } rows[] = {
      {"tovra01 cluster=Prod-A datacenter=DC1\n", {"tovra01 (Prod-A, DC1)"}, "both"},
      {"tovra01\tdatacenter=DC1   cluster=Prod-A\n", {"tovra01 (Prod-A, DC1)"}, "either order"},
      {"[fe80::1]:8443 cluster=Prod-A\n",
       {"[fe80::1]:8443 (Prod-A, )"},
       "an IPv6 name with a port, a cluster without a datacenter"},
      {"tovra01 cluster=Prod-A# rack 3\ntovra02 # cluster=Prod-B\n",
       {"tovra01 (Prod-A, )", "tovra02"},
       "a comment ends a bare name and hides a setting"},
      {"tovra01 cluster=\"Prod A #2\" datacenter=\"Main hall\"  # the old one\n",
       {"tovra01 (Prod A #2, Main hall)"},
       "quoted names hold blanks and a '#'"},
      {"tovra01 cluster=<b>&amp;\n", {"tovra01 (<b>&amp;, )"}, "markup is a name like any other"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    EXPECT_EQ(placedOf(row.text), row.placed);
  }
}

TEST(HostsFile, BadClusterFormsNameTheirLine) {
  // Three rows lead to the same "needs a name": nothing after the sign, a quoted blank, and "#x",
  // where the comment begins at once and leaves the name empty. A datacenter needs a cluster,
  // though a cluster may stand alone.
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"tovra01 rack=3\n",
       "line 1: unknown setting 'rack=': a host may be followed by cluster= and datacenter="},
      {"tovra01 cluster=A cluster=B\n", "line 1: cluster= given twice"},
      {"tovra01 cluster=\n", "line 1: cluster= needs a name"},
      {"tovra01 cluster=\" \"\n", "line 1: cluster= needs a name"},
      {"tovra01 cluster=#x\n", "line 1: cluster= needs a name"},
      {"tovra01 cluster=\"Prod A\n", "line 1: cluster= has no closing '\"'"},
      {"tovra01 cluster=\"Prod\"A\n", "line 1: cluster= has more after its closing '\"'"},
      {"tovra01 cluster=Prod\"A\"\n",
       "line 1: cluster= has a '\"' inside its name: quote the whole name"},
      {"tovra01 datacenter=DC1\n",
       "line 1: datacenter= without cluster=: name the host's cluster too"},
      {"cluster=Prod-A tovra01\n",
       "line 1: 'cluster=Prod-A' comes before any host: the host comes first"},
      {"tovra01 cluster=A tovra02\n", "line 1: more than one host: 'tovra01 cluster=A tovra02'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    test::expectThrowMessage<KoraError>([&] { ParseHostsFile(row.text); }, row.message);
  }
}

TEST(HostsFile, ReadingCapsTheFileAndNamesIt) {
  test::TempDir dir;
  const std::string path = (dir / "hosts").string();
  writeFile(path, "tovra01\n");
  EXPECT_EQ(ReadHostsFile(path).size(), 1u);

  // The second row's line is over a million characters long, yet the message has to be about the
  // line and not the file's size. The last row holds nothing but line ends, so only its size can
  // be at fault.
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
  // A directory can be named like a file but not read like one, and the system's own reason is
  // passed on in the message.
  test::expectThrowMessage<KoraError>(
      [&] { ReadHostsFile(dir.path().string()); },
      "Hosts file " + dir.path().string() + " cannot be read: Is a directory");
}

TEST(HostsFile, ReadsAPipeUpToTheCap) {
  // A pipe announces no size: `--hosts-file <(generate-hosts)` is read until the cap.
  for (std::size_t size : {std::size_t{8}, kMaxHostsFileBytes + 1}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer needs its own thread: a pipe holds only a limited amount, so writing the large
    // text before anyone reads would block for ever.
    std::thread writer([&] {
      std::string text = "tovra01\n";
      // The padding is blank lines, which are allowed, so the large text can be refused only for
      // its size.
      text.resize(size, '\n');
      for (std::string_view rest = text; !rest.empty();) {
        ssize_t n = ::write(fds[1], rest.data(), rest.size());
        if (n <= 0) break;  // the reader gave up
        // A write to a pipe may take only part of the data, so the loop goes on with what is left.
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    // /dev/fd gives the open read end a path, which is also the form in which a shell hands over
    // <(...).
    const std::string path = fmt::format("/dev/fd/{}", fds[0]);
    if (size <= kMaxHostsFileBytes) {
      EXPECT_EQ(ReadHostsFile(path).size(), 1u);
    } else {
      EXPECT_THROW(ReadHostsFile(path), KoraError);
    }
    ::close(fds[0]);
    // Joined only after the read end is closed: when the reader stops at the cap, the writer may
    // still be blocked on a full pipe, and joining first could wait for ever.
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
  // Command-line hosts come first, then new ones in the order of the file, each as it was first
  // written: [FE80::1]:443 keeps its capitals and port although a plainer spelling follows.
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

  // No line of this file names a cluster, so no placement may be made up for its hosts.
  EXPECT_TRUE(args.placements.empty());

  // Without --hostname the file's hosts are all there is.
  RunArguments fromFileOnly;
  fromFileOnly.hosts_file = path;
  AddHostsFromFile(fromFileOnly);
  EXPECT_EQ(fromFileOnly.hostname->front(), "Tovra01");
  // The four are Tovra01, tovra02, tovra02:8443 and [FE80::1]:443; with no earlier name to match,
  // the first line now counts and keeps its capital letter.
  EXPECT_EQ(fromFileOnly.hostname->size(), 4u);
}

TEST(HostsFile, PlacementsGoUnderTheNameTheRunGivesTheHost) {
  test::TempDir dir;
  const std::string path = (dir / "hosts").string();
  writeFile(path,
            "TOVRA01 cluster=Prod-A datacenter=DC1\n"  // named on the command line as tovra01
            "tovra02 cluster=Prod-B\n"
            "tovra02:443 cluster=Prod-C\n"  // placed already: the first placement stands
            "tovra03\n");
  RunArguments args;
  // The command line writes the name in small letters and the file in capitals. The host is a
  // duplicate, but its line still supplies the placement.
  args.hostname = std::vector<std::string>{"tovra01"};
  args.hosts_file = path;
  test::LogCapture log;
  AddHostsFromFile(args);
  HostPlacements expected;
  expected["tovra01"] = {"", "DC1", "Prod-A", false};
  expected["tovra02"] = {"", "", "Prod-B", false};
  EXPECT_EQ(args.placements, expected);
  EXPECT_EQ(*args.hostname, (std::vector<std::string>{"tovra01", "tovra02", "tovra03"}));
}

}  // namespace
}  // namespace kora
