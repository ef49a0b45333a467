/*
 * Runs DownloadHclUpdates against loopback servers and local files and checks what happens when
 * the list cannot be fetched, read or written. A value that IsLocalPath takes for a URL is
 * downloaded, and a failure there leads to a prompt whose answer is tried next, unless askAgain is
 * false. A local value goes through LocalPathOf, and its failure ends the call with an exception
 * and no prompt. The loaded list and the background-writing switch are static state of
 * KoraHclUtil, so a test that changes the switch has to put it back. The remaining cases cover the
 * age of the list and the warning it causes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "app/list/HclDownload.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "sim/HclFeedServer.h"
#include "support/Errors.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

// Compared in full with what the console showed, so a change to the wording of the prompt has to
// be made here too.
constexpr const char* kRetryPrompt =
    "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
    "Ctrl-C to exit: ";

class HclDownloadTest : public test::HclStoreFixture {};

TEST_F(HclDownloadTest, AFailedDownloadIsRetriedWithTheLocalPathGivenAtThePrompt) {
  writeFile(dir / "feed.json", test::feedList());
  std::shared_ptr<sim::HclFeed> feed;
  test::LoopbackServer server([&](httplib::Server& s) {
    // The feed answers with status 503 although its document exists, so the server is reachable
    // and the download still fails. The handle is kept outside the lambda because the test stops
    // the feed at its end.
    feed = sim::mountHclFeed(s, {.documentFile = dir / "feed.json", .errorStatus = 503});
  });
  const std::string url = server.url("/service/kora/all.json");
  writeFile(dir / "local.json", test::feedList("June 2, 2024, 08:00 AM PDT", "local"));
  std::filesystem::create_directory(dir / "program");
  test::ScriptedConsole console({(dir / "local.json").string()});

  test::LogCapture log;
  DownloadHclUpdates(url, console, dir / "program" / "korahwg.db");
  EXPECT_EQ(console.shown, std::vector<std::string>{kRetryPrompt});
  EXPECT_TRUE(log.contains("Downloading latest HCL DB ..."));
  EXPECT_TRUE(log.contains("Problem with getting HCL DB by url: " + url));
  // The list says 08:00 AM PDT, which is UTC-7, so the logged UTC time is 15:00.
  EXPECT_TRUE(log.contains("HCL current as of: 2024-06-02 15:00:00"));
  EXPECT_EQ(currentModel(), "local");
  // The target path given to the call becomes the override, although the list came from the
  // prompt's answer and not from the first URL.
  EXPECT_EQ(KoraHclUtil::filenameOverride(), dir / "program" / "korahwg.db");
  feed->stop();
}

TEST_F(HclDownloadTest, ALocalListThatFailsEndsTheFillingWithoutAPrompt) {
  writeFile(dir / "broken.json", "{\"data\":");
  // One file does not exist and the other is JSON cut off in the middle. They may fail with
  // different exception types, so only the common base is expected.
  for (const auto& path : {dir / "missing.json", dir / "broken.json"}) {
    SCOPED_TRACE(path.string());
    test::ScriptedConsole console;
    EXPECT_THROW(DownloadHclUpdates(path.string(), console, dbFile), std::exception);
    EXPECT_TRUE(console.shown.empty());
  }
}

TEST_F(HclDownloadTest, AFileUrlGivenAtTheRetryPromptIsLoaded) {
  test::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/service/kora/all.json",
          [](const httplib::Request&, httplib::Response& r) { r.status = 503; });
  });
  std::filesystem::create_directory(dir / "a list");
  writeFile(dir / "a list" / "local.json", test::feedList("June 2, 2024, 08:00 AM PDT", "local"));
  // The directory's name holds a blank, written as %20 in the URL; the load succeeds only if the
  // escape is decoded.
  test::ScriptedConsole console({"file://" + (dir / "a%20list" / "local.json").string()});
  DownloadHclUpdates(server.url("/service/kora/all.json"), console, dbFile);
  EXPECT_EQ(currentModel(), "local");
}

TEST(HclDownloadLocalPathOf, FileUrlsNameTheirPathAndPathsStandAsTheyAre) {
  // The scheme is matched in any case, and the host may be empty or localhost. Another host, a
  // missing path, and an escape that is cut short or not hexadecimal are refused. So is %00, since
  // a zero byte would end the path early in system calls. The slash before C: stays, as the path
  // is not treated as a Windows one.
  struct Row {
    const char* value;
    const char* path;  // nullptr: refused
  } rows[] = {{"/srv/hcl.json", "/srv/hcl.json"},
              {"relative/hcl.json", "relative/hcl.json"},
              {"file:///srv/hcl.json", "/srv/hcl.json"},
              {"FILE:///srv/hcl.json", "/srv/hcl.json"},
              {"file://localhost/srv/my%20hcl.json", "/srv/my hcl.json"},
              {"file:///C:/path/to/hcl.db", "/C:/path/to/hcl.db"},
              {"file://otherhost/srv/hcl.json", nullptr},
              {"file://", nullptr},
              {"file:///srv/%2", nullptr},
              {"file:///srv/%zz", nullptr},
              {"file:///srv/%00", nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    if (row.path) {
      EXPECT_EQ(LocalPathOf(row.value), std::filesystem::path(row.path));
    } else {
      EXPECT_THROW(LocalPathOf(row.value), KoraError);
    }
  }
}

TEST_F(HclDownloadTest, WithoutAskingAgainAFailedDownloadEndsTheFilling) {
  test::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/service/kora/all.json",
          [](const httplib::Request&, httplib::Response& r) { r.status = 503; });
  });
  const std::string url = server.url("/service/kora/all.json");
  test::ScriptedConsole console;
  test::expectThrowMessage<KoraError>(
      [&] { DownloadHclUpdates(url, console, dbFile, /*askAgain=*/false); },
      "Problem with getting HCL DB by url: " + url);
  EXPECT_TRUE(console.shown.empty());
}

