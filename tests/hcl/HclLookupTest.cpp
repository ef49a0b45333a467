/*
 * Installs a small compatibility list into the process-wide store of KoraHclUtil and asks it for
 * controllers, network cards, disks and processors. The fixture puts kList in force before each
 * test body, and tests that need other data install a second list over it, which must replace the
 * indexes as well as the entries. Results are compared by the integer id of the entries found, in
 * the order returned. Some faults in a list surface at install and others at the first lookup that
 * needs the index concerned, so the tests also fix where an error appears.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/CpuCheckOn.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// Controllers (and NVMe drives) whose ids the lookups below tell apart by their guide id.
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
  "eula": {"lumetra": "licence text"},
  "data": {
    "controller": [
      {"id": 1, "vid": "1000", "did": "005d", "svid": "1028", "ssid": "1f49"},
      {"id": 2, "vid": "1000", "did": "005d"},
      {"id": 3, "vid": "1000", "did": "0097", "svid": "1000", "ssid": "3090"},
      {"id": 4, "model": "no vid: not a PCI entry"}
    ],
    "ssd": [
      {"id": 10, "vid": "144d", "did": "a824", "svid": "144d", "ssid": "a801",
       "productid": "MZWLJ800", "capacity": 800},
      {"id": 11, "vid": "144d", "did": "a824", "svid": "144d", "ssid": "a801",
       "productid": " ABC-1600 ", "capacity": 1600},
      {"id": 12, "vid": "8086", "did": "0b60", "svid": "8086", "ssid": "8008",
       "productid": "ABCDEFGHIJKLMNOPQRST", "capacity": 1600},
      {"id": 13, "vid": "8086", "did": "0b60", "svid": "8086", "ssid": "8008",
       "productid": "OTHER", "capacity": 1600},
      {"id": 20, "productid": "vo000960", "partnumber": "A1, B2"}
    ],
    "hdd": [
      {"id": 30, "vid": "1000", "did": "0097", "svid": "1000", "ssid": "3090",
       "productid": "st2400", "partnumber": "P9"},
      {"id": 31, "productid": "VO000960"}
    ],
    "nic": [
      {"id": 40, "vid": "8086", "did": "159b", "svid": "8086", "ssid": "0003"},
      {"id": 41, "vid": "14e4", "did": "16d7"}
    ]
  }})";

// Keeps the order of the entries, so comparisons also check ordering. An entry without an integer
// id makes at or as_int64 throw, so this suits only lists whose found entries carry one.
std::vector<std::int64_t> ids(const HclEntryList& entries) {
  std::vector<std::int64_t> out;
  for (const auto* entry : entries) out.push_back(entry->at("id").as_int64());
  return out;
}

class HclLookupTest : public test::HclStoreFixture {
 protected:
  // The base set-up comes first, because the install writes into the store that it prepares.
  void SetUp() override {
    HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(json::parse(kList));
  }
};

TEST_F(HclLookupTest, ControllerLookupRules) {
  // The optional fields stand in the order of lookupController's parameters. An empty one means
  // the host did not report the value, which is not the same as reporting 0.
  struct Row {
    const char* catches;
    std::optional<std::int64_t> vid, did, svid, ssid, capacity;
    std::optional<std::string> productId;
    std::optional<std::int64_t> hwgId;
    std::vector<std::int64_t> expected;
  };
  // Capacity is given in bytes and compared in decimal gigabytes: 1600321314816 / 10^9 is 1600.32,
  // cut to 1600, which matches entry 11. The vendor id 0x51000 keeps its low 16 bits, 0x1000.
  // Entries 12 and 13 share PCI ids and capacity, so the product id alone separates them: the
  // listed ABCDEFGHIJKLMNOPQRST is cut to its first 16 letters, while the host's 20 letters stay
  // whole, match neither and leave both entries.
  const Row rows[] = {
      {"exact PCI id", 0x1000, 0x5d, 0x1028, 0x1f49, {}, {}, {}, {1}},
      {"fallback on subsystem ids 0, 0 (absent in the feed)",
       0x1000,
       0x5d,
       0x1028,
       0x1234,
       {},
       {},
       {},
       {2}},
      {"fallback also when the host has no subsystem ids", 0x1000, 0x5d, {}, {}, {}, {}, {}, {2}},
      {"vendor id masked to its low 16 bits", 0x51000, 0x5d, 0x1028, 0x1f49, {}, {}, {}, {1}},
      {"an entry without vid is not indexed; unknown id finds nothing",
       0x1234,
       0x1,
       0,
       0,
       {},
       {},
       {},
       {}},
      {"an hdd element with vid is no controller", 0x1000, 0x97, 0x1000, 0x3090, {}, {}, {}, {3}},
      {"NVMe key: capacity truncated to GB, product id trimmed and lower-cased",
       0x144d,
       0xa824,
       0x144d,
       0xa801,
       1600321314816,
       "  ABC-1600 ",
       {},
       {11}},
      {"NVMe key without a match keeps every PCI match",
       0x144d,
       0xa824,
       0x144d,
       0xa801,
       1600321314816,
       "xyz",
       {},
       {10, 11}},
      {"a zero capacity is no NVMe key",
       0x144d,
       0xa824,
       0x144d,
       0xa801,
       0,
       "abc-1600",
       {},
       {10, 11}},
      {"listed product id cut to 16 characters",
       0x8086,
       0xb60,
       0x8086,
       0x8008,
       1600000000000,
       "abcdefghijklmnop",
       {},
       {12}},
      {"host product id is not cut",
       0x8086,
       0xb60,
       0x8086,
       0x8008,
       1600000000000,
       "abcdefghijklmnopqrst",
       {},
       {12, 13}},
      {"guide id 0 is not a lookup by guide id", 0x1000, 0x5d, 0x1028, 0x1f49, {}, {}, 0, {1}},
      {"a guide id wins over the PCI ids", 0x1000, 0x5d, 0x1028, 0x1f49, {}, {}, 11, {11}},
      {"an unlisted guide id finds nothing",
       0x1000,
       0x5d,
       0x1028,
       0x1f49,
       {},
       {},
       KoraHclUtil::NOT_LIST_HERE_HWG_ID,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    auto found = KoraHclUtil::lookupController(row.vid, row.did, row.svid, row.ssid, row.capacity,
                                               row.productId, row.hwgId);
    EXPECT_EQ(ids(found.exact), row.expected);
    // The licence texts come with the result even when no entry matched, as the rows with an empty
    // expectation show.
    EXPECT_EQ(found.eula->at("lumetra"), "licence text");
  }
}

// The key is logged in decimal after normalising: 0x144d is 5197, 0xa824 is 43044, 0xa801 is
// 43009, 5000000000 bytes become 5 and the product id is trimmed and lower-cased. The lookup still
// returns the PCI matches, so this message is what tells a caller's log that the NVMe key failed.
TEST_F(HclLookupTest, UnmatchedNvmeKeyIsLogged) {
  test::LogCapture log;
  KoraHclUtil::lookupController(0x144d, 0xa824, 0x144d, 0xa801, 5000000000, " Xy ");
  EXPECT_TRUE(
      log.contains("There is no matching entry for newId (5197, 43044, 5197, 43009, 5, 'xy')."
                   "Return the matched controller entries by PCI ID"));
}

TEST_F(HclLookupTest, GuideIdIndexFollowsTheInstalledList) {
  // The PCI ids are all 0 and match nothing in kList, so entry 3 can be found through its guide id
  // alone.
  EXPECT_EQ(ids(KoraHclUtil::lookupController(0, 0, 0, 0, {}, {}, 3).exact),
            std::vector<std::int64_t>{3});
  // The new list uses guide id 3 again for a different entry. An index left over from kList would
  // lead to the old entry, which has no model.
  KoraHclUtil::updateHclDb(json::parse(R"({"jsonUpdatedTime": "March 15, 2023, 09:30 PM PDT",
      "data": {"controller": [{"id": 3, "vid": "1", "did": "2", "model": "new"}]}})"));
  auto found = KoraHclUtil::lookupController(0, 0, 0, 0, {}, {}, 3);
  ASSERT_EQ(found.exact.size(), 1u);
  EXPECT_EQ(found.exact[0]->at("model"), "new");
  // A list without eula gives an empty object, so the pointer can still be followed.
  EXPECT_TRUE(found.eula->empty());

  // Without a guide id on every entry the guide-id index cannot be built; PCI lookups still work.
  KoraHclUtil::updateHclDb(json::parse(R"({"jsonUpdatedTime": "March 16, 2023, 09:30 PM PDT",
      "data": {"controller": [{"vid": "1", "did": "2"}]}})"));
  // The install accepted this list. The missing id is reported by the lookup that needs the
  // guide-id index, and the message names the entry by its PCI ids because it has no other
  // identity.
  test::expectThrowMessage<HclFormatError>(
      [] { KoraHclUtil::lookupController(0, 0, 0, 0, {}, {}, 3); },
      "A controller entry of PCI id 0001:0002:0000:0000 has no integer id");
  EXPECT_EQ(KoraHclUtil::lookupController(1, 2, 0, 0).exact.size(), 1u);
}

// The vendor id is masked as for controllers, 0x18086 to 0x8086, but the subsystem ids must match
// exactly. Entry 41 lists none and is therefore filed under 0, 0. A host that reports no subsystem
// vendor id does not reach it, since an absent value is not read as 0 here.
TEST_F(HclLookupTest, NicLookupHasNoFallback) {
  EXPECT_EQ(ids(KoraHclUtil::lookupNic(0x18086, 0x159b, 0x8086, 0x3).entries),
            std::vector<std::int64_t>{40});
  EXPECT_TRUE(KoraHclUtil::lookupNic(0x8086, 0x159b, 0x8086, 0x4).entries.empty());
  EXPECT_EQ(ids(KoraHclUtil::lookupNic(0x14e4, 0x16d7, 0, 0).entries),
            std::vector<std::int64_t>{41});
  EXPECT_TRUE(KoraHclUtil::lookupNic(0x14e4, 0x16d7, {}, 0).entries.empty());
}

// The wide ids are one digit too long: 0x100000005 is 4294967301, and cutting it to 32 bits would
// file the entry under device 5. Such an entry is skipped with a warning during the install, and
// its neighbours remain indexed.
TEST_F(HclLookupTest, EntriesWhoseIdsAreNoPciIdsAreLeftOut) {
  test::LogCapture log;
  KoraHclUtil::updateHclDb(json::parse(R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
    "data": {"controller": [{"id": 5, "vid": "1000", "did": "100000005"},
                            {"id": 6, "vid": "1000", "did": "0006"}],
             "nic": [{"id": 7, "vid": "8086", "did": "159b", "svid": "8086",
                      "ssid": "100000003"}]}})"));
  EXPECT_TRUE(log.contains(
      "Skipping data.controller[0]: The device id 4294967301 is not a PCI id (0 to 0xffffffff)"))
      << log.text();
  // The lookup asks with the same wide number, so a match would mean that the entry had been
  // indexed after all.
  EXPECT_TRUE(KoraHclUtil::lookupController(0x1000, 0x100000005, 0, 0).exact.empty());
  EXPECT_TRUE(KoraHclUtil::lookupNic(0x8086, 0x159b, 0x8086, 0x100000003).entries.empty());
  EXPECT_EQ(ids(KoraHclUtil::lookupController(0x1000, 0x6, 0, 0).exact),
            std::vector<std::int64_t>{6});
}

TEST_F(HclLookupTest, DiskLookupByPartNumberOrProductId) {
  // The maps are built once and lent to every row below. The later call without them shows that
  // lookupDisk also works from the installed list directly.
  auto maps = KoraHclUtil::getDiskHclsFromHclDb();
  // One lookup fills both lists: scsi and pcie are separate results, and a row must state both, so
  // a disk that lands on the wrong side fails.
  struct Row {
    const char* catches;
    std::string productId;
    std::optional<std::string> partNumber;
    std::vector<std::int64_t> scsi, pcie;
  };
  // Product ids and part numbers are trimmed and upper-cased on both sides, and "A1, B2" is split
  // at the comma, so " b2 " finds entry 20. With part number P9 the product id VO000960 is
  // disregarded; otherwise 20 and 31 would appear. An empty part number finds nothing, although
  // the map does hold entries under the empty key.
  const Row rows[] = {
      {"product id upper-cased and trimmed, ssd before hdd", " vo000960 ", {}, {20, 31}, {}},
      {"second of several part numbers", "ignored", " b2 ", {20}, {}},
      {"an element without part number is under the empty one", "", "", {}, {}},
      {"an hdd element with vid is a SCSI disk", "ST2400", {}, {30}, {}},
      {"an ssd element with vid is a PCIe disk", "mzwlj800", {}, {}, {10}},
      {"the part number alone is used when given", "VO000960", "P9", {30}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    auto found = KoraHclUtil::lookupDisk(row.productId, row.partNumber, &maps);
    EXPECT_EQ(ids(found.scsi), row.scsi);
    EXPECT_EQ(ids(found.pcie), row.pcie);
  }
  EXPECT_EQ(ids(KoraHclUtil::lookupDisk("", std::string("A1")).scsi),
            std::vector<std::int64_t>{20});
  // Entries 10 to 13 lack a part number too, but as ssd elements with a vid they belong to the
  // PCIe maps and do not count here.
  EXPECT_EQ(maps.scsi.partnumber.at("").size(), 1u);  // 31 has no part number

  // A null productid passes the install and is refused when the disk maps are built, so callers of
  // getDiskHclsFromHclDb must expect HclFormatError.
  KoraHclUtil::updateHclDb(json::parse(R"({"jsonUpdatedTime": "March 16, 2023, 09:30 PM PDT",
      "data": {"hdd": [{"productid": null}]}})"));
  test::expectThrowMessage<HclFormatError>([] { KoraHclUtil::getDiskHclsFromHclDb(); },
                                           "productid is not a string: null");
}

TEST_F(HclLookupTest, ProcessorIndexOnlyWithTheProcessorCheck) {
  // Both entries list the same processor id in different case. Keys are upper-cased, so they
  // collide under 6.8F.8 and the later entry, series B, replaces the earlier one.
  const char* list = R"({"jsonUpdatedTime": "March 16, 2023, 09:30 PM PDT", "data": {"cpu": [
      {"CPUIDs": ["6.8f.8", "6.55.7"], "Series": "A", "koraSupport": {"mode": ["Kora"]}},
      {"CPUIDs": ["6.8F.8"], "Series": "B", "koraSupport": {"mode": []}}]}})";
  KoraHclUtil::updateHclDb(json::parse(list));
  EXPECT_FALSE(isKoraCpuCheckEnabled());
  EXPECT_FALSE(KoraHclUtil::getHclSnapshot()->indexes.cpuMapCache);

  // The check must be on before the install, because the processor index is prepared with the
  // list. It is switched off again before the assertions, so a failed one cannot leave it on for
  // later tests.
  setFeatureState(std::make_shared<test::CpuCheckOn>());
  KoraHclUtil::updateHclDb(json::parse(list));
  setFeatureState(nullptr);
  // cpus refers into the snapshot, so the snapshot is held in a local for as long as the index is
  // read. The index stores positions, which entry() turns into the entries themselves.
  auto snapshot = KoraHclUtil::getHclSnapshot();
  const auto& cpus = snapshot->indexes.cpuMapCache;
  ASSERT_TRUE(cpus);
  EXPECT_EQ(snapshot->entry(cpus->at("6.8F.8")).at("Series"), "B");
  EXPECT_EQ(snapshot->entry(cpus->at("6.55.7")).at("Series"), "A");
}

}  // namespace
}  // namespace kora
