/*
 * Checks that results are written to JSON and read back without loss, and that writing them tidies
 * the directory around them. The round trip goes from HostResults and a RunSummary through
 * ResultsToJson to text, back through ReadResults, and through ResultsToJson once more, so the two
 * JSON objects can be compared whole. The cleaning up of temporary files depends on their name and
 * on whether another run holds their lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>

#include "app/results/ResultsCodec.h"
#include "fakes/HostRecords.h"
#include "fakes/TempDir.h"
#include "model/KoraHclHostTypes.h"
#include "support/FileLock.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no specified order, and the test compares the
// whole list.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResultsCodecTest, AWriteRemovesTheTemporaryFilesAKilledRunLeft) {
  test::TempDir dir;
  const fs::path results = dir / "results.json";
  writeFile((dir / "results.json-1700000000.123456-abcdef.tmp").string(), "{\"sch");
  // Another run writing the same results at this moment holds its file's lock.
  const std::string beingWritten = (dir / "results.json-1700000001.654321-ghijkl.tmp").string();
  // Kept in a variable that lives to the end of the test, so that the lock is still held while
  // WriteResultsJson looks for leftovers.
  auto otherRun = FileLock::createLocked(beingWritten);
  writeFile((dir / "other.json-1700000000.123456-abcdef.tmp").string(), "x");

  WriteResultsJson(results.string(), {{"schemaVersion", 1}});
  // The unlocked leftover of results.json is gone, as is the temporary file of this write if it
  // used one. The locked one stays, and so does the one of other.json, although it is unlocked,
  // because it belongs to other results.
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"other.json-1700000000.123456-abcdef.tmp", "results.json",
                                      "results.json-1700000001.654321-ghijkl.tmp"}));
  EXPECT_EQ(boost::json::parse(readFile(results.string())).at("schemaVersion"), 1);
}

TEST(ResultsCodecTest, TestOverridesAreListedOnlyWhenInEffect) {
  RunSummary run;
  EXPECT_FALSE(ResultsToJson({}, {}, run).contains("testOverrides"));
  run.testOverrides = {"kora.health.hcl.fake.controllers"};
  const boost::json::object marked = ResultsToJson({}, {}, run);
  EXPECT_EQ(marked.at("testOverrides"), boost::json::array{"kora.health.hcl.fake.controllers"});
}

// One result of every kind a run gives, written and read back: the same results again.
TEST(ResultsCodecTest, EveryKindOfResultReadsBackAsItWasWritten) {
  RegisterKoraHclHostTypes();
  using namespace test::hostrecords;
  auto driver = qualified("Old driver");
  driver.deviceName = "hnhba2";
  driver.driverVersionSupported = false;
  // A controller whose vendor id is absent, not zero, to show that a missing optional value also
  // survives the round trip.
  auto noIds = qualified("");
  noIds.deviceName = "hnhba64";
  noIds.vendorId.reset();
  auto pex = qualified("P", {KoraConfigType::kora, KoraConfigType::koraPex});
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  KoraHostHclInfo pexHost = host("Tovra 8.0 U1", {pex, qualified("A")}, 16 * kGb);
  pexHost.pnics = std::vector<KoraHclNicInfo>{nic("hnnic0", 25000), nic("hnnic1", 10000)};
  Judging judging;
  // Names both the host and the device, so it applies to hnhba2 of the host "waived"; the
  // appliedTo list checked below holds that one pair.
  judging.waivers.waivers = {
      {"waived", "hnhba2", "by agreement", std::chrono::year(2027) / 3 / 31, 2}};
  TargetResult target;
  target.release = "Tovra 8.0 U1";
  target.verdict = TargetVerdict::changesNeeded;
  target.pexCapable = true;
  target.pexQualified = false;
  target.whyNot = {"memory below 32 GB"};
  target.plannedLor = true;
  target.plannedPex = false;
  // A reference into target.controllers: adding another plan could move the elements and leave it
  // dangling, so this one is filled in before anything else is added.
  ControllerPlan& plan = target.controllers.emplace_back();
  plan.deviceName = "hnhba1";
  plan.displayName = "A";
  plan.step = PlanStep::change;
  plan.driverFrom = "7.7";
  plan.driverTo = "7.9";
  plan.driverChange = true;
  plan.downloads = {{"driver", "https://dl.example/d.zip", "ab12", "offlinebundle"}};
  HostResults results;
  results["checked"] = JudgeHost("checked", host("Tovra 7.0 U3", {qualified("A"), noIds}),
                                 {"Harnel", "H1"}, target, judging);
  results["waived"] = JudgeHost("waived", host("Tovra 7.0 U3", {qualified("A"), driver}),
                                {"Harnel", "H2"}, std::nullopt, judging);
  results["pex"] = JudgeHost("pex", pexHost, {"Harnel", "H3"}, std::nullopt, judging);
  results["failed"] = FailedHost("failed", "Cannot complete login");
  results["cut"] = InterruptedHost("cut");
  HostResult merged = FailedHost("merged", "gone");
  merged.origin =
      ResultOrigin{*ParseIsoUtc("2026-12-01T10:00:00Z"), *ParseIsoUtc("2024-03-15T04:30:00Z"),
                   "site.json", std::string(64, 'a')};
  merged.changes = std::vector<HostChange>{{"newlyFailing", "could not be checked: gone"}};
  results["merged"] = merged;
  RunSummary run;
  run.programVersion = "0.1";
  run.hclPublished = *ParseIsoUtc("2024-03-15T04:30:00Z");
  run.hclSha256 = std::string(64, 'b');
  run.runTime = *ParseIsoUtc("2026-12-16T13:26:36.955158Z");
  run.qualifyFor = QualifyFor::lor;
  run.testOverrides = {"kora.health.hcl.fake.controllers"};
  run.waivers = judging.waivers.waivers;
  run.mergedFrom = {"site.json"};
  // The middle member, the earlier publication time, is left empty to cover a comparison in which
  // the list stayed the same.
  run.compared = ComparedRun{"2026-12-01T10:00:00Z", std::nullopt, {"gone.example"}};
  // "checked" is named twice on purpose: six results give seven entries, and both the repetition
  // and the order must survive.
  const std::vector<std::string> names = {"checked", "waived", "pex",    "failed",
                                          "cut",     "merged", "checked"};
  const boost::json::object written = ResultsToJson(names, results, run);
  EXPECT_EQ(written.at("waivers").at(0).at("appliedTo"),
            boost::json::parse(R"([{"host": "waived", "deviceName": "hnhba2"}])"));

  const StoredResults read = ReadResults(boost::json::serialize(written), false);
  ASSERT_EQ(read.hosts.size(), names.size());
  HostResults again;
  std::vector<std::string> readNames;
  for (const HostResult& host : read.hosts) {
    readNames.push_back(host.hostname);
    // emplace leaves an existing key alone, so the second "checked" entry adds nothing here;
    // readNames keeps the repetition.
    again.emplace(host.hostname, host);
  }
  EXPECT_EQ(readNames, names);
  // Comparing JSON with JSON covers the written members at once, but a value the writer left out
  // would be missing on both sides. The direct checks below guard some of the values against that.
  EXPECT_EQ(ResultsToJson(readNames, again, read.run), written);
  EXPECT_EQ(read.run.qualifyFor, QualifyFor::lor);
  EXPECT_FALSE(again.at("pex").verdicts->pexQualified);
  EXPECT_EQ(again.at("merged").origin->runTime, merged.origin->runTime);
  EXPECT_EQ(again.at("merged").origin->hclSha256, merged.origin->hclSha256);
  EXPECT_EQ(read.run.hclSha256, run.hclSha256);
  EXPECT_EQ(again.at("waived").verdicts->controllersWaived, 1);
}

}  // namespace
}  // namespace kora
