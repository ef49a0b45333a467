/*
 * Checks the results JSON from two sides: what a write does to the temporary files beside its
 * target, and when the test overrides appear in the object. A leftover is removed if it is named
 * after the same target and no one holds its lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <filesystem>

#include "app/ResultsCodec.h"
#include "fakes/TempDir.h"
#include "support/FileLock.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator promises no order, while the test compares the whole list.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResultsJsonTest, AWriteRemovesTheTemporaryFilesAKilledRunLeft) {
  test::TempDir dir;
  const fs::path results = dir / "results.json";
  writeFile((dir / "results.json-1700000000.123456-abcdef.tmp").string(), "{\"sch");
  // Another run writing the same results at this moment holds its file's lock.
  const std::string beingWritten = (dir / "results.json-1700000001.654321-ghijkl.tmp").string();
  // The lock must be held until the write is over, so this object stays in scope; without it the
  // file would count as a leftover.
  auto otherRun = FileLock::createLocked(beingWritten);
  // Not locked, but named after another target, so the write has to leave it alone.
  writeFile((dir / "other.json-1700000000.123456-abcdef.tmp").string(), "x");

  WriteResultsJson(results.string(), {{"schemaVersion", 1}});
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"other.json-1700000000.123456-abcdef.tmp", "results.json",
                                      "results.json-1700000001.654321-ghijkl.tmp"}));
  EXPECT_EQ(boost::json::parse(readFile(results.string())).at("schemaVersion"), 1);
}

TEST(ResultsJsonTest, TestOverridesAreListedOnlyWhenInEffect) {
  RunSummary run;
  EXPECT_FALSE(ResultsToJson({}, {}, run).contains("testOverrides"));
  run.testOverrides = {"kora.health.hcl.fake.controllers"};
  const boost::json::object marked = ResultsToJson({}, {}, run);
  EXPECT_EQ(marked.at("testOverrides"), boost::json::array{"kora.health.hcl.fake.controllers"});
}

}  // namespace
}  // namespace kora
