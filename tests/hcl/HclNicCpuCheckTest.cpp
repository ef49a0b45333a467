/*
 * Judges adapters and processors against a small compatibility list and checks the verdicts. The
 * fixture installs the list through updateHclDb before a test starts; CheckPnicAgainstHcl then
 * picks the entry for an adapter and writes its verdicts into the record passed to it, while
 * CheckCpuAgainstHcl returns an optional pair of series and modes. Driver and firmware verdicts
 * depend on a configuration switch that is loaded before the call. The processor check depends on
 * a feature that must already be on when the list is taken in, so the order of enabling and
 * installing matters throughout.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "binding/RecordJson.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "fakes/ScopedHealthConfig.h"
#include "support/KoraConfigUtil.h"

namespace kora {
namespace {

namespace json = boost::json;

// Two entries share the first PCI id; only the second lists driver version 1.2.
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
  "data": {"controller": [], "ssd": [], "nic": [
    {"id": 1, "vid": "8086", "did": "159b", "svid": "8086", "ssid": "0003",
     "releases": {"Tovra 8.0": {"hnice": {"1.0": {"type": "async", "firmware": "1.0",
                                                  "firmwares": [{"firmware": "1.0"}]}}}}},
    {"id": 2, "vid": "8086", "did": "159b", "svid": "8086", "ssid": "0003",
     "releases": {"Tovra 7.0": {},
                  "Tovra 8.0": {"hnice": {
                    "1.2": {"type": "async", "firmware": "4.0",
                            "firmwares": [{"firmware": "4.0"}, {"firmware": "3.9"}, {}]},
                    "1.3": {"firmwares": [{"firmware": "5.0"}]},
                    "1.4": {"firmware": "6.0"}}}}},
    {"id": 3, "vid": "15b3", "did": "1017", "svid": "15b3", "ssid": "0001",
     "releases": {"Tovra 8.0": {"hninb": {"2.0": {"type": "inbox",
                                                  "firmwares": [{"firmware": "7.1"}]}},
                                "hnbad": {"3.0": {"firmwares": [{"firmware": "1"}]}}}}}
  ],
  "cpu": [{"CPUIDs": ["6.8f.8"], "Series": "Tovra Gold",
           "koraSupport": {"mode": ["Kora", "Kora PEX"]}},
          {"CPUIDs": ["6.55.7"], "Series": "Tovra Bronze", "koraSupport": {}}]}})";

// A registry that knows the processor check.
class CpuCheckOn : public FeatureState {
 public:
  // An empty optional leaves any other feature undecided here, which differs from answering false.
  std::optional<bool> get(std::string_view feature) const override {
    if (feature == "KORA_HEALTH_CPU_CHECK") return true;
    return std::nullopt;
  }
};

class HclNicCpuCheckTest : public test::HclStoreFixture {
 protected:
  // The base prepares the store, so it has to run before the install. The processor feature is not
  // on yet, so kList goes in without a processor index, and ProcessorCheck relies on that.
  void SetUp() override {
    HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(json::parse(kList));
  }

  // Off is expressed by loading an empty configuration, so the switch is absent and not set to
  // false. Each load replaces the earlier one, which lets a test change the switch between rows.
  void pnicHealth(bool on) { config.load(on ? "[KillSwitch]\npnichealth = true\n" : ""); }

  // The ids are plain numbers here, although kList spells them as hexadecimal text: "159b" in the
  // list has to match 0x159b in the record.
  static KoraHclNicInfo nic(std::int64_t vid, std::int64_t did, std::int64_t svid,
                            std::int64_t ssid, std::string driver, std::string version,
                            std::optional<std::string> firmware) {
    KoraHclNicInfo out;
    out.deviceName = "hnnic0";
    out.vendorId = vid;
    out.deviceId = did;
    out.subVendorId = svid;
    out.subDeviceId = ssid;
    out.driverName = std::move(driver);
    out.driverVersion = std::move(version);
    out.fwVersion = std::move(firmware);
    return out;
  }
  // These four ids belong to both entry 1 and entry 2 of kList, so the ids alone cannot settle
  // which entry is used; the driver name and version have to.
  static KoraHclNicInfo ice(std::string version, std::optional<std::string> firmware,
                            std::string driver = "hnice") {
    return nic(0x8086, 0x159b, 0x8086, 0x3, std::move(driver), std::move(version),
               std::move(firmware));
  }

  test::ScopedHealthConfig config;
};

TEST_F(HclNicCpuCheckTest, EntryChoiceFollowsDriverVersionThenName) {
  pnicHealth(false);
  struct Row {
    const char* driver;
    const char* version;
    std::vector<std::string> releases;  // of the chosen entry
  };
  const Row rows[] = {
      {"hnice", "1.2", {"Tovra 7.0", "Tovra 8.0"}},  // only the second lists 1.2
      {"hnice", "1.0", {"Tovra 8.0"}},               // the first lists 1.0
      {"hnice", "9.9", {"Tovra 7.0", "Tovra 8.0"}},  // both list the name: the last
      {"hnother", "1.0", {"Tovra 8.0"}},             // neither lists the name: the first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.driver) + " " + row.version);
    KoraHclNicInfo adapter = ice(row.version, "4.0", row.driver);
    test::LogCapture log;
    KoraHclUtil::CheckPnicAgainstHcl(adapter, "Tovra 8.0");
    // The switch is off: the check stops after the release verdict and logs the record it left.
    EXPECT_TRUE(log.contains("Found hnnic0 on HCL"));
    EXPECT_FALSE(log.containsPart("checking pnic health"));
    // The expected text is built from the record after the call, so the check has to log it after
    // its last change to it.
    EXPECT_TRUE(log.contains("pnic = " + toJsonText(adapter)));
    EXPECT_EQ(adapter.deviceOnHcl, true);
    EXPECT_EQ(adapter.releaseSupported, true);
    // The releases reveal which entry was chosen: entry 1 lists only Tovra 8.0, entry 2 lists
    // Tovra 7.0 as well.
    EXPECT_EQ(adapter.releasesOnHcl.items(), row.releases);
    // The switch is off: driver and firmware verdicts stay false.
    EXPECT_EQ(adapter.driverVersionSupported, false);
    EXPECT_EQ(adapter.fwVersionSupported, false);
    EXPECT_TRUE(adapter.driversOnHcl.empty());
  }
  KoraHclNicInfo unknown = nic(0x1, 0x2, 0x3, 0x4, "hnice", "1.2", "4.0");
  KoraHclUtil::CheckPnicAgainstHcl(unknown, "Tovra 8.0");
  EXPECT_EQ(unknown.deviceOnHcl, false);
  // A record that lacks one of its ids counts as not listed; the check neither throws nor matches
  // on the remaining three.
  KoraHclNicInfo noIds = ice("1.2", "4.0");
  noIds.subDeviceId.reset();
  KoraHclUtil::CheckPnicAgainstHcl(noIds, "Tovra 8.0");
  EXPECT_EQ(noIds.deviceOnHcl, false);
}

TEST_F(HclNicCpuCheckTest, DriverAndFirmwareVerdictsWithTheSwitchOn) {
  pnicHealth(true);
  struct Row {
    KoraHclNicInfo adapter;
    std::string release;
    bool driverSupported;
    bool fwSupported;
  };
  // Driver versions are compared exactly, so the trailing space in "1.2 " is enough to fail.
  // Firmware is compared with the "firmware" member of the matching version: 3.9 appears among the
  // items of 1.2, but the member says 4.0, so the verdict is false. In the last row the version is
  // of type inbox and has no such member, and 7.0 passes although the item listed is 7.1.
  Row rows[] = {
      {ice("1.2", "4.0"), "Tovra 8.0", true, true},
      {ice("1.2", "3.9"), "Tovra 8.0", true, false},  // the entry's own firmware decides
      {ice("1.2", "NA"), "Tovra 8.0", true, true},    // not checkable: green
      {ice("1.2", std::nullopt), "Tovra 8.0", true, true},
      {ice("1.4", "6.0"), "Tovra 8.0", true, false},  // no items: no firmware verdict
      {ice("1.2 ", "4.0"), "Tovra 8.0", false, false},
      {ice("1.2", "4.0"), "Tovra 7.0", false, true},  // nothing listed to compare
      {nic(0x15b3, 0x1017, 0x15b3, 0x1, "hninb", "2.0", "7.0"), "Tovra 8.0", true, true},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(*row.adapter.driverVersion + " " + row.adapter.fwVersion.value_or("-"));
    KoraHclUtil::CheckPnicAgainstHcl(row.adapter, row.release);
    EXPECT_EQ(row.adapter.driverVersionSupported, row.driverSupported);
    EXPECT_EQ(row.adapter.fwVersionSupported, row.fwSupported);
  }

  // The lists are flattened from the firmware items of hnice under Tovra 8.0. Version 1.2 gives
  // three drivers (4.0, 3.9 and one without firmware) and 1.3 gives one, which makes four. Version
  // 1.4 has no items, so it shows up among the driver versions but adds no driver, and its 6.0 is
  // not among the firmware versions.
  KoraHclNicInfo adapter = ice("1.2", "4.0");
  for (int pass = 0; pass < 2; ++pass) {  // a second check does not add to the first
    KoraHclUtil::CheckPnicAgainstHcl(adapter, "Tovra 8.0");
    EXPECT_EQ(adapter.driverVersionsOnHcl.items(), (std::vector<std::string>{"1.2", "1.3", "1.4"}));
    EXPECT_EQ(adapter.fwVersionOnHcl.items(), (std::vector<std::string>{"4.0", "3.9", "5.0"}));
    // The size is asserted, not just expected, because the lines below index up to element 3.
    ASSERT_EQ(adapter.driversOnHcl.size(), 4u);
    EXPECT_EQ(adapter.driversOnHcl[1].driverVersion, "1.2");
    EXPECT_EQ(adapter.driversOnHcl[1].fwVersion, "3.9");
    EXPECT_FALSE(adapter.driversOnHcl[2].fwVersion);
    EXPECT_EQ(adapter.driversOnHcl[3].driverVersion, "1.3");
  }
}

// With the switch on, the line is expected even when there is nothing to name, and then ends after
// the equals sign. When the version matches, it names one driver per firmware item of that
// version, and an item without firmware is written without the fwVersion key.
TEST_F(HclNicCpuCheckTest, BestDriversAreLoggedWheneverTheSwitchIsOn) {
  struct Row {
    const char* what;
    bool on;
    KoraHclNicInfo adapter;
    std::string release;
    const char* line;  // none: not logged
  };
  Row rows[] = {
      {"the listed driver version", true, ice("1.2", "4.0"), "Tovra 8.0",
       R"(updateItems: bestDriver for pnic = {"driverVersion":"1.2","fwVersion":"4.0"}, )"
       R"({"driverVersion":"1.2","fwVersion":"3.9"}, {"driverVersion":"1.2"})"},
      {"a release that does not list the driver", true, ice("1.2", "4.0"), "Tovra 7.0",
       "updateItems: bestDriver for pnic = "},
      {"a release not listed at all", true, ice("1.2", "4.0"), "Tovra 6.7",
       "updateItems: bestDriver for pnic = "},
      {"a driver the release does not list", true, ice("1.2", "4.0", "hnother"), "Tovra 8.0",
       "updateItems: bestDriver for pnic = "},
      {"the switch off", false, ice("1.2", "4.0"), "Tovra 8.0", nullptr},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    pnicHealth(row.on);
    test::LogCapture log;
    KoraHclUtil::CheckPnicAgainstHcl(row.adapter, row.release);
    if (row.line) {
      EXPECT_TRUE(log.contains(row.line)) << log.text();
    } else {
      EXPECT_FALSE(log.contains("updateItems: bestDriver")) << log.text();
    }
  }
}

// Version 3.0 of hnbad has firmware items but no type. The type is needed to reach a firmware
// verdict once the version matches, so its absence is reported as a format error and not as an
// unsupported driver.
TEST_F(HclNicCpuCheckTest, MatchingVersionWithItemsAndNoTypeFails) {
  pnicHealth(true);
  KoraHclNicInfo adapter = nic(0x15b3, 0x1017, 0x15b3, 0x1, "hnbad", "3.0", "1");
  EXPECT_THROW(KoraHclUtil::CheckPnicAgainstHcl(adapter, "Tovra 8.0"), HclFormatError);
  adapter.driverVersion = "3.1";  // not the listed version: no firmware verdict needed
  KoraHclUtil::CheckPnicAgainstHcl(adapter, "Tovra 8.0");
  EXPECT_EQ(adapter.driverVersionSupported, false);
}

TEST_F(HclNicCpuCheckTest, ProcessorCheck) {
  test::LogCapture log;
  KoraHclCpuInfo cpu;
  // The list spells this id "6.8f.8"; the upper-case F shows that the lookup ignores case.
  cpu.cpuid = "6.8F.8";
  cpu.model = "Tovra Gold 6330";
  EXPECT_FALSE(KoraHclUtil::CheckCpuAgainstHcl(cpu));
  EXPECT_TRUE(log.contains("The CPU check is NOT enabled!!!"));

  // Turning the feature on does not index a list that is already held. The list has to be
  // installed again, as is done below, before the check can answer.
  setFeatureState(std::make_shared<CpuCheckOn>());
  EXPECT_FALSE(KoraHclUtil::CheckCpuAgainstHcl(cpu));  // the index came without the check
  EXPECT_TRUE(log.contains("The CPU cache shouldn't be NONE!!"));

  KoraHclUtil::updateHclDb(json::parse(kList));
  auto found = KoraHclUtil::CheckCpuAgainstHcl(cpu);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "Tovra Gold");
  EXPECT_EQ(found->second, (std::vector<std::string>{"Kora", "Kora PEX"}));

  // An unlisted processor still yields a result, with no series and no modes. The empty optional
  // is kept for a check that could not be made.
  cpu.cpuid = "6.99.1";
  found = KoraHclUtil::CheckCpuAgainstHcl(cpu);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->first);
  EXPECT_TRUE(found->second.empty());

  cpu.cpuid = "6.55.7";  // listed without a mode
  EXPECT_THROW(KoraHclUtil::CheckCpuAgainstHcl(cpu), HclFormatError);
  // The feature state outlives this test's objects, so it is cleared to keep the processor check
  // from staying on in later tests.
  setFeatureState(nullptr);
}

// The processor check answers from the index of the list held: it neither loads a list when
// none is held nor reads the host's list file again.
TEST_F(HclNicCpuCheckTest, ProcessorCheckReadsOnlyTheListHeld) {
  // The doubled braces are fmt escapes for literal ones; the single pair left takes the series
  // name, which tells one written file from another.
  auto hostList = [this](const char* series) {
    writeFile((dir / "host-korahwg.db").string(),
              fmt::format(R"({{"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
                              "data": {{"controller": [], "cpu": [{{"CPUIDs": ["6.8F.8"],
                              "Series": "{}", "koraSupport": {{"mode": ["Kora"]}}}}]}}}})",
                          series));
  };
  setFeatureState(std::make_shared<CpuCheckOn>());
  // Running the base set-up again drops the list this fixture's own SetUp installed. The feature
  // is already on, so the missing index below can only come from there being no list.
  HclStoreFixture::SetUp();  // no list held
  hostList("Tovra Gold");
  KoraHclCpuInfo cpu;
  cpu.cpuid = "6.8F.8";
  cpu.model = "Tovra Gold 6330";
  {
    test::LogCapture log;
    EXPECT_FALSE(KoraHclUtil::CheckCpuAgainstHcl(cpu));
    EXPECT_TRUE(log.contains("The CPU cache shouldn't be NONE!!")) << log.text();
  }

  KoraHclUtil::getHclSnapshot();  // a lookup loads the host's list
  // The file now says Silver while the list held still says Gold, so the answer shows which of the
  // two was used.
  hostList("Tovra Silver");
  auto found = KoraHclUtil::CheckCpuAgainstHcl(cpu);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "Tovra Gold");
  setFeatureState(nullptr);
}

}  // namespace
}  // namespace kora
