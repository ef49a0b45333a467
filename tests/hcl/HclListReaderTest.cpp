#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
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

// The text's UTF-8 is checked apart from the parse, in pieces: a sequence cut between two pieces
// is checked whole, and a text that is not UTF-8 anywhere is refused as the tree reader refuses it.
TEST_F(HclListReaderTest, ChecksUtf8WhereverThePiecesAreCut) {
  auto list = [](const std::string& productId) {
    return R"({"data":{"ssd":[{"vid":"1","did":"2","productid":")" + productId + R"("}]}})";
  };
  auto read = [](const std::string& text, std::size_t cut) -> std::optional<std::string> {
    HclListReader reader(text.size(), false);
    reader.write(text.data(), cut);
    reader.write(text.data() + cut, text.size() - cut);
    std::optional<HclReadList> done = reader.finish();
    if (!done) return std::nullopt;
    return std::string(std::string_view(done->text));
  };
  for (const char* valid :
       {"\\u00e9", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "a\xc3\xa9z"}) {
    const std::string text = list(valid);
    const std::optional<std::string> whole = read(text, text.size());
    ASSERT_TRUE(whole) << valid;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(read(text, cut), whole) << cut;
  }
  // Cut sequences, a lone continuation, an overlong form, a surrogate, a byte never in UTF-8,
  // and a text that ends in the middle of a sequence.
  for (const char* invalid :
       {"\xc3(", "\xe2\x82", "\xf0\x9d\x84", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xff"}) {
    const std::string text = list(invalid);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(read(text, cut), std::nullopt);
    expectSameInstall(text);
  }
  const std::string cutShort = list("a").substr(0, list("a").rfind('a') + 1) + "\xe2\x82";
  EXPECT_EQ(read(cutShort, cutShort.size()), std::nullopt);
  expectSameInstall(cutShort);
  expectSameInstall(list("a") + "\xe2\x82");
  // Read from a file, a sequence that spans the boundary of two of its pieces.
  std::string padding(64 * 1024, 'a');
  for (std::size_t before = 1; before <= 3; ++before) {
    std::string text = list("");
    const std::size_t at = text.find(R"("}]}})");
    text.insert(at, padding.substr(0, 64 * 1024 - at - before) + "\xf0\x9d\x84\x9e");
    expectSameInstall(text);
    text[64 * 1024 - before + 1] = 'b';
    expectSameInstall(text);
  }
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
