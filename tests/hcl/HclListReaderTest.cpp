#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "fakes/CpuCheckOn.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "hcl/HclListReader.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// What an install leaves: the stored file, or the refusal, and the warnings logged.
struct Installed {
  std::string stored;
  std::string refusal;
  std::vector<std::string> warnings;
  bool operator==(const Installed&) const = default;
};

void PrintTo(const Installed& installed, std::ostream* out) {
  *out << "refusal '" << installed.refusal << "' stored " << installed.stored;
}

class HclListReaderTest : public test::HclStoreFixture {
 protected:
  // Installs `text` as a local file through the one pass, or through the tree reader.
  Installed install(const std::string& text, bool onePass) {
    KoraHclUtil::reset();
    SetUp();
    const std::filesystem::path list = dir / "list.json";
    writeFile(list.string(), text);
    Installed installed;
    test::LogCapture log;
    try {
      if (onePass) {
        KoraHclUtil::installHclFile(list);
      } else {
        KoraHclUtil::updateHclDb(readHclDocumentFile(list, HclParseMode::install));
      }
      installed.stored = readFile(dbFile.string());
    } catch (const std::exception& e) {
      installed.refusal = e.what();
    }
    for (const test::LoggedLine& line : log.records()) {
      if (line.level == spdlog::level::warn) installed.warnings.push_back(line.text);
    }
    return installed;
  }

  void expectSameInstall(const std::string& text) {
    SCOPED_TRACE(text);
    const Installed tree = install(text, false);
    EXPECT_EQ(install(text, true), tree);
  }
};

TEST_F(HclListReaderTest, InstallsWhatTheTreeReaderInstalls) {
  expectSameInstall(readFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));
  expectSameInstall(test::feedList());
  // Members before and after the data, ids of every width and kind, escapes, numbers of each
  // kind, types to replace, sections in another order, missing sections added.
  expectSameInstall(
      R"({"eula":{"a":"x\u0001\"\\\/\u00e9"},"data":{"nic":[{"vid":"8086","type":7,)"
      R"("did":"10fb","x":[1.5,-2,18446744073709551615,true,null,{}]},{}],"ssd":[{"vid":10,)"
      R"("did":"00000000000000000001","svid":"ffffffffffffffff","ssid":"FFFF","releases":{},)"
      R"("capacity":800,"productid":" SSD-A ","id":12},{"vid":"1","did":"2","productid":"ssd-a",)"
      R"("capacity":800,"id":13},{"did":"5"}],"hdd":[{"productid":"H"}],"pnic":[{"vid":"1"}]},)"
      R"("jsonUpdatedTime":"March 14, 2023, 09:30 PM PST","supportedReleases":["Tovra 8.0"]})");
  // Guide ids and capacities of other kinds, after ids the entry's text is rewritten for.
  expectSameInstall(
      R"({"data":{"ssd":[{"vid":"1","did":"2","id":1.5,"capacity":[800]},{"vid":"1","did":"2",)"
      R"("id":{"a":1},"capacity":8e2,"productid":"A"}]}})");
  // A feed id too wide for any device: kept as text, logged, left out of the indexes.
  expectSameInstall(
      R"({"data":{"controller":[{"vid":"1000","did":"123456789abcdef012345"}]},"timestamp":5})");
}

