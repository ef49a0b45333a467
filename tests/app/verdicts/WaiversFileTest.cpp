/*
 * Feeds waivers as YAML text to ReadWaivers and as paths to LoadWaiversFile, and checks the
 * entries or the error that come back. ReadWaivers is given the name w.yaml along with the text
 * and puts it, with a line number, at the head of its messages, so these cases need no file. The
 * refusals go through expectThrowMessage with the expected text written out, so a reworded message
 * has to be changed here as well. Only the last test touches the disk, in a TempDir of its own.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "app/verdicts/WaiversFile.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

TEST(WaiversFileTest, ReadsEntriesWithTheirLines) {
  const auto waivers = ReadWaivers(
      "# accepted by the storage team\n"
      "- host: tovra0?.example.com\n"
      "  controller: hnhba1\n"
      "  reason: Supported by agreement <b>42</b>\n"
      "  expires: 2027-03-31\n"
      "- {host: tovra09, controller: \"1000:005D:1028:1f49\", reason: retiring, "
      "expires: '2026-12-16', releases: [Tovra 8.0 U1, \"8.0\"]}\n",
      "w.yaml");
  ASSERT_EQ(waivers.size(), 2u);
  EXPECT_EQ(waivers[0].host, "tovra0?.example.com");
  EXPECT_EQ(waivers[0].controller, "hnhba1");
  EXPECT_EQ(waivers[0].reason, "Supported by agreement <b>42</b>");
  EXPECT_EQ(ExpiresText(waivers[0]), "2027-03-31");
  EXPECT_EQ(waivers[0].line, 2);
  EXPECT_EQ(waivers[1].line, 6);
  EXPECT_TRUE(waivers[0].releases.empty());
  EXPECT_EQ(waivers[1].releases, (std::vector<std::string>{"Tovra 8.0 U1", "8.0"}));
  // Empty text and text with comments alone are a valid file without waivers, not an error.
  EXPECT_TRUE(ReadWaivers("", "w.yaml").empty());
  EXPECT_TRUE(ReadWaivers("# nothing waived yet\n", "w.yaml").empty());
}

TEST(WaiversFileTest, MalformedFilesNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The line named is that of the faulty key or value; a missing key has none, so the entry's
  // first line stands in. 2027-02-30 has the right shape but is no day of the calendar, and
  // 2027-1-01 lacks a digit. Byte 0xe9 opens a longer UTF-8 sequence, so the closing quote after
  // it, 0x22, is the byte reported. The NUL is left for YAML to decode, since a real one would end
  // the C string there.
  const Case cases[] = {
      // An unknown key is a typo that would silently waive nothing.
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n  expiry: x\n",
       "w.yaml, line 5: unknown key \"expiry\" (host, controller, reason, expires, releases)"},
      {"- host: a\n  controller: hnhba1\n  expires: 2027-01-01\n",
       "w.yaml, line 1: missing \"reason\""},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n  releases: 8.0\n",
       "w.yaml, line 5: \"releases\" must be a list of release names"},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n  releases:\n"
       "  - [8.0]\n",
       "w.yaml, line 6: \"releases\" must be a list of release names"},
      {"- host: a\n  controller: hnhba1\n  reason: ''\n  expires: 2027-01-01\n",
       "w.yaml, line 3: \"reason\" is empty"},
      // The results would carry it raw, and the next run's comparison could not read them.
      {"- host: a\n  controller: hnhba1\n  reason: \"Caf\xe9\"\n  expires: 2027-01-01\n",
       "w.yaml, line 3: invalid trailing UTF-8 octet: byte 0x22"},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-02-30\n",
       "w.yaml, line 4: \"expires\" is not a date (YYYY-MM-DD): \"2027-02-30\""},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 31.03.2027\n",
       "w.yaml, line 4: \"expires\" is not a date (YYYY-MM-DD): \"31.03.2027\""},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-1-01\n",
       "w.yaml, line 4: \"expires\" is not a date (YYYY-MM-DD): \"2027-1-01\""},
      // A pattern that takes every host would hide the fleet's faults.
      {"- host: '*'\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n",
       "w.yaml, line 1: the host pattern \"*\" matches every host; name the hosts"},
      {"- host: '?*'\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n",
       "w.yaml, line 1: the host pattern \"?*\" matches every host; name the hosts"},
      {"- host: a\n  controller: 1000:5d:1028:1f49\n  reason: r\n  expires: 2027-01-01\n",
       "w.yaml, line 2: \"controller\" is neither a device name nor PCI ids vvvv:dddd:ssss:ssss: "
       "\"1000:5d:1028:1f49\""},
      {"- host: a\n  host: b\n", "w.yaml, line 2: \"host\" given twice"},
      {"- host: [a, b]\n", "w.yaml, line 1: \"host\" must be text"},
      {"host: a\n", "w.yaml, line 1: the file must be a list of waivers"},
      {"- just text\n",
       "w.yaml, line 1: each waiver must be a map of host, controller, reason and expires"},
      {"- host: a\n  reason: [unclosed\n  expires: 2027-01-01\n",
       "w.yaml, line 3: did not find expected ',' or ']' while parsing a flow sequence (from "
       "line 2)"},
      // The YAML reader's own word, at its line: yaml-cpp let these pass or lost the line.
      {"- host: a\n  controller: hnhba1\n  reason: \"unterminated\n  expires: 2027-01-01\n",
       "w.yaml, line 5: found unexpected end of stream while scanning a quoted scalar (from line "
       "3)"},
      {"- host: a\n  controller: hnhba1\n  reason: r\x01x\n  expires: 2027-01-01\n",
       "w.yaml, line 3: control characters are not allowed: byte 0x01"},
      {"- host: a\n---\n- x\n", "w.yaml, line 2: a second document; the file must be one"},
      {"- host: a\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n---\n",
       "w.yaml, line 5: a second document; the file must be one"},
      // A NUL written as an escape: fnmatch would see "*" where the checks see the whole text.
      {"- host: \"*\\u0000 only web01\"\n  controller: hnhba1\n  reason: r\n  expires: "
       "2027-01-01\n",
       "w.yaml, line 1: \"host\" has a control character: \"*\\x00 only web01\""},
      {"- host: a\n  controller: hnhba1\n  reason: \"a\\tb\"\n  expires: 2027-01-01\n",
       "w.yaml, line 3: \"reason\" has a control character: \"a\\x09b\""},
  };
  for (const auto& c : cases)
    test::expectThrowMessage<WaiversError>([&] { ReadWaivers(c.text, "w.yaml"); }, c.message);
}

TEST(WaiversFileTest, PatternsThatTakeEveryHostOfAKindAreRefused) {
  struct Case {
    const char* pattern;
    // Goes into the expected message after the word "matches", so it has to be the reader's exact
    // phrase.
    const char* every;  // nullptr: the pattern is accepted
  };
  // A pattern is refused when it takes a whole kind of host, however it is spelled: [!~]* asks
  // just for a first character other than a tilde, and [[]* for the opening bracket of an IPv6
  // address. A fixed part that narrows the choice makes it acceptable, such as the prefix in web*
  // or the port in *:8443.
  const Case cases[] = {
      {"*", "every host"},
      {"[!~]*", "every host"},
      {"[[:alnum:]]*", "every host"},
      {"*[0-9a-z]*", "every host"},
      {"?*", "every host"},
      {"*.*", "every host named with a dot"},
      {"*:*", "every host given with a port"},
      {"[[]*", "every host given as an IPv6 address"},
      {"*.example.com", nullptr},
      {"tovra0?.example.com", nullptr},
      {"web*", nullptr},
      {"*:8443", nullptr},
  };
  for (const auto& c : cases) {
    // The single quotes are needed: bare, a leading * would be a YAML alias and a leading [ a flow
    // sequence.
    const std::string text = fmt::format(
        "- host: '{}'\n  controller: hnhba1\n  reason: r\n  expires: 2027-01-01\n", c.pattern);
    if (!c.every) {
      EXPECT_EQ(ReadWaivers(text, "w.yaml").size(), 1u) << c.pattern;
      continue;
    }
    test::expectThrowMessage<WaiversError>(
        [&] { ReadWaivers(text, "w.yaml"); },
        fmt::format("w.yaml, line 1: the host pattern \"{}\" matches {}; name the hosts", c.pattern,
                    c.every));
  }
}

TEST(WaiversFileTest, AFileTooLargeOrMissingIsAnError) {
  test::TempDir dir;
  const std::string big = (dir / "big.yaml").string();
  // One byte over the limit. The content is one long YAML comment, which would otherwise read as
  // an empty list, so the size alone causes the refusal. The message below spells out 1048576 and
  // has to follow a change of the constant.
  writeFile(big, std::string(kMaxWaiversFileBytes + 1, '#'));
  test::expectThrowMessage<WaiversError>([&] { LoadWaiversFile(big); },
                                         "Waivers file " + big + " is larger than 1048576 bytes");
  const std::string missing = (dir / "none.yaml").string();
  test::expectThrowMessage<WaiversError>(
      [&] { LoadWaiversFile(missing); },
      "Cannot read waivers file " + missing + ": No such file or directory");
  // A named pipe without a writer held the run at its opening.
  const std::string fifo = (dir / "fifo.yaml").string();
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
  // loader that waited would hang the test instead of failing it. Without the FIFO the error would
  // be that of a missing file, hence the assertion.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::expectThrowMessage<WaiversError>(
      [&] { LoadWaiversFile(fifo); }, "Cannot read waivers file " + fifo + ": not a regular file");
  // Deep nesting is refused by the parser, not by the stack.
  EXPECT_THROW(ReadWaivers(std::string(100000, '['), "w.yaml"), WaiversError);
}

}  // namespace
}  // namespace kora
