/*
 * Exercises the life of the installed list in KoraHclUtil: taking a new list in, writing its file,
 * serving it to readers and telling other services about it. An install either puts the list in
 * force and replaces the file, or throws and leaves both as they were; a background write is the
 * exception, since its failure can come to light after the install returned. Tests run in host
 * mode unless they call centralMode, and the two differ in when files are read and who is
 * notified. The store, the feature state and the file override are shared static state, so tests
 * that join a write or change a setting do so before checking the directory or ending.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <regex>

#include "fakes/CpuCheckOn.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "hcl/OrvelOptionSource.h"
#include "support/FileLock.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

namespace json = boost::json;
using test::feedList;

class HclStoreTest : public test::HclStoreFixture {
 protected:
  // The text goes through the plain JSON parser first, so malformed JSON throws here without
  // reaching the store. The refusal tests therefore use well-formed JSON with wrong content.
  static void install(const std::string& text) { KoraHclUtil::updateHclDb(json::parse(text)); }

  // Names of the files in the test directory, to see that no temporary file stays behind.
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // Subdirectories are listed as well.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(HclStoreTest, HostModeServesTheInstalledListAndNeverReadsItsFileBack) {
  install(feedList());
  auto db = KoraHclUtil::getHclDb();
  // PCI ids arrive as hexadecimal text and are kept as numbers: 0x1000 is 4096.
  EXPECT_EQ(db->at("data").at("controller").at(0).at("vid"), 4096);
  EXPECT_EQ(readFile(dbFile), json::serialize(*db));
  // The time is held in UTC. For example, March 14, 2023, 09:30 PM PDT is seven hours behind and
  // becomes 04:30 on the 15th.
  EXPECT_EQ(formatHclTime(KoraHclUtil::getHclDbUpdateTime()), "2023-03-15 04:30:00");
  EXPECT_FALSE(KoraHclUtil::isHclDbAbsent());

  test::LogCapture log;
  // Spoiling the file after the install shows where reads come from: a store that went back to it
  // would log a load failure or lose the model.
  writeFile(dbFile, "not json");
  EXPECT_EQ(currentModel(), "Pelra N730");
  EXPECT_FALSE(log.contains("Failed to load HWG DB"));
}

TEST_F(HclStoreTest, TheSampleListInstalls) {
  KoraHclUtil::updateHclDb(readHclDocumentFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));
  EXPECT_EQ(formatHclTime(KoraHclUtil::getHclDbUpdateTime()), "2024-03-15 04:30:00");
  EXPECT_EQ(currentModel(), "Brex Pelra N730 Mini");
}

// The file the store wrote, given again as a local list, gives the list it came from.
TEST_F(HclStoreTest, TheStoredFormReadsAsTheFeedItCameFrom) {
  KoraHclUtil::updateHclDb(readHclDocumentFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));
  const std::string stored = readFile(dbFile);
  // The input is kept apart from dbFile, because each install in the loop writes dbFile itself.
  const auto copy = dir / "copy-of-korahwg.db";
  writeFile(copy, stored);
  // Stored ids are already numbers, and both parse modes must notice that. Taking a stored 4096
  // for feed text would read it as 0x4096, which is 16534, and the file would drift with every
  // round trip.
  for (HclParseMode mode : {HclParseMode::install, HclParseMode::plain}) {
    test::LogCapture log;
    KoraHclUtil::updateHclDb(readHclDocumentFile(copy, mode));
    EXPECT_EQ(readFile(dbFile), stored);
    EXPECT_TRUE(log.contains("The list is in its stored form: its PCI ids are read as stored"));
    EXPECT_EQ(formatHclTime(KoraHclUtil::getHclDbUpdateTime()), "2024-03-15 04:30:00");
  }
}

TEST_F(HclStoreTest, HostFileWinsAtEveryAccessUpToTwoMebibytes) {
  install(feedList());
  const auto hostFile = dir / "host-korahwg.db";
  writeFile(hostFile, feedList("March 1, 2024, 10:00 AM PST", "host list"));
  EXPECT_EQ(currentModel(), "host list");
  // Both versions carry the same publication time, so the change has to be noticed from the file
  // and not from the date inside the list.
  writeFile(hostFile, feedList("March 1, 2024, 10:00 AM PST", "changed host list"));
  EXPECT_EQ(currentModel(), "changed host list");

  struct Row {
    const char* catches;
    std::string content;
    const char* detail;
  };
  // The limit is 2 * 1024 * 1024 = 2097152 bytes, so 2097153 is the smallest size refused.
  const Row rows[] = {
      {"a file one byte over the limit", std::string(2097153, ' '),
       "Kora HCL file size 2097153 exceeds 2M"},
      {"a file that is not JSON", "{", "the list is not valid JSON: incomplete JSON"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    test::LogCapture log;
    writeFile(hostFile, row.content);
    // A bad host file does not bring the installed list back: the last host list that could be
    // read stays in force.
    EXPECT_EQ(currentModel(), "changed host list");
    EXPECT_TRUE(log.contains("Failed to load HWG DB"));
    EXPECT_TRUE(log.contains(row.detail));
  }
}

TEST_F(HclStoreTest, CentralModeReadsItsFileOnceOrFallsBackToTheMinimalList) {
  centralMode();
  {
    test::LogCapture log;
    // No file has been written yet, so the built-in minimal list is served. It has empty device
    // arrays, which lets readers walk it as usual, while isHclDbAbsent still reports that no real
    // list exists.
    EXPECT_EQ(json::serialize(*KoraHclUtil::getHclDb()),
              R"({"data":{"controller":[],"ssd":[],"nic":[]},"eula":{}})");
    EXPECT_TRUE(log.contains("The korahwg.db file on Orvel is empty!"));
    EXPECT_TRUE(KoraHclUtil::isHclDbAbsent());
  }
  // The store has settled on the minimal list by now, so it must be reset before it will look at
  // the file. The override is set again after the reset and before the first access.
  KoraHclUtil::reset();
  KoraHclUtil::setFilenameOverride(dbFile);
  writeFile(dbFile, feedList("March 1, 2024, 10:00 AM PST", "stored list"));
  EXPECT_EQ(currentModel(), "stored list");
  // This content is no valid list. The unchanged model shows that central mode does not return to
  // the file once it has loaded it.
  writeFile(dbFile, "{}");
  EXPECT_EQ(currentModel(), "stored list");
}

TEST_F(HclStoreTest, RefusedListLeavesTheListInForceAndItsFileUnchanged) {
  install(feedList());
  // Taken before any refusal, so every row is compared with the same starting state and leftovers
  // from an earlier row also show.
  const std::string fileBefore = readFile(dbFile);
  const auto filesBefore = filesInDir();

  struct Row {
    const char* catches;
    std::string feed;
    const char* message;
  };
  // Each feed is well-formed JSON that fails at a different stage, from the outer shape through
  // releases, ids and the time to the lack of any device. The last one has a valid time and a data
  // object, so emptiness alone is enough to refuse it.
  const Row rows[] = {
      {"not an object", "[1]", "Invalid DB format: the list is not a JSON object"},
      {"no data", R"({"jsonUpdatedTime":"March 1, 2024, 10:00 AM PST"})",
       "Invalid DB format: the list has no data member"},
      {"releases not an object", R"({"data":{"controller":[{"vid":"1000","releases":"none"}]}})",
       "Invalid DB format: BAD DB! Releases should be a dict: none"},
      {"an id with a 0x prefix", R"({"data":{"nic":[{"vid":"0x8086"}]}})",
       "Invalid DB format: data.nic[0].vid is not a hexadecimal PCI id: '0x8086'"},
      {"an update time that does not parse",
       R"({"data":{"nic":[{}]},"jsonUpdatedTime":"2024-03-01T10:00:00Z"})",
       "Invalid DB format: Unrecognised jsonUpdatedTime: '2024-03-01T10:00:00Z'"},
      {"no device entries", R"({"data":{},"jsonUpdatedTime":"March 1, 2024, 10:00 AM PST"})",
       "Invalid DB format: the list has no device entries: it is not a compatibility list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    test::expectThrowMessage<InvalidHclDbError>([&] { install(row.feed); }, row.message);
    EXPECT_EQ(currentModel(), "Pelra N730");
    EXPECT_EQ(readFile(dbFile), fileBefore);
    // An unchanged listing also means that a refusal leaves no temporary file in the directory.
    EXPECT_EQ(filesInDir(), filesBefore);
  }
}

TEST_F(HclStoreTest, FailedWriteKeepsTheListAndLeavesNoTemporaryFile) {
  install(feedList());
  // A directory where the file should be: the new text is written, but cannot replace it.
  std::filesystem::create_directory(dir / "occupied");
  writeFile(dir / "occupied" / "keep", "x");
  // The two targets fail at different steps: with the directory in place the temporary file can be
  // written but not moved over it, while in the missing directory it cannot even be created.
  for (const auto& target : {dir / "occupied", dir / "missing-dir" / "korahwg.db"}) {
    SCOPED_TRACE(target.string());
    KoraHclUtil::setFilenameOverride(target);
    EXPECT_THROW(install(feedList("March 1, 2024, 10:00 AM PST", "new")), std::exception);
    EXPECT_EQ(currentModel(), "Pelra N730");
  }
  // The first install's file is still there, and the failed replacement has removed its temporary
  // file.
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"korahwg.db", "occupied"}));
}

// The processor index refuses a list only once it is prepared, while its file is being written.
TEST_F(HclStoreTest, AListRefusedByItsIndexesNeverReplacesTheFile) {
  install(feedList());
  const std::string fileBefore = readFile(dbFile);
  setFeatureState(std::make_shared<test::CpuCheckOn>());
  // The processor id is a number where text is needed. This matters only with the processor check
  // on, because the index that reads it is not built otherwise.
  const std::string badCpus = R"({"jsonUpdatedTime":"March 1, 2024, 10:00 AM PST",)"
                              R"("data":{"cpu":[{"CPUIDs":[1]}]}})";
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "in the background" : "inline");
    KoraHclUtil::setWriteInBackground(background);
    // The caller gets the refusal from the install itself in both modes, even when the file is
    // being written on another thread.
    EXPECT_THROW(install(badCpus), InvalidHclDbError);
    // Joining comes before the directory is examined, so a write still in progress cannot disturb
    // the listing.
    KoraHclUtil::finishHclDbWrite();
    EXPECT_EQ(currentModel(), "Pelra N730");
    EXPECT_EQ(readFile(dbFile), fileBefore);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"korahwg.db"}));
  }
  setFeatureState(nullptr);
}

TEST_F(HclStoreTest, ABackgroundWriteEndsAsAnInlineOneOrIsReportedWhenJoined) {
  KoraHclUtil::setWriteInBackground(true);
  install(feedList());
  // The second install follows without a join in between. Whatever the timing of the two writes,
  // the file must end with the later list.
  install(feedList("March 1, 2024, 10:00 AM PST", "newer"));
  KoraHclUtil::finishHclDbWrite();
  EXPECT_EQ(readFile(dbFile), json::serialize(*KoraHclUtil::getHclDb()));
  EXPECT_EQ(currentModel(), "newer");

  // A file that cannot be created fails the install at once; one that cannot replace the old
  // file (a directory stands there) is only found when the write is joined.
  KoraHclUtil::setFilenameOverride(dir / "missing-dir" / "korahwg.db");
  EXPECT_THROW(install(feedList("March 2, 2024, 10:00 AM PST", "lost")), std::exception);
  EXPECT_EQ(currentModel(), "newer");
  std::filesystem::create_directory(dir / "occupied");
  KoraHclUtil::setFilenameOverride(dir / "occupied");
  // This install returns normally and its list comes into force, although its file will not be
  // replaced. Inline, the same target makes the install throw and keeps the old list.
  install(feedList("March 3, 2024, 10:00 AM PST", "unsaved"));
  EXPECT_EQ(currentModel(), "unsaved");
  test::LogCapture log;
  // The join reports the failure in the log and does not throw, so a caller that needs to know
  // whether the file was saved cannot rely on an exception here.
  KoraHclUtil::finishHclDbWrite();
  EXPECT_TRUE(log.contains("Failed to write the HCL DB file"));
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"korahwg.db", "occupied"}));
}

TEST_F(HclStoreTest, AReaderKeepsTheListItTookWhileANewOneIsInstalled) {
  install(feedList());
  // The returned pointer keeps this document alive. An install puts a new document in its place
  // and must not edit the old one, or readers in the middle of a walk would see entries change.
  auto before = KoraHclUtil::getHclDb();
  install(feedList("March 1, 2024, 10:00 AM PST", "newer"));
  EXPECT_EQ(before->at("data").at("controller").at(0).at("model"), "Pelra N730");
  EXPECT_EQ(currentModel(), "newer");
}

TEST_F(HclStoreTest, CentralModeNotifiesWhenThePublicationTimeChanges) {
  centralMode();
  const std::string untimed = R"({"data":{"nic":[{}]}})";
  // The notification count is cumulative over the steps, so a repeated number means that the step
  // sent none.
  struct Step {
    const char* catches;
    std::string feed;
    int notifications;
  };
  // Two lists without a time cannot be shown to be the same publication, so they count as a change
  // even when their text is identical.
  const Step steps[] = {
      {"the first list is a change", feedList(), 1},
      {"the same time again is not", feedList(), 1},
      {"a list without times is always a change", untimed, 2},
      {"and so is the next one", untimed, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.catches);
    install(step.feed);
    EXPECT_EQ(services->notifications, step.notifications);
  }
  // The generation rises with every one of the four installs, including the one whose unchanged
  // time sent no notification.
  EXPECT_EQ(services->generationRaises, 4);
}

TEST_F(HclStoreTest, HostModeNeverNotifies) {
  install(feedList());
  install(R"({"data":{"nic":[{}]}})");
  EXPECT_EQ(services->notifications, 0);
  EXPECT_EQ(services->generationRaises, 2);
}

TEST_F(HclStoreTest, SupportedReleasesAreAnsweredOrReportedMissing) {
  install(feedList());
  EXPECT_EQ(KoraHclUtil::getHclDbSupportedReleases(), std::vector<std::string>{"Tovra 8.0"});
  // A missing member and an empty array are reported alike in the log. The returned value may be
  // absent or empty, so callers have to handle both.
  for (const char* feed :
       {R"({"data":{"nic":[{}]}})", R"({"data":{"nic":[{}]},"supportedReleases":[]})"}) {
    SCOPED_TRACE(feed);
    install(feed);
    test::LogCapture log;
    auto releases = KoraHclUtil::getHclDbSupportedReleases();
    EXPECT_TRUE(!releases || releases->empty());
    EXPECT_TRUE(log.contains("Unable to find supported release info in Kora HCL DB"));
  }
}

TEST_F(HclStoreTest, TemporaryNamesAndRandomLetters) {
  // The shape of the name matters beyond uniqueness: the clean-up of leftovers recognises
  // temporary files by it, so the two must change together.
  EXPECT_TRUE(std::regex_match(KoraHclUtil::getTempFilenameFromFilename("/x/korahwg.db"),
                               std::regex(R"(/x/korahwg\.db-\d+\.\d{6}-[a-z]{6}\.tmp)")));
  // With 200 even draws from two letters, the chance that either one is missing is 2 in 2^200, so
  // the checks for both do not fail by luck.
  std::string drawn = KoraHclUtil::generateRandomStr(200, "ab");
  EXPECT_EQ(drawn.size(), 200u);
  EXPECT_EQ(drawn.find_first_not_of("ab"), std::string::npos);
  EXPECT_NE(drawn.find('a'), std::string::npos);
  EXPECT_NE(drawn.find('b'), std::string::npos);
  EXPECT_THROW(KoraHclUtil::generateRandomStr(3, ""), KoraError);
}

TEST_F(HclStoreTest, AWriteRemovesTemporaryFilesAKilledRunLeftAndNothingElse) {
  const std::string stale = dbFile.string() + "-1700000000.123456-abcdef.tmp";
  const std::string beingWritten = dbFile.string() + "-1700000001.654321-ghijkl.tmp";
  writeFile(stale, std::string(4096, '{'));
  // The lock marks this file as being written by another run. It must be held until after the
  // install, since the name alone looks like any leftover and a lock is what spares it.
  auto otherRun = FileLock::createLocked(beingWritten);
  // Each name misses the temporary form in one respect: no time, another base name, capital
  // letters, five digits after the dot instead of six, or text after the .tmp ending.
  const std::vector<std::string> notOurs = {
      "korahwg.db-notes.tmp", "other.db-1700000000.123456-abcdef.tmp",
      "korahwg.db-1700000000.123456-ABCDEF.tmp", "korahwg.db-1700000000.12345-abcdef.tmp",
      "korahwg.db-1700000000.123456-abcdef.tmp.keep"};
  for (const auto& name : notOurs) writeFile((dir / name).string(), "x");

  install(feedList());
  std::vector<std::string> expected = notOurs;
  expected.push_back("korahwg.db");
  expected.push_back(std::filesystem::path(beingWritten).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesInDir(), expected);
}

class FakeOptions : public OrvelOptionSource {
 public:
  std::map<std::string, std::optional<std::string>> options;
  // A key that is not set and a key set to no value both give nullopt, so the code under test
  // cannot tell them apart.
  std::optional<std::string> queryOption(const std::string& key) const override {
    auto found = options.find(key);
    return found == options.end() ? std::nullopt : found->second;
  }
};

TEST_F(HclStoreTest, OrvelAddressesInKeyOrderTrimmedAndBracketed) {
  FakeOptions source;
  // The map sorts AutoManagedIPV6 before FQDN, yet the host name is expected first, so the order
  // must come from the keys KoraHclUtil asks for. The blank value and the null one are both
  // dropped.
  source.options = {{"OrvelNode.FQDN", " orvel.example.com "},
                    {"OrvelNode.ManagedIP", "   "},
                    {"OrvelNode.AutoManagedIPV4", std::nullopt},
                    {"OrvelNode.AutoManagedIPV6", "fd00::1"}};
  EXPECT_EQ(KoraHclUtil::getAllOrvelServerAddresses(source),
            (std::vector<std::string>{"orvel.example.com", "fd00::1"}));
  // Brackets are added on request, as a URL needs them to keep the colons of an IPv6 address apart
  // from a port.
  EXPECT_EQ(KoraHclUtil::getAllOrvelServerAddresses(source, true).back(), "[fd00::1]");
  EXPECT_EQ(KoraHclUtil::getOrvelServerAddress(source), "orvel.example.com");
  // What remains is a blank value and a null one, which count as no address at all, and asking for
  // a single address then throws.
  source.options.erase("OrvelNode.FQDN");
  source.options.erase("OrvelNode.AutoManagedIPV6");
  test::expectThrowMessage<KoraError>([&] { KoraHclUtil::getOrvelServerAddress(source); },
                                      "Couldn't determine Orvel server address");
}

TEST_F(HclStoreTest, BundleServiceRepliesAreParsedOrReportedAbsent) {
  services->quosReply = R"({"jsonUpdatedTime":"March 14, 2023, 09:30 PM PDT"})";
  EXPECT_EQ(KoraHclUtil::getJsonUpdatedTimeFromQuos()->at("jsonUpdatedTime"),
            "March 14, 2023, 09:30 PM PDT");
  // Three ways to fail: a reply that is not JSON, a JSON string holding a byte that is not UTF-8,
  // and no reply. All end as an absent result with a log line, so callers need no exception
  // handling for them.
  for (std::optional<std::string> reply :
       {std::optional<std::string>("<html>"), std::optional<std::string>("\"\xff\""),
        std::optional<std::string>()}) {
    services->quosReply = reply;
    test::LogCapture log;
    EXPECT_FALSE(KoraHclUtil::getHclDBFromQuos());
    EXPECT_TRUE(log.contains("Start to donwload hcl db from Quos"));
    EXPECT_TRUE(log.contains("Failed to get json content from Quos."));
  }
  // The recorded paths span the whole test: the first belongs to the query for the update time,
  // the last to the download of the full list.
  EXPECT_EQ(services->quosPaths.front(), "bundles/lastupdatedtime");
  EXPECT_EQ(services->quosPaths.back(), "bundles/all");
}

}  // namespace
}  // namespace kora
