/*
 * Runs the HCL download against a loopback server and files in the fixture's folder, with a
 * scripted console in place of a person. A failing URL leads to a prompt whose answer is the next
 * source, while a failing local path throws without asking.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/HclDownload.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ScriptedConsole.h"
#include "sim/HclFeedServer.h"

namespace kora {
namespace {

using test::ScriptedConsole;

constexpr const char* kRetryPrompt =
    "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
    "Ctrl-C to exit: ";

class HclDownloadTest : public test::HclStoreFixture {};

TEST_F(HclDownloadTest, AFailedDownloadIsRetriedWithTheLocalPathGivenAtThePrompt) {
  test::writeFile(dir / "feed.json", test::feedList());
  std::shared_ptr<sim::HclFeed> feed;
  test::LoopbackServer server([&](httplib::Server& s) {
    feed = sim::mountHclFeed(s, {.documentFile = dir / "feed.json", .errorStatus = 503});
  });
  const std::string url = server.url("/service/kora/all.json");
  // Its own model name and time tell this list from the one the server has. 08:00 AM PDT is seven
  // hours behind UTC, so the log must say 15:00:00.
  test::writeFile(dir / "local.json", test::feedList("June 2, 2024, 08:00 AM PDT", "local"));
  std::filesystem::create_directory(dir / "program");
  ScriptedConsole console({(dir / "local.json").string()});

  test::LogCapture log;
  DownloadHclUpdates(url, console, dir / "program" / "korahwg.db");
  EXPECT_EQ(console.written, kRetryPrompt);
  EXPECT_TRUE(log.contains("Downloading latest HCL DB ..."));
  EXPECT_TRUE(log.contains("Problem with getting HCL DB by url: " + url));
  EXPECT_TRUE(log.contains("HCL current as of: 2024-06-02 15:00:00"));
  EXPECT_EQ(currentModel(), "local");
  EXPECT_EQ(KoraHclUtil::filenameOverride(), dir / "program" / "korahwg.db");
  feed->stop();
}

TEST_F(HclDownloadTest, ALocalListThatFailsEndsTheFillingWithoutAPrompt) {
  // The JSON breaks off after the colon, so this file exists but cannot be parsed.
  test::writeFile(dir / "broken.json", "{\"data\":");
  for (const auto& path : {dir / "missing.json", dir / "broken.json"}) {
    SCOPED_TRACE(path.string());
    ScriptedConsole console;
    EXPECT_THROW(DownloadHclUpdates(path.string(), console, dbFile), KoraError);
    EXPECT_EQ(console.written, "");
  }
}

}  // namespace
}  // namespace kora