TEST_F(HclListReaderTest, RefusesWhatTheTreeReaderRefusesWithItsMessage) {
  const char* lists[] = {
      R"({"data":{"controller":[{"vid":"xyz"}]}})",
      R"({"data":{"controller":[{"vid":"1","did":-1}]}})",
      R"({"data":{"controller":[{"vid":"1","did":{"a":[1]}}]}})",
      R"({"data":{"controller":[{"vid":"1","releases":[1,"a"]}]}})",
      // The first fault in the tree reader's order, not in the text's.
      R"({"data":{"nic":[{"vid":"q"}],"controller":[{"vid":"1"},5]}})",
      R"({"data":{"ssd":{},"controller":[{"vid":"1","did":1.5}]}})",
      R"({"data":{"hdd":[3],"controller":[{"vid":"z"}]}})",
      R"({"data":{"hdd":{}}})",
      R"({"data":{"controller":[]}})",
      R"({"data":{"controller":[{"vid":"1"}]},"jsonUpdatedTime":"soon"})",
      R"({"data":{"controller":[{"vid":"1"}]},"timestamp":"x"})",
      R"({"data":{"controller":[{"vid":"1"}]})",
      R"({"data":{"controller":[{"vid":"1"}]}} x)",
      R"({"data":{"controller":[{"vid":"1\x01"}]}})",
      // A number too large for a double, which the stored text cannot hold as JSON.
      R"({"data":{"controller":[{"vid":"1","did":1e999}]}})",
      R"({"data":{"controller":[{"vid":"1","did":[1e999]}]}})",
      R"({"data":{"controller":[{"vid":"1","releases":{"a":-1e999}}]}})",
      // Left to the tree reader: duplicate keys, no data object, not an object, the stored form.
      R"({"data":{"controller":[{"vid":"1","vid":"2"}]}})",
      R"({"data":{"controller":[{"vid":"1","releases":{"a":1,"a":2}}]}})",
      R"({"eula":{},"eula":{},"data":{"controller":[{"vid":"1"}]}})",
      R"({"data":[]})",
      R"({"data":1})",
      R"({"eula":{}})",
      R"([{"data":{}}])",
      R"({"data":{"controller":[{"vid":4096,"type":"controller"}]}})",
  };
  for (const char* list : lists) expectSameInstall(list);
}

TEST_F(HclListReaderTest, ProcessorEntriesWithTheProcessorCheck) {
  setFeatureState(std::make_shared<test::CpuCheckOn>());
  const char* lists[] = {
      R"({"data":{"cpu":[{"CPUIDs":["6.8f.8"],"Series":"A"}]}})",
      R"({"data":{"controller":[{"vid":"1"}]}})",
      R"({"data":{"cpu":[{"Series":"A"}]}})",
      R"({"data":{"cpu":[7]}})",
      R"({"data":{"cpu":{}}})",
      R"({"data":{"cpu":[{"CPUIDs":"6.8f.8"}]}})",
      R"({"data":{"cpu":[{"CPUIDs":["6.8f.8",1]}]}})",
  };
  for (const char* list : lists) expectSameInstall(list);
  setFeatureState(nullptr);
}

TEST_F(HclListReaderTest, LookupsReadEntriesFromTheStoredText) {
  install(readFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"), true);
  auto snapshot = KoraHclUtil::getHclSnapshot();
  ASSERT_TRUE(snapshot->storedText());
  const json::value document = json::parse(*snapshot->storedText());
  const json::object& first = document.at("data").at("controller").at(0).as_object();
  auto id = [&](const char* key) { return first.at(key).as_int64(); };
  HclControllerLookup found =
      KoraHclUtil::lookupController(id("vid"), id("did"), id("svid"), id("ssid"));
  ASSERT_FALSE(found.exact.empty());
  EXPECT_EQ(*found.exact.front(), first);
  EXPECT_EQ(found.eula, &snapshot->head().at("eula").as_object());
  // The same entry asked for again is the same value.
  EXPECT_EQ(KoraHclUtil::lookupController(id("vid"), id("did"), id("svid"), id("ssid")).exact,
            found.exact);
  // Readers that walk the whole document get it parsed from the same text.
  EXPECT_EQ(*KoraHclUtil::getHclDb(), document);
}

// The exception: a list whose tree would take too much memory, but whose text does not.
TEST_F(HclListReaderTest, AListRefusedOnlyForItsTreeMayInstall) {
  std::string list = R"({"data":{"controller":[{"vid":"1000"}],"x":[)";
  for (int i = 0; i < 400000; ++i) list += "[],";
  list += "[]]}}";
  EXPECT_TRUE(install(list, false).refusal.starts_with("the list is refused: its first"));
  EXPECT_EQ(install(list, true).refusal, "");
}

}  // namespace
}  // namespace kora
