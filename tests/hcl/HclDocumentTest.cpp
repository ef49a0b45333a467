/*
 * Checks how the text of a compatibility list becomes the document the store works with. Text goes
 * piecewise into `HclDocumentParser`, `finish` yields the JSON value, and `prepareHclDocument`
 * then readies it in place: it tags entries, adds absent sections and, when asked to sanitize,
 * normalises ids or refuses the list. Further tests cover the publication time, the round trip
 * through a file, large documents, and the errors for bad text and unreadable files. Expected
 * results are mostly whole serialised documents, so member order is part of what is tested.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "hcl/HclDocument.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// An install parses in install mode, which adds members to entries as they end; readying that
// must give what readying a plain parse gives, refusals included. One character at a time splits
// every key into pieces.
std::string prepared(const std::string& text, bool sanitize, bool cpuCheck = false,
                     HclParseMode mode = HclParseMode::plain) {
  // The zero is the size hint and means that the length isn't known in advance.
  HclDocumentParser parser(0, mode);
  for (char c : text) parser.write(&c, 1);
  // `finish` has to follow the last write, and readying needs the complete value it returns.
  json::value document = parser.finish();
  prepareHclDocument(document, sanitize, cpuCheck);
  // Serialising keeps the order of members, so the expected strings also pin where added members
  // go.
  return json::serialize(document);
}

// Each row is run through both parse modes and must give the same stored text or the same refusal.
TEST(HclDocumentTest, NormalisesTheFeedFormOrRefusesIt) {
  struct Row {
    const char* catches;
    const char* feed;
    const char* stored;   // the stored form, member order included; nullptr: refused
    const char* message;  // why it is refused
  };
  // Worked values: "1000" is 0x1000 = 4096, "005D" is 93 and "8086" is 32902. A JSON number 4096
  // is read as the digits "4096", so it becomes 0x4096 = 16534. Added members go at the end of an
  // entry in the order vid, did, svid, ssid, releases, type, while existing ones are changed in
  // place. What counts for width is the value: nineteen digits ending in 1 are simply 1, but a 1
  // followed by sixteen f needs 65 bits and stays text.
  const Row rows[] = {
      {"hex ids become integers, absent ids become 0 and releases an object, all appended",
       R"({"data":{"controller":[{"vid":"1000","did":"005D","model":"m"}]}})",
       R"({"data":{"controller":[{"vid":4096,"did":93,"model":"m","svid":0,"ssid":0,)"
       R"("releases":{},"type":"controller"}],"ssd":[],"nic":[]}})",
       nullptr},
      {"a JSON number is read through its decimal text as hexadecimal digits",
       R"({"data":{"nic":[{"vid":4096,"did":"0","svid":"00","ssid":"ffff","releases":{}}]}})",
       R"({"data":{"nic":[{"vid":16534,"did":0,"svid":0,"ssid":65535,"releases":{},)"
       R"("type":"nic"}],"controller":[],"ssd":[]}})",
       nullptr},
      {"an ssd without vid is a SCSI disk: left alone; one with vid is tagged in place",
       R"({"data":{"ssd":[{"productid":"X"},{"type":"old","vid":"8086","releases":{"a":{}}}]}})",
       R"({"data":{"ssd":[{"productid":"X"},{"type":"ssd","vid":32902,"releases":{"a":{}},)"
       R"("did":0,"svid":0,"ssid":0}],"controller":[],"nic":[]}})",
       nullptr},
      {"a NIC without ids still gets them; hdd entries are never touched",
       R"({"data":{"hdd":[{"vid":"zz"}],"nic":[{}]}})",
       R"({"data":{"hdd":[{"vid":"zz"}],"nic":[{"vid":0,"did":0,"svid":0,"ssid":0,)"
       R"("releases":{},"type":"nic"}],"controller":[],"ssd":[]}})",
       nullptr},
      {"ids above the signed range stay exact",
       R"({"data":{"controller":[{"vid":"ffffffffffffffff","did":"0000000000000000001"}]}})",
       R"({"data":{"controller":[{"vid":18446744073709551615,"did":1,"svid":0,"ssid":0,)"
       R"("releases":{},"type":"controller"}],"ssd":[],"nic":[]}})",
       nullptr},

      {"top level not an object", "[]", nullptr, "the list is not a JSON object"},
      {"no data", R"({"eula":{}})", nullptr, "the list has no data member"},
      {"data of the wrong type", R"({"data":[]})", nullptr, "data is not an object"},
      {"a section of the wrong type", R"({"data":{"controller":{}}})", nullptr,
       "data.controller is not an array"},
      {"an entry that is not an object", R"({"data":{"nic":[{},1]}})", nullptr,
       "data.nic[1] is not an object"},
      {"an hdd entry that is not an object", R"({"data":{"hdd":["x"]}})", nullptr,
       "data.hdd[0] is not an object"},
      {"a 0x prefix", R"({"data":{"controller":[{"vid":"0x1000"}]}})", nullptr,
       "data.controller[0].vid is not a hexadecimal PCI id: '0x1000'"},
      {"blanks around the digits", R"({"data":{"ssd":[{"vid":"10","did":" 1000"}]}})", nullptr,
       "data.ssd[0].did is not a hexadecimal PCI id: ' 1000'"},
      {"an empty id", R"({"data":{"nic":[{"svid":""}]}})", nullptr,
       "data.nic[0].svid is not a hexadecimal PCI id: ''"},
      {"a fractional number", R"({"data":{"nic":[{"ssid":4096.5}]}})", nullptr,
       "data.nic[0].ssid is not a hexadecimal PCI id: '4.0965E3'"},
      {"a negative number", R"({"data":{"nic":[{"vid":-1}]}})", nullptr,
       "data.nic[0].vid is not a hexadecimal PCI id: '-1'"},
      {"more digits than 64 bits hold: kept as text, which no lookup reads as an id",
       R"({"data":{"nic":[{"vid":"1ffffffffffffffff"}]}})",
       R"({"data":{"nic":[{"vid":"1ffffffffffffffff","did":0,"svid":0,"ssid":0,"releases":{},)"
       R"("type":"nic"}],"controller":[],"ssd":[]}})",
       nullptr},
      {"releases as an array", R"({"data":{"controller":[{"vid":"1","releases":["8.0"]}]}})",
       nullptr, R"(BAD DB! Releases should be a dict: ["8.0"])"},
      {"releases as a string", R"({"data":{"nic":[{"releases":"Tovra 8.0"}]}})", nullptr,
       "BAD DB! Releases should be a dict: Tovra 8.0"},
      {"members are known by their text, escapes decoded",
       R"({"data":{"nic":[{"v\u0069d":"1","releases":{},"typ\u0065":"x"}]}})",
       R"({"data":{"nic":[{"vid":1,"releases":{},"type":"nic","did":0,"svid":0,"ssid":0}],)"
       R"("controller":[],"ssd":[]}})",
       nullptr},
      {"only the sections of the top-level data are readied",
       R"({"x":{"data":{"nic":[{}]}},"data":{"nic":[{"data":{"nic":[{}]},)"
       R"("a-member-name-longer-than-any-added":[{"vid":"1"}]}],"hdd":[{}]}})",
       R"({"x":{"data":{"nic":[{}]}},"data":{"nic":[{"data":{"nic":[{}]},)"
       R"("a-member-name-longer-than-any-added":[{"vid":"1"}],"vid":0,"did":0,"svid":0,)"
       R"("ssid":0,"releases":{},"type":"nic"}],"hdd":[{}],"controller":[],"ssd":[]}})",
       nullptr},
  };
  for (const Row& row : rows) {
    for (HclParseMode mode : {HclParseMode::plain, HclParseMode::install}) {
      SCOPED_TRACE(::testing::Message()
                   << row.catches << (mode == HclParseMode::install ? " (install parse)" : ""));
      if (row.stored) {
        EXPECT_EQ(prepared(row.feed, true, false, mode), row.stored);
      } else {
        // The exact message is compared, so the path it names, such as data.nic[1], must also be
        // the same in both modes.
        test::expectThrowMessage<HclFormatError>([&] { prepared(row.feed, true, false, mode); },
                                                 row.message);
      }
    }
  }
}

// Readying a list that is already in the stored form must not convert its ids again: 4096 would
// turn into 16534.
TEST(HclDocumentTest, TheStoredFormKeepsItsIdsAndOnlyIt) {
  struct Row {
    const char* catches;
    const char* list;
    const char* prepared;
  };
  // The form is decided for the whole list. In the second row one entry with "1000" makes it the
  // feed form, so its neighbour's integer 4096 is read as hexadecimal digits and becomes 16534,
  // while "1000" becomes 4096. In the first row neither the untagged controller without a vid nor
  // the overlong ssid kept as text counts against the stored form.
  const Row rows[] = {
      {"every entry tagged, its ids integers: as it stands",
       R"({"data":{"controller":[{"vid":4096,"did":93,"svid":0,"ssid":0,"releases":{},)"
       R"("type":"controller"},{"model":"no vid"}],"ssd":[],"nic":[{"vid":32902,"did":5515,)"
       R"("svid":0,"ssid":"1ffffffffffffffff","releases":{},"type":"nic"}]}})",
       R"({"data":{"controller":[{"vid":4096,"did":93,"svid":0,"ssid":0,"releases":{},)"
       R"("type":"controller"},{"model":"no vid"}],"ssd":[],"nic":[{"vid":32902,"did":5515,)"
       R"("svid":0,"ssid":"1ffffffffffffffff","releases":{},"type":"nic"}]}})"},
      {"one entry with hexadecimal text: all of it is the feed form",
       R"({"data":{"controller":[{"vid":4096,"releases":{},"type":"controller"},)"
       R"({"vid":"1000","releases":{},"type":"controller"}]}})",
       R"({"data":{"controller":[{"vid":16534,"releases":{},"type":"controller","did":0,)"
       R"("svid":0,"ssid":0},{"vid":4096,"releases":{},"type":"controller","did":0,"svid":0,)"
       R"("ssid":0}],"ssd":[],"nic":[]}})"},
      {"an entry tagged with another section: the feed form",
       R"({"data":{"nic":[{"vid":4096,"releases":{},"type":"controller"}]}})",
       R"({"data":{"nic":[{"vid":16534,"releases":{},"type":"nic","did":0,"svid":0,"ssid":0}],)"
       R"("controller":[],"ssd":[]}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    EXPECT_EQ(prepared(row.list, true), row.prepared);
  }
}

// Sanitizing refuses a list whose sections are all absent or empty, since an install of it would
// leave nothing to look up.
TEST(HclDocumentTest, AListWithoutDeviceEntriesIsNoCompatibilityList) {
  for (const char* list : {R"({"data":{}})", R"({"data":{"controller":[],"hdd":[]}})"}) {
    for (HclParseMode mode : {HclParseMode::plain, HclParseMode::install}) {
      test::expectThrowMessage<HclFormatError>(
          [&] { prepared(list, true, true, mode); },
          "the list has no device entries: it is not a compatibility list");
    }
  }
  // Loading what the store wrote, or the list it builds when it has none, refuses nothing.
  EXPECT_EQ(prepared(R"({"data":{}})", false), R"({"data":{"controller":[],"ssd":[],"nic":[]}})");
}

// A few characters of text can each become a full JSON value, so the parser has to refuse by what
// the values cost and not just by the length of the text.
TEST(HclDocumentTest, ATextDenseWithSmallValuesIsRefusedBeforeItExhaustsMemory) {
  struct Row {
    const char* catches;
    std::string open, unit;
  };
  // `open` starts a container that is never closed, and `unit` is repeated inside it; the text up
  // to any point is a valid beginning, so a refusal isn't a syntax error.
  const Row rows[] = {
      {"a run of zeros", "[", "0,"},
      {"a run of empty arrays", "[", "[],"},
      {"a run of empty members", "{", R"("":0,)"},
  };
  // Pieces are filled with whole units: "0," fills 65536 bytes exactly, while the three-byte and
  // five-byte units stop at 65535.
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::size_t kText = std::size_t(64) << 20;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    std::string piece;
    while (piece.size() + row.unit.size() <= kPiece) piece += row.unit;
    HclDocumentParser parser;
    parser.write(row.open.data(), row.open.size());
    // Declared outside the try block because it is checked after the exception. It counts accepted
    // pieces only: the write that throws leaves the loop before the increment.
    std::size_t written = 0;
    try {
      for (; written < kText; written += piece.size()) parser.write(piece.data(), piece.size());
      // Reached only when all 64 MiB were accepted without an exception.
      ADD_FAILURE() << "the whole text was taken";
    } catch (const HclFormatError& e) {
      // Only the start of the message is compared, because the amounts that follow depend on the
      // row.
      EXPECT_TRUE(std::string_view(e.what()).starts_with("the list is refused: its first "))
          << e.what();
    }
    // Refused within its first few megabytes, so its memory stayed within a few times that.
    EXPECT_LT(written, std::size_t(4) << 20);
  }
}

// Without sanitizing, "1000" stays text, absent ids aren't added and releases given as an array
// aren't refused. The tag and the absent sections are still added.
TEST(HclDocumentTest, LoadingTagsEntriesWithoutNormalising) {
  EXPECT_EQ(prepared(R"({"data":{"controller":[{"vid":"1000","releases":[]}]}})", false),
            R"({"data":{"controller":[{"vid":"1000","releases":[],"type":"controller"}],)"
            R"("ssd":[],"nic":[]}})");
}

TEST(HclDocumentTest, ProcessorSectionOnlyWithTheProcessorCheck) {
  // Off: the section is neither added nor read.
  EXPECT_EQ(prepared(R"({"data":{"cpu":[{}]}})", true, false),
            R"({"data":{"cpu":[{}],"controller":[],"ssd":[],"nic":[]}})");
  // On: added when absent, and every entry needs CPUIDs.
  EXPECT_EQ(prepared(R"({"data":{"hdd":[{}]}})", true, true),
            R"({"data":{"hdd":[{}],"controller":[],"ssd":[],"nic":[],"cpu":[]}})");
  // The first entry is valid, so the index in the message shows that the check goes past it to the
  // entry at fault.
  test::expectThrowMessage<HclFormatError>(
      [&] { prepared(R"({"data":{"cpu":[{"CPUIDs":["6.8F.8"]},{"Series":"x"}]}})", true, true); },
      "data.cpu[1] has no CPUIDs");
}

// Both the conversion to UTC and the strictness of the accepted format are covered.
TEST(HclDocumentTest, ParsesUpdateTimesIntoUtc) {
  struct Row {
    const char* catches;
    const char* text;
    const char* utc;  // nullptr: refused
  };
  // 09:30 PM is 21:30, and seven hours on it is 04:30 the next day. For PST, 16:05 plus eight
  // hours is 00:05, which here also carries into the next year.
  const Row rows[] = {
      {"PDT is seven hours behind, across midnight", "March 14, 2023, 09:30 PM PDT",
       "2023-03-15 04:30:00"},
      {"PST is eight hours behind", "December 31, 2023, 04:05 PM PST", "2024-01-01 00:05:00"},
      {"another zone is taken as UTC", "July 4, 2024, 11:00 AM CET", "2024-07-04 11:00:00"},
      {"12 AM is midnight", "January 1, 2024, 12:15 AM UTC", "2024-01-01 00:15:00"},
      {"12 PM is noon", "January 1, 2024, 12:15 PM UTC", "2024-01-01 12:15:00"},
      {"a one-digit hour", "January 1, 2024, 9:15 PM UTC", "2024-01-01 21:15:00"},
      {"another format", "2023-03-14 21:30:00 PDT", nullptr},
      {"no zone", "March 14, 2023, 09:30 PM", nullptr},
      {"hour past 12", "March 14, 2023, 13:30 PM PDT", nullptr},
      {"a day the month lacks", "February 30, 2023, 09:30 PM PDT", nullptr},
      {"no month name", "Marc 14, 2023, 09:30 PM PDT", nullptr},
      {"one-digit minutes", "March 14, 2023, 09:3 PM PDT", nullptr},
      {"empty", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    if (row.utc) {
      EXPECT_EQ(formatHclTime(parseJsonUpdatedTime(row.text)), row.utc);
    } else {
      // A refusal quotes the text unchanged, so the empty string shows up as a pair of quotes with
      // nothing between them.
      test::expectThrowMessage<HclFormatError>(
          [&] { parseJsonUpdatedTime(row.text); },
          std::string("Unrecognised jsonUpdatedTime: '") + row.text + "'");
    }
  }
}

// An unfamiliar zone is a warning and not a refusal; the time is still accepted.
TEST(HclDocumentTest, WarnsAboutAnUnexpectedZone) {
  test::LogCapture log;
  parseJsonUpdatedTime("March 14, 2023, 09:30 PM CEST");
  EXPECT_TRUE(log.contains("Unexpected timezone: CEST, by default use it as UTC"));
}

TEST(HclDocumentTest, PublicationTimeComesFromTheTextThenTheTimestampThenTheClock) {
  // Formats the time so that the expected values can be written in UTC.
  auto timeOf = [](const char* text) {
    return formatHclTime(getDocumentUpdateTime(json::parse(text)));
  };
  // Both sources are present and disagree, which proves that the text wins over the timestamp.
  EXPECT_EQ(timeOf(R"({"timestamp":1,"jsonUpdatedTime":"March 14, 2023, 09:30 PM PDT"})"),
            "2023-03-15 04:30:00");
  // A null text counts as absent. The quarter second survives as ".250000", while whole seconds
  // are printed without a fraction.
  EXPECT_EQ(timeOf(R"({"jsonUpdatedTime":null,"timestamp":1678854600.25})"),
            "2023-03-15 04:30:00.250000");
  // Without either, two answers never compare equal.
  json::value bare = json::parse(R"({"data":{}})");
  // With neither member the time comes from the clock at each call, so such a list never looks as
  // old as one seen before.
  EXPECT_NE(getDocumentUpdateTime(bare), getDocumentUpdateTime(bare));
  // A member that is present with the wrong type is refused and doesn't fall through to the next
  // source.
  EXPECT_THROW(timeOf(R"({"jsonUpdatedTime":20230314})"), HclFormatError);
  EXPECT_THROW(timeOf(R"({"timestamp":"yesterday"})"), HclFormatError);
}

TEST(HclDocumentTest, ParsesInPiecesAndWritesTheSameText) {
  const std::string text =
      R"({"z":1,"data":{"nic":[{"b":[1,2.5,"x"],"a":null}]},"eula":{"k":"\u00e9"}})";
  HclDocumentParser parser;
  for (char c : text) parser.write(&c, 1);
  json::value document = parser.finish();

  test::TempDir dir;
  writeHclDocumentFile(document, dir / "out.json");
  // Compared with the reparsed text and not the literal, because the escape is written out as the
  // decoded character.
  EXPECT_EQ(readFile(dir / "out.json"), json::serialize(json::parse(text)));
  // Reading the file back must give the same document, member order included.
  EXPECT_EQ(json::serialize(readHclDocumentFile(dir / "out.json")), json::serialize(document));
}

// A list of several megabytes takes arena blocks from mappings rather than the heap, whether
// its length is announced (one large first block) or not (blocks that grow past 2 MiB).
TEST(HclDocumentTest, ParsesADocumentOfSeveralMegabytesWithOrWithoutItsLength) {
  // Enough entries to pass the 2 MiB mark.
  json::array entries;
  for (int i = 0; i < 40000; ++i) {
    entries.push_back({{"id", i}, {"model", "Controller " + std::to_string(i)}, {"vid", "1000"}});
  }
  const std::string text = json::serialize(json::object{{"data", {{"controller", entries}}}});
  // Guards the premise: if the entries were made smaller, the large-block path would no longer be
  // exercised and the test would pass without meaning.
  ASSERT_GT(text.size(), 2u << 20);
  for (std::size_t hint : {text.size(), std::size_t(0)}) {
    HclDocumentParser parser(hint);
    for (std::size_t at = 0; at < text.size(); at += 65536) {
      // The last piece is usually shorter than 65536 bytes, hence the minimum.
      parser.write(text.data() + at, std::min<std::size_t>(65536, text.size() - at));
    }
    json::value document = parser.finish();
    EXPECT_EQ(json::serialize(document), text) << "size hint " << hint;
  }
}

TEST(HclDocumentTest, ReportsTextThatIsNotJsonAndFilesThatCannotBeRead) {
  // The eight characters are a valid beginning, so the write succeeds and only `finish` can tell
  // that the text is cut off.
  HclDocumentParser cut;
  cut.write("{\"data\":", 8);
  EXPECT_THROW(cut.finish(), HclFormatError);
  HclDocumentParser wrong;
  // Here the first character can't start a JSON value, so the write itself throws without waiting
  // for `finish`.
  EXPECT_THROW(wrong.write("<html>", 6), HclFormatError);

  test::TempDir dir;
  // File failures arrive as `std::system_error` with the path in the message, distinct from the
  // `HclFormatError` used for bad content.
  test::expectThrowMessage<std::system_error>(
      [&] { readHclDocumentFile(dir / "missing.json"); },
      (dir / "missing.json").string() + ": No such file or directory");
  // The writer doesn't create absent directories; it reports the failure instead.
  EXPECT_THROW(writeHclDocumentFile(json::value(1), dir / "no-dir" / "x.json"), std::system_error);
}

}  // namespace
}  // namespace kora
