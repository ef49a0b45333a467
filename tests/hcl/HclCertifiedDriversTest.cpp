/*
 * Checks the driver and release queries of KoraHclUtil against one small list that is loaded
 * before each test. The tests follow a device from its PCI id to the records of
 * getCertifiedDrivers, then to the constraints that group those records by firmware, and look at
 * ids that match nothing, match two device types or are out of range. The last test asks which
 * releases of a cluster the list supports, and swaps the list to see the answer change.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "binding/DataObject.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"

namespace kora {
namespace {

namespace json = boost::json;

// A controller listed twice under one PCI id (two guide links), a PCIe drive, a NIC, and an id
// listed both as a controller and as a NIC.
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
  "data": {
    "controller": [
      {"id": 7, "hwglink": "https://hcl/7", "vid": "1000", "did": "00af", "svid": "1000",
       "ssid": "3090", "releases": {"Tovra 8.0": {
         "koraSupport": ["Kora"],
         "hnsas": {"9.0": {"type": "async", "firmwares": [
             {"firmware": "24.1", "koraSupport": {"mode": ["Kora", "Kora PEX"]}},
             {"firmware": "22.0", "koraSupport": {"other": 1}},
             {"koraSupport": ["RoCE v2", "Kora", "Fancy"]}]},
           "10.1": {"firmware": "24.1", "koraSupport": ["Kora"]}},
         "hnraid": {"1.0": {"type": "inbox"}}},
        "Tovra 7.0": {}}},
      {"id": 8, "hwglink": "https://hcl/8", "vid": "1000", "did": "00af", "svid": "1000",
       "ssid": "3090", "releases": {"Tovra 8.0": {"hnsas": {"11.0": {"firmware": "30.0"}}}}},
      {"hwglink": "https://hcl/both", "vid": "15b3", "did": "1017", "svid": "15b3",
       "ssid": "0001", "releases": {}}
    ],
    "ssd": [{"hwglink": "https://hcl/ssd", "vid": "144d", "did": "a824", "svid": "144d",
             "ssid": "a801", "releases": {"Tovra 8.1": {}, "Tovra 8.0": {"hnnvme": {
               "1.0": {"firmware": "G1", "koraSupport": {"tier": ["AF-8"], "mode": ["Kora"]}},
               "1.1": {"firmware": "G2", "koraSupport": {"tier": ["AF-8"]}}}}}}],
    "nic": [
      {"id": 40, "hwglink": "https://hcl/40", "vid": "8086", "did": "159b", "svid": "8086",
       "ssid": "0003", "releases": {"Tovra 8.0": {"hnice": {"1.2": {"firmware": "4.0"}}}}},
      {"vid": "15b3", "did": "1017", "svid": "15b3", "ssid": "0001", "releases": {}}
    ]
  }})";

class HclCertifiedDriversTest : public test::HclStoreFixture {
 protected:
  void SetUp() override {
    HclStoreFixture::SetUp();
    // Each test loads the list anew, after the base class has done its own set-up, since
    // ReleaseCoverage ends with a different list in place.
    KoraHclUtil::updateHclDb(json::parse(kList));
  }
};

TEST_F(HclCertifiedDriversTest, DriverRecordsPerFirmwareItem) {
  // Ids are passed as numbers while the list holds hex text, so 0xaf has to find "00af". Entries 7
  // and 8 share this PCI id and each gives a record of its own.
  auto entries = KoraHclUtil::getCertifiedDrivers(0x1000, 0xaf, 0x1000, 0x3090, "Tovra 8.0");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].hwgId, 7);
  EXPECT_EQ(entries[0].hwgLink, "https://hcl/7");
  struct Row {
    const char* name;
    const char* version;
    std::optional<std::string> type;
    const char* firmware;
    std::vector<std::string> features;
  };
  // One row per firmware item: hnsas 9.0 has three items, which share its version and type, while
  // hnsas 10.1 and hnraid 1.0 give one row each, five in all. A missing firmware reads "N/A"; a
  // missing type has no value.
  const Row rows[] = {
      {"hnsas", "9.0", "async", "24.1", {"Kora", "Kora PEX"}},
      {"hnsas", "9.0", "async", "22.0", {}},  // an object without mode
      {"hnsas", "9.0", "async", "N/A", {"RoCE v2", "Kora", "Fancy"}},
      {"hnsas", "10.1", std::nullopt, "24.1", {"Kora"}},
      {"hnraid", "1.0", "inbox", "N/A", {}},
  };
  const auto& drivers = entries[0].drivers;
  // Stops the test on a different count, as the loop would otherwise index past the end of `rows`.
  ASSERT_EQ(drivers.size(), std::size(rows));
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drivers[i].driverName, rows[i].name);
    EXPECT_EQ(drivers[i].driverVersion, rows[i].version);
    EXPECT_EQ(drivers[i].driverType, rows[i].type);
    EXPECT_EQ(drivers[i].fwVersion, rows[i].firmware);
    // The records keep the features in list order and unfiltered, "Fancy" included; the
    // constraints tested further down leave that one out.
    EXPECT_EQ(drivers[i].supportedFeatures.items(), rows[i].features);
  }
  // Entry 7 lists release 7.0 without drivers and doesn't list 9.0 at all. Both still give the
  // device's record, only with no drivers in it, so an empty driver list doesn't mean an unknown
  // device.
  EXPECT_TRUE(KoraHclUtil::getCertifiedDrivers(0x1000, 0xaf, 0x1000, 0x3090, "Tovra 7.0")[0]
                  .drivers.empty());
  EXPECT_TRUE(KoraHclUtil::getCertifiedDrivers(0x1000, 0xaf, 0x1000, 0x3090, "Tovra 9.0")[0]
                  .drivers.empty());

  // A driver version without items is its own firmware item: `koraSupport` in either shape.
  auto drive = KoraHclUtil::getCertifiedDrivers(0x144d, 0xa824, 0x144d, 0xa801, "Tovra 8.0");
  ASSERT_EQ(drive.size(), 1u);
  ASSERT_EQ(drive[0].drivers.size(), 2u);
  EXPECT_EQ(drive[0].drivers[0].fwVersion, "G1");
  EXPECT_EQ(drive[0].drivers[0].supportedFeatures.items(), std::vector<std::string>{"Kora"});
  // Version 1.1 has a `tier` but no `mode`. Only `mode` yields features, which is also why "AF-8"
  // is absent from version 1.0 above.
  EXPECT_TRUE(drive[0].drivers[1].supportedFeatures.empty());

  auto nic = KoraHclUtil::getCertifiedDrivers(0x8086, 0x159b, 0x8086, 0x3, "Tovra 8.0");
  ASSERT_EQ(nic.size(), 1u);
  EXPECT_EQ(nic[0].drivers.at(0).fwVersion, "4.0");
}

TEST_F(HclCertifiedDriversTest, DevicesListedTwiceOrNotAtAllGiveNothing) {
  test::LogCapture log;
  // This id stands under both `controller` and `nic`, so the device type is ambiguous and the
  // query returns nothing rather than choosing one.
  EXPECT_TRUE(KoraHclUtil::getCertifiedDrivers(0x15b3, 0x1017, 0x15b3, 0x1, "Tovra 8.0").empty());
  // Log messages print ids in hex without leading zeros, so 0x1 is "1" here, whereas the pciId of
  // a constraint pads each part to four digits.
  EXPECT_TRUE(log.contains("Found match HCL record of multiple type for device: 15b3:1017:15b3:1"));
  EXPECT_TRUE(KoraHclUtil::getCertifiedDrivers(0xdead, 0x1, 0x2, 0x3, "Tovra 8.0").empty());
  EXPECT_TRUE(log.contains("No exact match HCL record for device dead:1:2:3"));
  EXPECT_TRUE(KoraHclUtil::getHclConstraintForDevice(0xdead, 1, 2, 3, "Tovra 8.0").empty());
}

TEST_F(HclCertifiedDriversTest, IdsThatAreNoPciIdsFailTheCall) {
  struct Row {
    PciId ids;
    const char* message;
  };
  // The first two would be found under their low 16 bits and printed as "-001" or "1000".
  const Row rows[] = {
      {{-1, 0xaf, 0x1000, 0x3090}, "The vendor id -1 is not a PCI id (0 to 0xffffffff)"},
      {{0x100001000, 0xaf, 0x1000, 0x3090},
       "The vendor id 4294971392 is not a PCI id (0 to 0xffffffff)"},
      {{0x1000, -0xaf, 0x1000, 0x3090}, "The device id -175 is not a PCI id (0 to 0xffffffff)"},
      {{0x1000, 0xaf, 0x1000, 0x100003090},
       "The subsystem device id 4294979728 is not a PCI id (0 to 0xffffffff)"},
  };
  // Both queries must refuse the ids with the same message, which names the part at fault and
  // prints its value in decimal: 0x100003090 is 4294967296 + 12432 = 4294979728.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const PciId& id = row.ids;
    test::expectThrowMessage<ValueError>(
        [&] {
          KoraHclUtil::getCertifiedDrivers(id.vendorId, id.deviceId, id.subVendorId, id.subDeviceId,
                                           "Tovra 8.0");
        },
        row.message);
    test::expectThrowMessage<ValueError>(
        [&] {
          KoraHclUtil::getHclConstraintForDevice(id.vendorId, id.deviceId, id.subVendorId,
                                                 id.subDeviceId, "Tovra 8.0", true);
        },
        row.message);
  }
  // The widest ids are still ids.
  EXPECT_TRUE(KoraHclUtil::getHclConstraintForDevice(0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                                                     "Tovra 8.0")
                  .empty());
}

TEST_F(HclCertifiedDriversTest, ConstraintsGroupDriversByFirmware) {
  test::LogCapture log;
  // Without the last argument the two entries become one constraint: entry 7 supplies the drivers,
  // and entry 8 is left only as a link in similarHwgLinks. Its firmware 30.0 must not turn up in
  // the result.
  auto constraints =
      KoraHclUtil::getHclConstraintForDevice(0x1000, 0xaf, 0x1000, 0x3090, "Tovra 8.0");
  EXPECT_TRUE(log.contains("Find multiple HCL record for device 1000:af:1000:3090"));
  ASSERT_EQ(constraints.size(), 1u);
  const KoraHclDeviceConstraint& c = constraints[0];
  EXPECT_EQ(c.pciId, "1000:00af:1000:3090");
  EXPECT_EQ(c.hwgId, 7);
  EXPECT_EQ(c.hwgLink, "https://hcl/7");
  EXPECT_EQ(c.similarHwgLinks.items(), std::vector<std::string>{"https://hcl/8"});

  // Each firmware becomes one line, "firmware: driver/version+feature", so a single comparison
  // covers grouping, order and features. Firmware 24.1 occurs under hnsas 9.0 and under hnsas
  // 10.1, so both drivers end up on its line.
  std::vector<std::string> shape;
  for (const KoraCompliantFirmware& firmware : c.compliantFirmwares) {
    std::string line = firmware.firmwareVersion + ":";
    for (const KoraCompliantDriver& driver : firmware.compliantDrivers) {
      line += " " + driver.driverName + "/" + driver.driverVersion;
      for (const std::string& feature : driver.supportedFeatures) line += "+" + feature;
    }
    shape.push_back(line);
  }
  // String order: "10.1" before "9.0"; "Fancy" is not a kept feature.
  EXPECT_EQ(shape, (std::vector<std::string>{"22.0: hnsas/9.0",
                                             "24.1: hnsas/10.1+Kora hnsas/9.0+Kora+Kora PEX",
                                             "N/A: hnraid/1.0 hnsas/9.0+RoCE v2+Kora"}));

  // With `true` as the last argument entry 8 gets a constraint of its own, so the first one has no
  // similar link to report.
  auto all =
      KoraHclUtil::getHclConstraintForDevice(0x1000, 0xaf, 0x1000, 0x3090, "Tovra 8.0", true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].similarHwgLinks.empty());
  EXPECT_EQ(all[1].hwgId, 8);
  ASSERT_EQ(all[1].compliantFirmwares.size(), 1u);
  EXPECT_EQ(all[1].compliantFirmwares[0].firmwareVersion, "30.0");
}

TEST_F(HclCertifiedDriversTest, ReleaseCoverage) {
  // Makes one host per given release; nullopt stands for a host without a release name.
  auto cluster = [](std::vector<std::optional<std::string>> releases) {
    KoraClusterHclInfo info;
    for (auto& release : releases) {
      KoraHostHclInfo& host = info.hostResults.emplace_back();
      host.releaseName = release;
    }
    return info;
  };
  using Result = std::pair<std::string, std::vector<std::string>>;
  // Without supportedReleases every release of a controller or ssd entry counts.
  EXPECT_EQ(KoraHclUtil::getTovraSupportedHealth(cluster({"Tovra 7.0", "Tovra 8.1"})),
            Result("green", {}));
  test::LogCapture log;
  // "Tovra 9.0" is reported once although two hosts have it. The hosts with no release name or an
  // empty one are passed over and don't appear in the answer.
  EXPECT_EQ(KoraHclUtil::getTovraSupportedHealth(
                cluster({"Tovra 9.0", std::nullopt, "Tovra 8.0", "Tovra 9.0", ""})),
            Result("yellow", {"Tovra 9.0"}));
  EXPECT_TRUE(log.contains("Can't find Tovra release entry in local HCL DB: Tovra 9.0"));
  // With no named release there is nothing to report as unsupported, so the cluster counts as
  // green.
  EXPECT_EQ(KoraHclUtil::getTovraSupportedHealth(cluster({std::nullopt})), Result("green", {}));

  // A new list with supportedReleases replaces the cached answer.
  json::value next = json::parse(kList);
  next.as_object()["jsonUpdatedTime"] = "March 15, 2023, 09:30 PM PDT";
  next.as_object()["supportedReleases"] = json::array{"Tovra 9.0"};
  KoraHclUtil::updateHclDb(next);
  // The answer turns round: "Tovra 9.0" passes although no entry mentions it, and "Tovra 8.0"
  // fails although several entries still list it, so supportedReleases decides alone once it is
  // present.
  EXPECT_EQ(KoraHclUtil::getTovraSupportedHealth(cluster({"Tovra 9.0", "Tovra 8.0"})),
            Result("yellow", {"Tovra 8.0"}));
}

}  // namespace
}  // namespace kora
