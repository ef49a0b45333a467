// The map of the disks Kora uses, the single-tier switch and the host-only helpers off the
// host.

#include <gtest/gtest.h>

#include "fakes/LogCapture.h"
#include "inventory/KoraHealthUtilHost.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

namespace util = KoraHealthUtil;

WireValue text(const std::string& value) { return WireValue::string(value); }

// Without a uuid the koraDiskInfo field is not set at all, which is how a disk that Kora does not
// use looks.
WireValue scsiDisk(const std::string& name, const std::optional<std::string>& koraUuid) {
  WireValue disk = WireValue::object("HostScsiDisk", {{"canonicalName", text(name)}});
  if (koraUuid)
    disk.set("koraDiskInfo",
             WireValue::object("KoraHostKoraDiskInfo", {{"koraUuid", text(*koraUuid)}}));
  return disk;
}

WireValue diskGroup(WireValue cache, std::vector<WireValue> capacity) {
  return WireValue::object(
      "KoraHostDiskMapping",
      {{"ssd", std::move(cache)},
       {"nonSsd", WireValue::array("ArrayOfHostScsiDisk", std::move(capacity))}});
}

// Turns on one feature and gives no answer for others, which is different from answering that they
// are off.
class SingleTierOn : public FeatureState {
 public:
  std::optional<bool> get(std::string_view feature) const override {
    return feature == "KORA2_Configure" ? std::optional<bool>(true) : std::nullopt;
  }
};

TEST(KoraHealthUtilHostDisksTest, DiskGroupsMapCacheAndCapacityDisks) {
  WireValue info = WireValue::object(
      "KoraHostConfigInfoStorageInfo",
      {{"diskMapping",
        WireValue::array(
            "ArrayOfKoraHostDiskMapping",
            {diskGroup(scsiDisk("hn.c0", "g-1"),
                       {scsiDisk("hn.d0", "u-1"), scsiDisk("hn.d1", std::nullopt)}),
             diskGroup(scsiDisk("hn.c1", std::nullopt), {scsiDisk("hn.d2", "u-2")})})}});
  util::KoraDiskMap disks = util::koraDisksFromStorageInfo(info);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].first, "g-1");
  EXPECT_FALSE(disks[0].second.isCap);
  EXPECT_EQ(disks[0].second.groupUuid, "g-1");
  EXPECT_EQ(disks[1].first, "u-1");
  EXPECT_TRUE(disks[1].second.isCap);
  EXPECT_EQ(disks[1].second.groupUuid, "g-1");
  EXPECT_EQ(disks[2].first, "u-2");
  EXPECT_EQ(disks[2].second.groupUuid, std::nullopt);  // its cache disk carries no Kora data
  EXPECT_TRUE(util::koraDisksFromStorageInfo(WireValue::object("Empty")).empty());
}

TEST(KoraHealthUtilHostDisksTest, PoolEntriesNeedUuidAndDisk) {
  std::vector<WireValue> pool = {
      WireValue::object("KoraStoragePoolDiskInfo", {{"koraUuid", text("p-1")},
                                                    {"disk", scsiDisk("hn.d0", std::nullopt)},
                                                    {"isMounted", WireValue::boolean(true)}}),
      WireValue::object("KoraStoragePoolDiskInfo", {{"koraUuid", text("p-2")}}),
      WireValue::object("KoraStoragePoolDiskInfo", {{"disk", scsiDisk("hn.d1", std::nullopt)}})};
  util::KoraDiskMap disks = util::koraDisksFromStoragePool(pool);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].first, "p-1");
  EXPECT_TRUE(disks[0].second.isCap);
  EXPECT_EQ(disks[0].second.isMounted, WireValue::boolean(true));
}

TEST(KoraHealthUtilHostDisksTest, OffTheHostTheMapIsEmptyAndLogged) {
  test::LogCapture log;
  EXPECT_TRUE(util::GetAllKoraDisksMapping(true).empty());
  EXPECT_TRUE(log.containsPart("Failed to query API QueryStoragePoolDisks or spec is changed."));
  EXPECT_TRUE(util::GetAllKoraDisksMapping().empty());  // the switch reads off here
  EXPECT_TRUE(log.containsPart("Failed to fetch Kora storage info : "));
}

TEST(KoraHealthUtilHostMaxTest, FollowsTheSwitchAndTheConfiguration) {
  WireValue config =
      WireValue::object("KoraConfigInfo", {{"koraPexEnabled", WireValue::boolean(true)}});
  EXPECT_FALSE(util::IsKoraMaxEnabledInHost(&config));
  setFeatureState(std::make_shared<SingleTierOn>());
  EXPECT_TRUE(util::IsKoraMaxEnabledInHost(&config));
  WireValue unset = WireValue::object("KoraConfigInfo");
  EXPECT_FALSE(util::IsKoraMaxEnabledInHost(&unset));
  test::LogCapture log;
  EXPECT_FALSE(util::IsKoraMaxEnabledInHost());  // no internal Kora system off the host
  EXPECT_TRUE(log.containsPart("Fail to get koraPexEnabled in host"));
  setFeatureState(nullptr);
}

TEST(KoraHealthUtilHostTovraCliImportorTest, AFailedImportIsTriedAgain) {
  EXPECT_THROW(util::TovraCliImportor::importTovracliTypes(), KoraError);
  EXPECT_FALSE(util::TovraCliImportor::HasImportTovracliTypes());
  EXPECT_THROW(util::GetLocalKoraSystem(), KoraError);
  EXPECT_EQ(util::TovraCliImportor::typeNames().front(), "tal.TovraCLI.CLIFault");
}

}  // namespace
}  // namespace kora
