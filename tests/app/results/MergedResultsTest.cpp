/*
 * Checks how results files of separate runs are read for merging, tested against their own records
 * and joined into one set of hosts. Several tests edit the two-host fixture as a JSON tree,
 * serialize it and pass it to ReadResultsToMerge, whose MergedResults then go to MergeResults;
 * tests about counts build MergedResults by hand instead. Refusals arrive as MergeError and are
 * compared by their text, so a reworded message has to be changed here too. Host types must be
 * registered before a record is read, which the test fixture does.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <functional>
#include <limits>

#include "app/report/HostReport.h"
#include "app/report/ReportNotices.h"
#include "app/results/MergedResults.h"
#include "app/results/ResultsCodec.h"
#include "app/results/ResultsComparison.h"
#include "app/verdicts/HostJudge.h"
#include "app/verdicts/TargetRelease.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "model/KoraHclHostTypes.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// Two hosts checked at the target 8.0: tovra01 (release 8.0 U1, qualified for PEX only) and
// tovra02 (7.0 U3, qualified for LOR, its hnhba1 waived).
json::object twoHosts() {
  return json::parse(readFile(KORA_SOURCE_DIR "/fixtures/results/merge-two-hosts.json"))
      .as_object();
}

class MergedResultsTest : public ::testing::Test {
 protected:
  // Stored records are turned back into typed objects, so their types have to be known before a
  // file is read. This runs before each test, so registering again in one process must do no harm.
  void SetUp() override { RegisterKoraHclHostTypes(); }
  static MergedResults read(const json::object& results, const std::string& file) {
    return ReadResultsToMerge(json::serialize(results), file);
  }
};

TEST_F(MergedResultsTest, ReadsBackEveryHostAsItsRunLeftIt) {
  json::object results = twoHosts();
  results["testOverrides"] = json::array{"kora.health.hcl.fake.controllers"};
  results["hosts"].as_array().push_back(
      {{"name", "tovra03"}, {"checked", false}, {"error", "Cannot log in"}});
  results["hosts"].as_array().push_back({{"name", "tovra04"},
                                         {"checked", false},
                                         {"error", "not checked: interrupted"},
                                         {"interrupted", true}});
  const MergedResults read = MergedResultsTest::read(results, "site-a.json");
  ASSERT_EQ(read.hosts.size(), 4u);
  const HostResult& pex = read.hosts[0];
  EXPECT_EQ(pex.hostname, "tovra01.example.com");
  ASSERT_TRUE(pex.origin);
  EXPECT_EQ(pex.origin->file, "site-a.json");
  EXPECT_EQ(IsoUtc(pex.origin->runTime), "2026-12-16T13:26:36.955158Z");
  EXPECT_EQ(IsoUtc(pex.origin->hclPublished), "2024-03-15T04:30:00Z");
  ASSERT_TRUE(pex.record);
  EXPECT_EQ(pex.record->releaseName, "Tovra 8.0 U1");
  ASSERT_TRUE(pex.verdicts);
  EXPECT_TRUE(pex.verdicts->pexQualified);
  EXPECT_EQ(json::value(pex.systemInfo.vendor), results["hosts"].at(0).at("system").at("vendor"));
  ASSERT_TRUE(pex.target);
  // Written again, the host is what the file held, less the members this version adds.
  json::object again = ResultsToJson({pex.hostname}, {{pex.hostname, pex}}, RunSummary{})
                           .at("hosts")
                           .at(0)
                           .as_object();
  json::object target = again.at("target").as_object();
  // The fixture's target has none of these members, so they are taken out before whole objects are
  // compared. A member newly written to the target has to be erased here as well, or the
  // comparison fails.
  target.erase("planned");
  target.erase("loses");
  target.erase("restsOnWaiver");
  for (auto& plan : target.at("controllers").as_array()) plan.as_object().erase("advice");
  EXPECT_EQ(target, results["hosts"].at(0).at("target"));
  EXPECT_EQ(again.at("record"), results["hosts"].at(0).at("record"));
  const HostResult& waived = read.hosts[1];
  ASSERT_TRUE(waived.verdicts);
  EXPECT_EQ(waived.verdicts->controllersWaived, 1);
  std::vector<std::string> waivedNames;
  // Entry i of verdicts->controllers judges entry i of record->controllers. A verdict is matched
  // with its device name through that shared index.
  for (std::size_t i = 0; i < waived.record->controllers.size(); ++i)
    if (waived.verdicts->controllers[i].waiver)
      waivedNames.push_back(waived.record->controllers[i].deviceName);
  EXPECT_EQ(waivedNames, std::vector<std::string>{"hnhba1"});
  EXPECT_EQ(read.hosts[2].error, "Cannot log in");
  EXPECT_TRUE(read.hosts[3].interrupted);
  EXPECT_EQ(read.testOverrides, std::vector<std::string>{"kora.health.hcl.fake.controllers"});
}

// Each row edits a fresh copy of the fixture and expects the full refusal. Among them are faults
// in the shape of the JSON, records that cannot be read or judged, and stated verdicts that do not
// follow from the record.
TEST_F(MergedResultsTest, AFileThatCannotServeIsRefusedNamingItAndWhy) {
  using Change = std::function<void(json::object&)>;
  // Returns a reference into the tree, so that edits reach the results passed in; with a copy they
  // would be lost and nothing would be refused.
  auto host = [](json::object& results, std::size_t i) -> json::object& {
    return results["hosts"].as_array()[i].as_object();
  };
  const std::string runAgain =
      "the file was written by an earlier version of kora-hcl-check; run the check again with "
      "this version";
  struct Row {
    const char* catches;
    Change change;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"a newer schema", [](json::object& r) { r["schemaVersion"] = kResultsSchemaVersion + 1; },
       fmt::format("written with schemaVersion {}, newer than this program's {}",
                   kResultsSchemaVersion + 1, kResultsSchemaVersion)},
      {"a file of before the records were kept",
       [&](json::object& r) { host(r, 1).erase("record"); },
       "hosts[1] (tovra02.example.com) lacks the record its tab was made from: " + runAgain},
      {"a file of before the run's time was kept (schema 1)",
       [](json::object& r) {
         r["schemaVersion"] = 1;
         r.erase("runTime");
       },
       "the top level lacks runTime: " + runAgain},
      {"a record with a field its type lacks",
       [&](json::object& r) { host(r, 0)["record"].as_object()["bogus"] = 1; },
       "hosts[0] (tovra01.example.com): its record cannot be read: No field 'bogus' in "
       "tal.host.KoraHostHclInfo"},
      {"a target verdict edited to ready against its own verdicts and plans",
       [&](json::object& r) { host(r, 0)["target"].as_object()["verdict"] = "ready"; },
       "hosts[0].target (tovra01.example.com): its target verdict \"ready\" does not follow "
       "from its verdicts and plans at Tovra 8.0; the file was changed after the run or is "
       "damaged"},
      {"... and so in a file of this version",
       [&](json::object& r) {
         // planned and loses are among the members the read-back test strips as additions, so with
         // them the target looks like one this version wrote. Its verdict is still checked against
         // the verdicts and plans.
         r["schemaVersion"] = kResultsSchemaVersion;
         json::object& target = host(r, 0)["target"].as_object();
         target["planned"] = {{"lorQualified", false}, {"whyNot", json::array{}}};
         target["loses"] = json::array{};
         target["verdict"] = "changesNeeded";
       },
       "hosts[0].target (tovra01.example.com): its target verdict \"changesNeeded\" does not "
       "follow from its verdicts and plans at Tovra 8.0; the file was changed after the run or "
       "is damaged"},
      {"a PEX host whose record lost its memory",
       [&](json::object& r) { host(r, 0)["record"].as_object().erase("computeResource"); },
       "hosts[0] (tovra01.example.com): its record cannot be judged: No memory size for host "
       "tovra01.example.com"},
      {"a memory size that is none: it counts as unreadable, not as 8589934592 GB",
       [&](json::object& r) {
         // The least int64 is -2^63. Taken without its sign and divided by 2^30 it would be 2^33 =
         // 8589934592 GB, so it must count as no size, with the same message as when the memory is
         // erased.
         host(r, 0)["record"].at("computeResource").at("memory").as_object()["memorySize"] =
             std::numeric_limits<std::int64_t>::min();
       },
       "hosts[0] (tovra01.example.com): its record cannot be judged: No memory size for host "
       "tovra01.example.com"},
      {"a record edited after the run: the memory no longer gives the PEX verdict",
       [&](json::object& r) {
         // One byte can be read as a size, so judging goes through this time. The refusal comes
         // from its outcome: the file states PEX as qualified and the record no longer gives that.
         host(r, 0)["record"].at("computeResource").at("memory").as_object()["memorySize"] = 1;
       },
       "hosts[0] (tovra01.example.com): its record gives other verdicts than the file states; "
       "the file was changed after the run or is damaged"},
      {"a verdict edited after the run",
       [&](json::object& r) { host(r, 1)["lorQualified"] = false; },
       "hosts[1] (tovra02.example.com): its record gives other verdicts than the file states; "
       "the file was changed after the run or is damaged"},
      {"a waiver without its date",
       [&](json::object& r) {
         host(r, 1)["controllers"].as_array()[1].at("waived").as_object()["expires"] = "soon";
       },
       "not a results file: hosts[1].controllers[1].waived.expires is not a date (YYYY-MM-DD)"},
      {"a target verdict of no known kind",
       [&](json::object& r) { host(r, 0)["target"].as_object()["verdict"] = "maybe"; },
       "not a results file: hosts[0].target.verdict is not a verdict"},
      {"a download that is no web link: the tab would make it one",
       [&](json::object& r) {
         host(r, 1)["target"]
             .at("controllers")
             .as_array()[1]
             .at("downloads")
             .as_array()[0]
             .as_object()["url"] = "javascript:alert(1)";
       },
       "not a results file: hosts[1].target.controllers[1].downloads[0].url is not an http(s) "
       "link"},
      {"a host's own run time that is not one",
       [&](json::object& r) { host(r, 0)["runTime"] = "yesterday"; },
       "not a results file: hosts[0].runTime is not a time (YYYY-MM-DDTHH:MM:SSZ)"},
      {"a name that can be no host's", [&](json::object& r) { host(r, 0)["name"] = "tovra 01"; },
       "not a results file: hosts[0].name is not a host name (Host name tovra 01 has a character "
       "no host name can have: ' ')"},
      {"a controller that is not a record",
       [&](json::object& r) { host(r, 1)["controllers"].as_array()[0] = 7; },
       "not a results file: hosts[1].controllers[0] is not an object"},
  };
  // The fixture is parsed again for each row, so one row's damage cannot reach the next.
  // ADD_FAILURE does not leave the test, which lets the remaining rows run.
  for (const Row& row : rows) {
    json::object results = twoHosts();
    row.change(results);
    try {
      read(results, "site-a.json");
      ADD_FAILURE() << row.catches << ": no failure";
    } catch (const MergeError& e) {
      EXPECT_EQ(e.what(), "Cannot merge site-a.json: " + row.message) << row.catches;
    }
  }
  for (const char* text : {"{\"schemaVersion\": 2, \"hosts\": [", "[]", "\x89PNG\r\n"}) {
    try {
      ReadResultsToMerge(text, "site-a.json");
      ADD_FAILURE() << text << ": no failure";
    } catch (const MergeError& e) {
      // rfind with position 0 can match at the start alone, so 0 means that the message begins
      // with this prefix. The wording after it is left open.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot merge site-a.json: not a results file: ", 0),
                0u)
          << e.what();
    }
  }
}

TEST_F(MergedResultsTest, FilesThatCannotBeReadOrAreTooManyAreRefusedBeforeAnyIsMerged) {
  test::TempDir dir;
  const std::string big = (dir / "big.json").string();
  writeFile(big, "");
  // resize_file sets the length without the test writing the contents, which makes a file one byte
  // over the limit cheap to produce.
  std::filesystem::resize_file(big, kMaxPreviousResultsBytes + 1);
  const std::string missing = (dir / "missing.json").string();
  const struct {
    std::vector<std::string> paths;
    std::string message;
  } rows[] = {
      {{missing}, "Cannot merge " + missing + ": No such file or directory"},
      {{big}, fmt::format("Cannot merge {}: larger than {} bytes", big, kMaxPreviousResultsBytes)},
      {std::vector<std::string>(kMaxMergedFiles + 1, missing),
       fmt::format("Cannot merge {} results files: at most {} at once", kMaxMergedFiles + 1,
                   kMaxMergedFiles)},
  };
  // The last row repeats a path that does not exist, yet the message expected is about the number
  // of files. The count must therefore be checked before a file is opened.
  for (const auto& row : rows) {
    try {
      LoadResultsToMerge(row.paths);
      ADD_FAILURE() << row.message;
    } catch (const MergeError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
  // A merge of the most hosts merged (20,000 took 96 MB) can be read back: past 64 MiB the file
  // is read, and refused only for what it holds.
  const std::string merged = (dir / "merged.json").string();
  writeFile(merged, "");
  // This lies between the 64 MiB base and the full limit, so the size check must let it through
  // and the zero bytes then fail as JSON.
  std::filesystem::resize_file(merged, 100 * 1024 * 1024);
  try {
    LoadResultsToMerge({merged});
    ADD_FAILURE() << "a file of NUL bytes";
  } catch (const MergeError& e) {
    EXPECT_EQ(
        std::string(e.what()).find("Cannot merge " + merged + ": not a results file: not JSON"), 0u)
        << e.what();
  }
  // The limit grows with the hosts a merge may hold, by 16 KiB a host. With the 20,000 named above
  // that is 67,108,864 + 327,680,000 = 394,788,864 bytes, about four times the 96 MB measured.
  EXPECT_EQ(kMaxPreviousResultsBytes, 64u * 1024 * 1024 + 16 * 1024 * kMaxMergedHosts);
}

// Results of one file whose first host is named `name` and whose run ended at `runTime`.
MergedResults site(const std::string& file, const std::string& name, const std::string& runTime,
                   const std::string& vendor) {
  // The second host, tovra02, stays as it is, so files made here overlap in it whatever name is
  // given. The vendor is a mark that tells from which file a surviving host came.
  json::object results = twoHosts();
  results["runTime"] = runTime;
  auto& first = results["hosts"].as_array()[0].as_object();
  first["name"] = name;
  first["system"].as_object()["vendor"] = vendor;
  return ReadResultsToMerge(json::serialize(results), file);
}

// The newest of the three runs is in the middle. The first warning sets a.json against b.json,
// which wins; the second sets that winner against c.json, which is older and loses.
TEST_F(MergedResultsTest, AHostInSeveralFilesComesFromTheNewestRunWithAWarning) {
  test::LogCapture log;
  // Names compared as the hosts file compares them: any case, port 443 when none is given.
  const MergedResults merged =
      MergeResults({site("a.json", "tovra01.example.com", "2026-01-02T10:00:00Z", "A"),
                    site("b.json", "TOVRA01.example.com:443", "2026-01-03T10:00:00Z", "B"),
                    site("c.json", "Tovra01.Example.com", "2026-01-01T10:00:00Z", "C")});
  ASSERT_EQ(merged.hosts.size(), 2u);  // tovra02 is in all three too
  // The host keeps the spelling of the run it is taken from, port included, and not that of the
  // file where it was met first.
  EXPECT_EQ(merged.hosts[0].hostname, "TOVRA01.example.com:443");
  EXPECT_EQ(merged.hosts[0].systemInfo.vendor, "B");
  EXPECT_EQ(merged.hosts[0].origin->file, "b.json");
  EXPECT_EQ(merged.files, (std::vector<std::string>{"a.json", "b.json", "c.json"}));
  EXPECT_TRUE(log.contains(
      "Host tovra01.example.com of a.json (run 2026-01-02T10:00:00Z) and host "
      "TOVRA01.example.com:443 of b.json (run 2026-01-03T10:00:00Z) are one host; the newer run, "
      "of b.json, is used"))
      << log.text();
  EXPECT_TRUE(log.contains(
      "Host TOVRA01.example.com:443 of b.json (run 2026-01-03T10:00:00Z) and host "
      "Tovra01.Example.com of c.json (run 2026-01-01T10:00:00Z) are one host; the newer run, of "
      "b.json, is used"))
      << log.text();

  // The page and the results keep what the log told: the files, then each host told (tovra02
  // twice too).
  ASSERT_EQ(merged.notes.size(), 5u);
  EXPECT_EQ(merged.notes[0],
            (RunNote{"mergedFrom", "Merged from 3 results files: a.json, b.json, c.json"}));
  EXPECT_EQ(merged.notes[1].kind, "sameHost");
  EXPECT_TRUE(log.contains(merged.notes[1].text));
  EXPECT_TRUE(log.contains(merged.notes[2].text));

  // A tie goes to the file named later.
  const MergedResults tie =
      MergeResults({site("a.json", "tovra01.example.com", "2026-01-02T10:00:00Z", "A"),
                    site("b.json", "tovra01.example.com", "2026-01-02T10:00:00Z", "B")});
  EXPECT_EQ(tie.hosts[0].systemInfo.vendor, "B");
  EXPECT_TRUE(
      log.containsPart("both runs ended at the same time, so the one of b.json (named "
                       "later) is used"));
}

// Both inputs name the same kSameHostWarnings + 5 hosts. The first kSameHostWarnings are warned of
// one by one and the remaining 5 share one closing line.
TEST_F(MergedResultsTest, AFleetNamedTwiceIsToldInAFewLines) {
  // The same site's file given twice must not bury the log under a line a host.
  auto named = [](const std::string& file) {
    MergedResults results;
    results.files = {file};
    results.hosts.resize(kSameHostWarnings + 5);
    for (std::size_t i = 0; i < results.hosts.size(); ++i) {
      results.hosts[i].hostname = fmt::format("tovra{}", i);
      // The first two empty members are the run time and the list's publication time. With equal
      // run times each pair is a tie, which settles the winner but does not change the counts
      // tested here.
      results.hosts[i].origin = ResultOrigin{{}, {}, file, {}};
    }
    return results;
  };
  test::LogCapture log;
  EXPECT_EQ(MergeResults({named("a.json"), named("b.json")}).hosts.size(), kSameHostWarnings + 5);
  std::size_t told = 0;
  // The condition moves at to the match and ++at steps past it, so the next search cannot find the
  // same one again. The closing line is worded differently and is not counted.
  for (std::size_t at = 0; (at = log.text().find("are one host", at)) != std::string::npos; ++at)
    ++told;
  EXPECT_EQ(told, kSameHostWarnings);
  EXPECT_TRUE(log.contains(
      "5 more entries name a host that another file names too; each host comes from its newest "
      "run"))
      << log.text();
  // The notes tell as much, no more.
  MergedResults earlier = named("b.json");
  earlier.notes = {
      {"interrupted", "b.json: The run was interrupted: 1 of 2 hosts were not checked."}};
  const MergedResults merged = MergeResults({named("a.json"), std::move(earlier)});
  // The 2 are the note that b.json brought along and the mergedFrom one; then come
  // kSameHostWarnings single warnings and the closing line.
  ASSERT_EQ(merged.notes.size(), 2u + kSameHostWarnings + 1);
  EXPECT_EQ(merged.notes[0].kind, "interrupted");  // the files' own notes first
  EXPECT_EQ(merged.notes[1].kind, "mergedFrom");
  EXPECT_EQ(merged.notes.back().text,
            "5 more entries name a host that another file names too; each host comes from its "
            "newest run");
}

// A file's notes are read back and kept with its name; notes that are not notes are refused.
TEST_F(MergedResultsTest, AFilesNotesAreKeptWithItsName) {
  json::object results = twoHosts();
  results["notes"] = json::parse(R"([{"kind": "waiverExpired", "text": "The waiver expired"}])");
  EXPECT_EQ(ReadResultsToMerge(json::serialize(results), "a.json").notes,
            (std::vector<RunNote>{{"waiverExpired", "a.json: The waiver expired"}}));
  results["notes"] = json::parse(R"([{"kind": "waiverExpired"}])");
  EXPECT_THROW(ReadResultsToMerge(json::serialize(results), "a.json"), MergeError);
  results["notes"] = json::parse(R"(["The waiver expired"])");
  EXPECT_THROW(ReadResultsToMerge(json::serialize(results), "a.json"), MergeError);
}

// Both inputs hold the same hosts, so once merged they would fit within the limit. The refusal
// shows that the entries of the files are added up before duplicates are dropped.
TEST_F(MergedResultsTest, TooManyHostsTogetherAreRefused) {
  MergedResults many;
  many.files = {"many.json"};
  // Just over half, so that one set fits and two do not: for a limit of 20,000 that is 10,001 and
  // 20,002.
  many.hosts.resize(kMaxMergedHosts / 2 + 1);
  for (std::size_t i = 0; i < many.hosts.size(); ++i) {
    many.hosts[i].hostname = fmt::format("tovra{}", i);
    many.hosts[i].origin = ResultOrigin{{}, {}, "many.json", {}};
  }
  try {
    MergeResults({many, many});
    ADD_FAILURE() << "no failure";
  } catch (const MergeError& e) {
    EXPECT_EQ(e.what(), fmt::format("Cannot merge many.json: the files hold more than {} hosts "
                                    "together",
                                    kMaxMergedHosts));
  }
}

// The error text and the file's name both end up in the tab's HTML, where they must appear as text
// and not act as markup.
TEST_F(MergedResultsTest, WhatAFileSaysIsEscapedInTheTab) {
  HostResult failed = FailedHost("tovra01", "<script>alert(1)</script>");
  failed.origin = ResultOrigin{{}, {}, "<b>site</b>.json", {}};
  const std::string fragment = RenderHostReport(failed);
  EXPECT_NE(fragment.find("(from &lt;b&gt;site&lt;/b&gt;.json)"), std::string::npos);
  EXPECT_EQ(fragment.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace kora