// The list's file is written in the background while the run goes on, and still a file that
// cannot be written fails the list step before any host is visited: the URL is asked for again,
// an unattended run ends, a local file is a failure of the run.
TEST_F(HclDownloadTest, AListFileThatCannotBeWrittenFailsTheListStep) {
  writeFile(dir / "feed.json", test::feedList());
  test::LoopbackServer server(
      [&](httplib::Server& s) { sim::mountHclFeed(s, {.documentFile = dir / "feed.json"}); });
  const std::string url = server.url("/service/kora/all.json");
  writeFile(dir / "local.json", test::feedList("June 2, 2024, 08:00 AM PDT", "local"));
  const std::filesystem::path taken = dir / "taken" / "korahwg.db";
  // A non-empty directory stands at the very path of the list's file, so it can be neither opened
  // for writing nor replaced by a rename. Unlike permission bits, this also stops a test run as
  // root.
  std::filesystem::create_directories(taken / "inside");
  KoraHclUtil::setWriteInBackground(true);

  // The URL's list arrives but cannot be stored, which counts as a failed download and brings the
  // prompt. The local list given there meets the same obstacle, and being local it ends the call.
  test::ScriptedConsole asked({(dir / "local.json").string()});
  EXPECT_THROW(DownloadHclUpdates(url, asked, taken), KoraError);
  EXPECT_EQ(asked.shown, std::vector<std::string>{kRetryPrompt});

  test::ScriptedConsole unattended;
  test::expectThrowMessage<KoraError>(
      [&] { DownloadHclUpdates(url, unattended, taken, /*askAgain=*/false); },
      "Problem with getting HCL DB by url: " + url);
  EXPECT_TRUE(unattended.shown.empty());

  test::ScriptedConsole local;
  EXPECT_THROW(DownloadHclUpdates((dir / "local.json").string(), local, taken), KoraError);
  // The switch is static and would otherwise carry over into later tests in this process.
  KoraHclUtil::setWriteInBackground(false);
  EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
}

TEST_F(HclDownloadTest, AListOlderThanNinetyDaysIsWarnedAboutOnce) {
  using std::chrono::days;
  const HclTime published = parseJsonUpdatedTime("March 14, 2024, 09:30 PM PDT");
  // Ages are whole days, rounded down: one second short of 91 days still counts as 90. The limit
  // is "older than 90", so a warning starts at a full 91 days.
  EXPECT_EQ(HclAgeInDays(published, published + days(90)), 90);
  EXPECT_EQ(HclAgeInDays(published, published + days(91) - std::chrono::seconds(1)), 90);
  EXPECT_EQ(HclAgeInDays(published, published + days(91)), 91);

  writeFile(dir / "old.json", test::feedList("March 14, 2024, 09:30 PM PDT", "old"));
  test::ScriptedConsole console;
  test::LogCapture log;
  EXPECT_EQ(DownloadHclUpdates((dir / "old.json").string(), console, dbFile), published);
  // The age grows with every day the tests are run, so the expected text is built from the current
  // time instead of a fixed number.
  const std::string warning =
      fmt::format("The HCL is {} days old (older than 90 days); its verdicts may be out of date",
                  HclAgeInDays(published, currentUtcTime()));
  const auto texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), warning), 1) << log.text();

  // Two days ago, in the feed's own form.
  std::time_t twoDaysAgo = std::time(nullptr) - 2 * 86400;
  std::tm utc{};
  gmtime_r(&twoDaysAgo, &utc);
  char recent[64];
  // The UTC clock time is labelled PDT, so it is read back seven hours later than it was. That
  // leaves an age of about one day and 17 hours, far below the limit.
  std::strftime(recent, sizeof recent, "%B %d, %Y, %I:%M %p PDT", &utc);
  writeFile(dir / "new.json", test::feedList(recent, "new"));
  // Without this the old list's warning would still be in the log and fail the check below.
  log.clear();
  DownloadHclUpdates((dir / "new.json").string(), console, dbFile);
  EXPECT_FALSE(log.containsPart("days old")) << log.text();
}

TEST(HclDownloadIsLocalPath, OnlyValuesStartingWithHttpAreUrls) {
  struct Row {
    const char* value;
    bool local;
  } rows[] = {{"http://x/all.json", false},
              {"https://x/all.json", false},
              {"httpfoo", false},
              {"file:///C:/path/to/hcl.db", true},
              {"/tmp/all.json", true},
              {"HTTP://x", true},
              {"", true}};
  for (const auto& row : rows) EXPECT_EQ(IsLocalPath(row.value), row.local) << row.value;
}

}  // namespace
}  // namespace kora
