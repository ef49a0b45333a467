/*
 * Checks looking up entries in the loaded hardware list by PCI ids or words, from parsing the
 * query to the JSON answer and the text made from it. ParseHclCatalogQuery sorts a query into ids
 * or words, LookupInList answers as JSON, and LookupText renders that answer or the one from
 * DescribeList. The list is static state of KoraHclUtil, so the fixture loads the sample list
 * before each test. One test runs the real host check first and holds the lookup to its results,
 * so that the two cannot drift apart.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "app/list/ListLookup.h"
#include "binding/RecordJson.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "hcl/HclCatalogQuery.h"
#include "hcl/HclDocument.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

TEST(ListLookupTest, QueriesAreIdsOrWordsAndAMalformedOneIsRefused) {
  // Hex digits are read in either case: 005D gives 0x5d and 1f49 gives 0x1f49. Four parts fill
  // ids, two parts fill vendorDevice.
  const HclCatalogQuery full = ParseHclCatalogQuery("1000:005D:1028:1f49");
  ASSERT_TRUE(full.ids);
  EXPECT_EQ(*full.ids, (PciId{0x1000, 0x5d, 0x1028, 0x1f49}));
  const HclCatalogQuery pair = ParseHclCatalogQuery(" 8086:a1d2 ");
  EXPECT_EQ(pair.vendorDevice, (std::pair<std::int64_t, std::int64_t>{0x8086, 0xa1d2}));
  // Words are lowered and split at runs of blanks, so the double blank leaves no empty word.
  EXPECT_EQ(ParseHclCatalogQuery("Pelra  N730").words, (std::vector<std::string>{"pelra", "n730"}));
  struct Case {
    const char* query;
    const char* message;
  };
  // A colon commits the query to being ids: "1000:zz" is refused, not searched as a word. Three
  // parts, a trailing colon and the five digits of 10000, too many for a 16-bit id, are refused as
  // well.
  const Case refused[] = {
      {"", "the query is empty"},
      {"   ", "the query is empty"},
      {"1000:005d:1028", "1000:005d:1028 is not PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)"},
      {"1000:zz", "1000:zz is not PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)"},
      {"10000:005d", "10000:005d is not PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)"},
      {"1000:005d:", "1000:005d: is not PCI ids (vvvv:dddd or vvvv:dddd:ssss:ssss)"},
  };
  for (const auto& c : refused)
    test::expectThrowMessage<KoraError>([&] { ParseHclCatalogQuery(c.query); }, c.message);
}

class ListLookupStoreTest : public test::HclStoreFixture {
 protected:
  // The base fixture is set up first, then the host record types are registered and the sample
  // list loaded. Reloading for each test matters because one test below replaces the list with a
  // generated one.
  void SetUp() override {
    HclStoreFixture::SetUp();
    RegisterKoraHclHostTypes();
    KoraHclUtil::updateHclDb(readHclDocumentFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));
  }
};

// Comparing as sets ignores order and repeats. One driver version can stand in several pairs with
// different firmware, and would then be collected more than once.
std::set<std::string> texts(const std::vector<std::string>& list) {
  return {list.begin(), list.end()};
}

// The sample host's controllers (certified, off-list firmware, NVMe drives told apart by
// capacity, a subsystem-id fallback, an unlisted one) checked as a run checks them, then looked
// up by their ids: the entry and its certified pairs for the host's driver are the check's.
TEST_F(ListLookupStoreTest, AControllersIdsLookedUpGiveTheCertifiedPairsOfItsCheck) {
  AnyRecord record = recordFromJson(
      "tal.host.KoraHostHclInfo",
      json::parse(readFile(KORA_SOURCE_DIR "/fixtures/hcl/check/host.json")).as_object(),
      UnknownFields::Fail);
  // The cast to a reference throws if the record is of another type, so a wrong document fails the
  // test here.
  auto& host = dynamic_cast<KoraHostHclInfo&>(*record);
  const std::string release = *host.releaseName;
  // The check writes its findings into the controllers of host; the loop below reads them as the
  // expected values.
  KoraHclUtil::CheckAllAgainstHcl(host);
  int compared = 0;
  for (const KoraHclControllerInfo& controller : host.controllers) {
    // A controller without a vendor id has nothing to look up. For the others all four ids are
    // dereferenced, so the sample host must give them together.
    if (!controller.vendorId) continue;
    const std::string ids =
        fmt::format("{:04x}:{:04x}:{:04x}:{:04x}", *controller.vendorId, *controller.deviceId,
                    *controller.subVendorId, *controller.subDeviceId);
    const json::object answer = LookupInList(ids, release);
    const json::array& entries = answer.at("entries").as_array();
    // Being listed means the same on both sides: the lookup finds an entry exactly when the check
    // set deviceOnHcl.
    EXPECT_EQ(!entries.empty(), *controller.deviceOnHcl) << ids;
    if (entries.empty()) continue;
    // Entries sharing ids (NVMe drives) are told apart by the check; the lookup lists them all.
    const json::object* entry = &entries.front().as_object();
    // The check records the entry it settled on, and its hwgId is matched against guideId to take
    // the same one here. If the check recorded none, or no id matches, the first entry is used.
    if (!controller.hwgEntryInfo.empty())
      for (const auto& e : entries)
        if (e.as_object().contains("guideId") &&
            e.at("guideId").to_number<std::int64_t>() == controller.hwgEntryInfo[0].hwgId)
          entry = &e.as_object();
    // Gathers the pairs of all releases in the answer, but only those for the driver the host
    // runs, as the check does not report on other drivers.
    std::vector<std::string> drivers, firmware;
    for (const auto& listed : entry->at("certified").as_array())
      for (const auto& pair : listed.at("pairs").as_array())
        if (pair.at("driverName").as_string() == *controller.driverName) {
          drivers.emplace_back(pair.at("driverVersion").as_string());
          firmware.emplace_back(pair.at("fwVersion").as_string());
        }
    EXPECT_EQ(texts(drivers), texts(controller.driverVersionsOnHcl.items())) << ids;
    EXPECT_EQ(texts(firmware), texts(controller.fwVersionOnHcl.items())) << ids;
    // An entry can match by ids and still have no pairs, for instance when the release is not
    // supported; then the check must have found no driver versions either.
    EXPECT_EQ(!drivers.empty(),
              *controller.releaseSupported && !controller.driverVersionsOnHcl.empty())
        << ids;
    ++compared;
  }
  // Guards against a loop that passes by skipping: if the sample host or list lost its matches,
  // nothing would be compared and nothing would fail.
  EXPECT_GE(compared, 5);
}

TEST_F(ListLookupStoreTest, AnEntryTellsItsReleasesNewestFirstAndItsDownloads) {
  const json::object answer = LookupInList("pelra n730", std::nullopt);
  EXPECT_EQ(answer.at("matched"), 1);
  const json::object& entry = answer.at("entries").at(0).as_object();
  EXPECT_EQ(entry.at("pciIds"), "1000:005d:1028:1f49");
  EXPECT_EQ(entry.at("guideLink"), "https://hcl.harnel.com/kora/guide?id=34851");
  EXPECT_EQ(entry.at("releases"), (json::array{"Tovra 8.0 U1", "Tovra 7.0 U3", "Kora 6.6"}));
  // Only the firmware file has a checksum: the driver links without one are left out.
  const json::value& async = entry.at("certified").at(1).at("pairs").at(1);
  EXPECT_EQ(async.at("driverVersion"), "7.718.02.00-1OEM.700.1.0.15843807");
  EXPECT_EQ(async.at("downloads"),
            (json::array{json::object{
                {"kind", "firmware"},
                {"url", "https://downloads.harnel.com/firmware/pelra-n730-25.5.9.0001.bin"},
                {"sha1sum", "0a4d55a8d778e5022fab701977c5d840bbc486d0"}}}));
  EXPECT_EQ(entry.at("certified").at(2).at("pairs").at(0).at("diskModes"), json::array{"Hybrid"});
  EXPECT_NE(LookupText(answer).find("  Releases: Tovra 8.0 U1, Tovra 7.0 U3, Kora 6.6\n"),
            std::string::npos);

  // Restricted to one release; words in any case; vendor and device alone.
  const json::object restricted = LookupInList("PELRA", std::string("Tovra 8.0"));
  EXPECT_EQ(restricted.at("listedForRelease"), 0);
  EXPECT_NE(LookupText(restricted).find("  Not listed for Tovra 8.0\n"), std::string::npos);
  EXPECT_EQ(LookupInList("1000:005d", std::nullopt).at("matched"), 1);
  // Two entries share this vendor and device, so a pair of ids can give several matches where four
  // ids would narrow them.
  EXPECT_EQ(LookupInList("144d:a824", std::nullopt).at("matched"), 2);
  EXPECT_EQ(LookupInList("no such model", std::nullopt).at("matched"), 0);
}

TEST_F(ListLookupStoreTest, TheListDescribedAndAHugeAnswerCapped) {
  const json::object described = DescribeList();
  // The counts come from the sample list, so adding an entry to that file changes the numbers here
  // and in the text below.
  EXPECT_EQ(described.at("sections").at("controller"), 5);
  EXPECT_EQ(described.at("releases").at(0), "Tovra 8.0 U1");
  EXPECT_EQ(described.at("releases").as_array().back(), "Kora 6.6");
  EXPECT_NE(LookupText(described).find("Entries: controller 5, ssd 5, hdd 2, nic 2, pnic 1\n"),
            std::string::npos);

  // Builds 10000 entries that all contain both words of the query. The sub-vendor ids run from
  // 0000 to 270f, so no two entries have the same ids.
  json::array controllers;
  for (int i = 0; i < 10000; ++i)
    controllers.push_back(json::object{{"vid", "1000"},
                                       {"did", "005d"},
                                       {"svid", fmt::format("{:04x}", i % 0xffff)},
                                       {"ssid", "0001"},
                                       {"model", fmt::format("Harnel HBA {}", i)},
                                       {"releases", json::object{}}});
  KoraHclUtil::updateHclDb(json::object{{"data", json::object{{"controller", controllers}}},
                                        {"eula", json::object{}},
                                        {"jsonUpdatedTime", "March 14, 2023, 09:30 PM PDT"},
                                        {"supportedReleases", json::array{"Tovra 8.0"}}});
  const json::object answer = LookupInList("harnel hba", std::nullopt);
  EXPECT_EQ(answer.at("matched"), 10000);
  // The answer still reports the full number of matches, while the entries stop at kLookupListed
  // and leftOut holds the difference. The literal 9900 below ties that limit to 100, as 10000 -
  // 100 = 9900.
  EXPECT_EQ(answer.at("entries").as_array().size(), kLookupListed);
  EXPECT_EQ(answer.at("leftOut"), 10000 - kLookupListed);
  EXPECT_NE(LookupText(answer).find("9900 more entries match; narrow the query to see them\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kora
