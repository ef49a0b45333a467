#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "support/KoraHealthStressOptions.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Options = KoraHealthStressOptions;

class KoraHealthStressOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { Options::reset(); }
  void TearDown() override { Options::reset(); }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = (fs::path(dir_) / name).string();
    std::ofstream(path) << text;
    return path;
  }
  // Must stay ahead of dir_, whose initialiser reads its path; members are built in declaration
  // order.
  test::TempDir temp_;
  std::string dir_ = temp_.path().string();
};

TEST_F(KoraHealthStressOptionsTest, DefaultsAreTheOnlyKeys) {
  EXPECT_EQ(Options::get("kora.health.disabled"), json::value(false));
  EXPECT_EQ(Options::get("kora.health.system.version.overwrite"), json::value(nullptr));
  EXPECT_FALSE(Options::get("kora.health.hcl.fake.controllers"));
  EXPECT_EQ(Options::options().size(), 2u);
}

TEST_F(KoraHealthStressOptionsTest, LoadingTwoFilesMergesAndSaveTargetsTheSecond) {
  Options::load(file("a.json", R"({"k1": 1, "k2": "a"})"));
  std::string second = file("b.json", R"({"k2": "b", "k3": [true]})");
  Options::load(second);
  EXPECT_EQ(Options::get("k1"), json::value(1));
  EXPECT_EQ(Options::get("k2"), json::value("b"));
  EXPECT_EQ(Options::get("k3"), json::parse("[true]"));
  EXPECT_EQ(Options::loadedFrom(), second);

  Options::set("k4", "new");
  Options::save();
  std::ifstream in(second);
  json::value saved = json::parse(std::string((std::istreambuf_iterator<char>(in)), {}));
  EXPECT_EQ(saved.at("k4"), json::value("new"));
  EXPECT_EQ(saved.at("k1"), json::value(1));
  EXPECT_EQ(saved.at("kora.health.disabled"), json::value(false));
}

TEST_F(KoraHealthStressOptionsTest, UnusableFilesAreLoggedAndChangeNothing) {
  struct Row {
    std::string path;
    std::string message;
    const char* catches;
  } rows[] = {
      {file("array.json", "[1, 2]"), "Unexpected error on stress file: ", "a JSON array"},
      {file("bad.json", "{oops"), "Unexpected error on stress file: ", "text that is not JSON"},
      {dir_ + "/missing.json", "Stress file is not existed", "a missing file"},
      {dir_, "I/O error on stress file: ", "a directory in place of the file"},
  };
  Options::set("kept", 7);
  for (const auto& row : rows) {
    test::LogCapture log;
    Options::load(row.path);
    EXPECT_TRUE(log.containsPart(row.message)) << row.catches;
    EXPECT_EQ(Options::options().size(), 3u) << row.catches;
    EXPECT_EQ(Options::get("kept"), json::value(7)) << row.catches;
    EXPECT_EQ(Options::loadedFrom(), row.path) << "remembered even when loading fails";
  }
}

TEST_F(KoraHealthStressOptionsTest, ResetRestoresExactlyTheDefaults) {
  Options::set("kora.health.disabled", true);
  Options::set("x", 1);
  Options::reset();
  EXPECT_EQ(Options::options(), Options::defaults());
}

TEST_F(KoraHealthStressOptionsTest, SaveWithoutAnyNameFails) {
  // The name of a file loaded once stays for the process, so the save runs in a fresh one: the
  // test program started again for this test alone, where nothing was ever loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          Options::save();
        } catch (const KoraError& e) {
          std::fprintf(stderr, "refused: %s\n", e.what());
          std::_Exit(Options::loadedFrom() ? 2 : 0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "refused: No stress file name given and none loaded");
}

TEST_F(KoraHealthStressOptionsTest, SaveToAnUnwritablePlaceFails) {
  EXPECT_THROW(Options::save(dir_ + "/no/such/dir/s.json"), KoraError);
}

TEST_F(KoraHealthStressOptionsTest, RaiseExceptionWhenTheValueIsTruthy) {
  struct Row {
    json::value value;
    bool raises;
  } rows[] = {{"boom", true}, {true, true}, {1, true},        {"", false},
              {false, false}, {0, false},   {nullptr, false}, {json::array{}, false}};
  for (const auto& row : rows) {
    Options::set("kora.fail", row.value);
    if (row.raises) {
      EXPECT_THROW(Options::raiseExceptionWhen("kora.fail"), InjectedException)
          << json::serialize(row.value);
    } else {
      EXPECT_NO_THROW(Options::raiseExceptionWhen("kora.fail")) << json::serialize(row.value);
    }
  }
  EXPECT_NO_THROW(Options::raiseExceptionWhen("absent.key"));
  Options::set("kora.fail", "the injected text");
  test::expectThrowMessage<InjectedException>([] { Options::raiseExceptionWhen("kora.fail"); },
                                              "the injected text");
}

}  // namespace
}  // namespace kora
