// --lookup: the list asked about a model or PCI ids, or described, with no host contacted.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

// Runs the console program with --lookup and judges it from outside, by exit status, printed text
// and the JSON file it writes. Both tests go through lookup(), which adds the options common to
// their runs, and each keeps one temporary directory for all the runs it makes.
const std::string kSampleList = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json";

// The first items of args are the query, because they come straight after --lookup. Args that
// start with --hcl-url leave it without one, which asks for a description of the list. The working
// directory is dir, so a relative name such as l.json ends up there.
test::ProgramResult lookup(const test::TempDir& dir, std::vector<std::string> args) {
  test::ProgramRun run;
  run.args = {"--lookup"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.args.insert(run.args.end(), {"--output-dir", dir.path().string()});
  run.env.emplace("debug", std::nullopt);
  run.workDir = dir.path().string();
  return test::runProgram(test::consoleProgram(), run);
}

TEST(ListLookupE2eTest, TheExitStatusTellsWhetherAnythingMatched) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  // Status 0 is a match or a description, 1 no match or none for the target release, 2 refused
  // arguments, and 4 a list file that is not there.
  const Case cases[] = {
      {{"1000:005d:1028:1f49", "--hcl-url", kSampleList}, 0, "Brex Pelra N730 Mini\n"},
      {{"Pelra", "N730", "--hcl-url", kSampleList, "--target-release", "8.0 U1"},
       0,
       "  Tovra 8.0 U1:\n    hnraid3 7.726.02.00-1hnw.801.0.0.21495797 (inbox), firmware "
       "25.5.9.0001\n"},
      {{"--hcl-url", kSampleList}, 0, "Entries: controller 5, ssd 5, hdd 2, nic 2, pnic 1\n"},
      {{"no such model", "--hcl-url", kSampleList},
       1,
       "No entry of the HCL matches no such model\n"},
      {{"pelra", "--hcl-url", kSampleList, "--target-release", "8.0"},
       1,
       "Not listed for Tovra 8.0"},
      {{"1000:zz", "--hcl-url", kSampleList}, 2, "1000:zz is not PCI ids"},
      {{"", "--hcl-url", kSampleList}, 2, "argument --lookup: the query is empty"},
      {{"pelra"}, 2, "argument --lookup: --hcl-url is required"},
      {{"pelra", "--hcl-url", kSampleList, "--hostname", "tovra01"},
       2,
       "argument --hostname: not allowed with argument --lookup"},
      {{"pelra", "--hcl-url", kSampleList, "--target-release", "9.9"}, 2, "9.9"},
      {{"pelra", "--hcl-url", (dir / "missing.json").string()}, 4, "missing.json"},
  };
  for (const auto& c : cases) {
    const auto result = lookup(dir, c.args);
    EXPECT_EQ(result.exitStatus, c.status) << c.said << "\n" << result.err;
    // Both streams are searched as one text, so a case does not pin which of them carries the
    // message.
    EXPECT_NE((result.out + result.err).find(c.said), std::string::npos)
        << c.said << "\n"
        << result.out << result.err;
  }
}

TEST(ListLookupE2eTest, JsonHoldsWhatTheTextTells) {
  test::TempDir dir;
  const auto result = lookup(dir, {"144d:a824", "--hcl-url", kSampleList, "--json", "l.json"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto answer = boost::json::parse(readFile((dir / "l.json").string())).as_object();
  EXPECT_EQ(answer.at("matched"), 2);
  EXPECT_EQ(answer.at("entries").at(1).at("model"), "Haldorn HM1733 3.84TB");
  EXPECT_EQ(answer.at("entries").at(1).at("releases"), boost::json::array{"Tovra 8.0 U1"});
  EXPECT_EQ(test::schemaViolations("lookup.schema.json", dir / "l.json"), "");
  for (const char* query : {"pelra", "harnel"}) {
    // Each run reuses l.json, so a wrong status ends the test before an earlier run's file is
    // taken for this one's. A query without a match must still give JSON that fits the schema.
    ASSERT_EQ(lookup(dir, {query, "--hcl-url", kSampleList, "--json", "l.json"}).exitStatus,
              query == std::string("pelra") ? 0 : 1);
    EXPECT_EQ(test::schemaViolations("lookup.schema.json", dir / "l.json"), "") << query;
  }
  ASSERT_EQ(lookup(dir, {"--hcl-url", kSampleList, "--json", "l.json"}).exitStatus, 0);
  EXPECT_EQ(test::schemaViolations("lookup.schema.json", dir / "l.json"), "");
}

}  // namespace
}  // namespace kora
