// The console inventory of simulated hosts, and the steps whose examples can catch a fault.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "binding/ConnectionRegistry.h"
#include "binding/RecordJson.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "inventory/KoraTovraHclUtil.h"
#include "inventory/VendorToolAbstraction.h"
#include "sim/HostFixture.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Profiler.h"

namespace kora {
namespace {

/// A logged-in connection to a simulated host and its host object.
class KoraTovraHclUtilInventoryTest : public ::testing::Test {
 protected:
  void connect(const char* fixture) { connect(test::hostFixture(fixture)); }
  // Starts the simulated host, logs in and walks down to the host object: the first child of the
  // root folder is the datacenter, the first child of its host folder is the compute resource, and
  // that one's first host is kept. The host must be started before the stub is made, because the
  // stub needs its port. Calling this again replaces the earlier host and host object.
  void connect(sim::HostFixture fixture) {
    RegisterKoraHclHostTypes();
    host_.emplace(std::move(fixture));
    auto stub =
        std::make_shared<SoapStubAdapter>("127.0.0.1", host_->port(), "tal.version.version15");
    ServiceInstance si("ServiceInstance", stub);
    ServiceContent content = si.RetrieveServiceContent();
    content.sessionManager.Login("root", "demo");
    // at(0) throws when a folder is empty, so a fixture without the expected inventory fails here
    // and not later with an unclear error.
    Datacenter datacenter(content.rootFolder.childEntity().at(0));
    ComputeResource computeResource(datacenter.hostFolder().childEntity().at(0));
    hostSystem_.emplace(computeResource.host().at(0));
  }

  // The common path of the tests that need nothing but a named fixture. Tests that inject faults
  // or capture the log between the two steps call connect and the reader themselves.
  KoraHostHclInfo collect(const char* fixture) {
    connect(fixture);
    return KoraTovraHclUtil::GetHardwareInfoFromTovracli(*hostSystem_, false, false, false, true);
  }

  // Stress options are static state and would otherwise carry over into the next test.
  void TearDown() override { KoraHealthStressOptions::reset(); }

  // Members are destroyed in reverse order: the host object first, then the simulated host, and
  // the certificate trust last. Keep this order, so that nothing outlives what it was connected
  // through.
  test::TrustTestCertificate trust_;
  // Optional because it is built in connect, once the fixture is known, and built anew when a test
  // connects again.
  std::optional<test::TestHost> host_;
  std::optional<HostSystem> hostSystem_;
};

TEST_F(KoraTovraHclUtilInventoryTest, CollectsControllersDisksNicsAndMemoryOfARaidHost) {
  KoraHostHclInfo info = collect("raid-sas-70u3");
  EXPECT_EQ(info.hostname, "localhost");
  EXPECT_EQ(info.releaseName, "Tovra 7.0 U3");
  ASSERT_EQ(info.controllers.size(), 2u);

  const KoraHclControllerInfo& raid = info.controllers[0];
  EXPECT_EQ(raid.deviceName, "hnhba0");
  EXPECT_EQ(raid.driverVersion, "7.716.03.00-1OEM");
  EXPECT_EQ(raid.deviceDisplayName, "Lumetra Pelra N730P Adapter");
  EXPECT_EQ(raid.vendorId, 4096);
  EXPECT_EQ(raid.usedByKora, false);
  EXPECT_EQ(raid.diskMode, "N/A");
  ASSERT_EQ(raid.extraInfo.size(), 1u);  // no tool knows it
  EXPECT_EQ(raid.extraInfo[0].key, "vendorToolAvailable");
  EXPECT_EQ(raid.extraInfo[0].value, "False");
  ASSERT_EQ(raid.disks.size(), 4u);
  EXPECT_EQ(raid.disks[0].koraDisk, false);

  // The software adapter has no PCI address: no identifiers, no tool lookup, no disks.
  const KoraHclControllerInfo& iscsi = info.controllers[1];
  EXPECT_EQ(iscsi.driverVersion, "1.0.0.2");
  EXPECT_EQ(iscsi.diskMode, "N/A");
  EXPECT_FALSE(iscsi.vendorId.has_value());
  EXPECT_FALSE(iscsi.deviceDisplayName.has_value());
  EXPECT_TRUE(iscsi.extraInfo.empty());
  EXPECT_TRUE(iscsi.disks.empty());

  ASSERT_EQ(info.pnics.size(), 2u);
  EXPECT_EQ(info.pnics[1].deviceName, "hnnic1");
  EXPECT_EQ(info.pnics[1].nicLinkSpeedInMbps, 10000);
  EXPECT_EQ(info.pnics[1].driverName, "hnxgb");
  EXPECT_FALSE(info.pnics[1].driverVersion.has_value());
  ASSERT_TRUE(info.computeResource.has_value());
  EXPECT_EQ(info.computeResource->memory.memorySize, 274877906944);
}

TEST_F(KoraTovraHclUtilInventoryTest, AMemorySizeOrLinkSpeedThatIsNoneCountsAsUnreadable) {
  // The most negative size once rounded to 8589934592 GB and qualified the host.
  std::string text = readFile(test::hostFixturePath("nvme-80"));
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"549755813888", "-9223372036854775808"},
        {"\"Speed\": 25000", "\"Speed\": -25000"}}) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  test::LogCapture log;
  connect(sim::parseHostFixture(text));
  const KoraHostHclInfo info =
      KoraTovraHclUtil::GetHardwareInfoFromTovracli(*hostSystem_, false, false, false, true);
  ASSERT_TRUE(info.computeResource.has_value());
  EXPECT_FALSE(info.computeResource->memory.memorySize.has_value());
  ASSERT_FALSE(info.pnics.empty());
  EXPECT_FALSE(info.pnics[0].nicLinkSpeedInMbps.has_value());
  EXPECT_TRUE(log.containsPart("The host gives a memory size of -9223372036854775808 bytes"));
  EXPECT_TRUE(log.containsPart("Link speed -25000 Mb/s is no speed"));
}

TEST_F(KoraTovraHclUtilInventoryTest, NvmeToolClaimsTheAdaptersItListed) {
  KoraHostHclInfo info = collect("nvme-80");
  EXPECT_EQ(info.releaseName, "Tovra 8.0");
  std::map<std::string, const KoraHclControllerInfo*> byName;
  for (const auto& controller : info.controllers) byName[controller.deviceName] = &controller;
  const KoraHclControllerInfo& nvme = *byName.at("hnhba2");
  EXPECT_EQ(nvme.fwVersion, "1.1.0");
  EXPECT_EQ(nvme.fwAuxVersion, "N/A");
  EXPECT_TRUE(nvme.extraInfo.empty());
  EXPECT_EQ(nvme.controllerType, KoraControllerType::NVMe);
  EXPECT_EQ(nvme.productId, "Brex Ent NVMe N5600 MU U.2 1.6TB");
  EXPECT_EQ(nvme.diskCapacity, 1526185);
  // Listed by the tool without a firmware revision.
  EXPECT_EQ(byName.at("hnhba3")->fwVersion, "N/A");
  // The SATA adapter is not NVMe: the tool does not know it.
  ASSERT_EQ(byName.at("hnhba0")->extraInfo.size(), 1u);
}

TEST_F(KoraTovraHclUtilInventoryTest, DisksFollowThePathListedLastForEachDevice) {
  test::LogCapture log;
  KoraHostHclInfo info = collect("inv-multipath");
  auto disks = [](const KoraHclControllerInfo& controller) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const KoraHclDiskInfo& disk : controller.disks)
      out.emplace_back(disk.deviceName, disk.model);
    return out;
  };
  using Disks = std::vector<std::pair<std::string, std::optional<std::string>>>;
  ASSERT_EQ(info.controllers.size(), 4u);
  // Two paths through one adapter: two disk records, both from the second path.
  // The device behind both adapters: one record under each, from the path through hnhba1.
  EXPECT_EQ(disks(info.controllers[0]), (Disks{{"naa.5000c500aa000001", "second path of disk 1"},
                                               {"naa.5000c500aa000001", "second path of disk 1"},
                                               {"naa.58ce38ee20000003", "disk 3 through hnhba1"}}));
  EXPECT_EQ(disks(info.controllers[1]), (Disks{{"naa.58ce38ee20000003", "disk 3 through hnhba1"},
                                               {"naa.5000c500aa000002", "disk 2"}}));
  EXPECT_EQ(info.controllers[1].disks[1].isSsd, false);
  // NVMe adapters without a device, or whose device is not listed: no product, capacity or type.
  for (const KoraHclControllerInfo* nvme : {&info.controllers[2], &info.controllers[3]}) {
    EXPECT_EQ(nvme->driverVersion, "1.2.3.16-1hnw") << nvme->deviceName;
    EXPECT_FALSE(nvme->productId.has_value()) << nvme->deviceName;
    EXPECT_FALSE(nvme->diskCapacity.has_value()) << nvme->deviceName;
    EXPECT_FALSE(nvme->controllerType.has_value()) << nvme->deviceName;
    EXPECT_TRUE(nvme->disks.empty()) << nvme->deviceName;
    ASSERT_EQ(nvme->extraInfo.size(), 1u) << nvme->deviceName;
  }
  // No network adapters at all is no failure.
  EXPECT_TRUE(info.pnics.empty());
  EXPECT_FALSE(log.containsPart("Failed to get pnics"));
}

TEST_F(KoraTovraHclUtilInventoryTest, TimingsAreLoggedOnceAtTheEnd) {
  test::LogCapture log;
  collect("raid-sas-70u3");
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Profiler: "), 1);
  for (const char* scope :
       {"kernelModuleSystem.QueryModules", "GetCoreDeviceListFromQuib", "GetCorePathListFromQuib",
        "_GetHostVersionFromQuib", "_GetNvmeAdapterAliasesFromQuib", "pykora.GetPCiDevicesInfo",
        "cls._LookupDriverVersion", "cls._GetPhysicalNicInfo"})
    EXPECT_TRUE(log.containsPart(std::string("  ") + scope + ": ")) << scope;
}

TEST_F(KoraTovraHclUtilInventoryTest, AFailingSourceReadNamesTheHostObject) {
  connect(
      test::hostFixture("raid-sas-70u3", "", R"([{"on": "system.version", "kind": "soapFault"}])"));
  test::LogCapture log;
  EXPECT_THROW(
      KoraTovraHclUtil::GetHardwareInfoFromTovracli(*hostSystem_, false, false, false, true),
      KoraError);  // no version record to build on
  EXPECT_TRUE(log.contains("Failed to get info from quib on host 'tal.HostSystem:ha-host'"))
      << log.text();
}

TEST_F(KoraTovraHclUtilInventoryTest, ANetworkAdapterWithAnUnreadableSpeedCostsOnlyItsSpeed) {
  boost::json::object root =
      boost::json::parse(readFile(test::hostFixturePath("raid-sas-70u3"))).as_object();
  boost::json::array& nics = root["cli"].as_object()["network.nic"].as_object()["List"].as_array();
  nics[0].as_object()["Speed"] = std::int64_t{1} << 40;
  connect(sim::parseHostFixture(boost::json::serialize(root)));
  test::LogCapture log;
  KoraHostHclInfo info =
      KoraTovraHclUtil::GetHardwareInfoFromTovracli(*hostSystem_, false, false, false, true);
  ASSERT_EQ(info.pnics.size(), 2u) << log.text();
  EXPECT_EQ(info.pnics[0].deviceName, "hnnic0");
  EXPECT_FALSE(info.pnics[0].nicLinkSpeedInMbps.has_value());
  EXPECT_EQ(info.pnics[0].driverName, "hnxgb");
  EXPECT_EQ(info.pnics[1].nicLinkSpeedInMbps, 10000);
  EXPECT_TRUE(
      log.contains("Failed to read the link speed of network adapter hnnic0: Link speed "
                   "1099511627776 Mb/s is no speed"))
      << log.text();
  EXPECT_FALSE(log.containsPart("Failed to get pnics"));
}

TEST_F(KoraTovraHclUtilInventoryTest, AMalformedSourceRowCostsOnlyThatRow) {
  connect("raid-sas-70u3");
  KoraTovraHclUtil::ImportDynamicTypes(*hostSystem_);
  const std::vector<SourceRecord> adapters = {
      {{"HBAName", 7}, {"Driver", "hnraid3"}},
      {{"HBAName", "hnhba0"}, {"Driver", "hnraid3"}, {"Description", "(0000:3b:00.0) RAID"}},
      {{"HBAName", "hnhba1"}, {"Driver", "hnraid3"}, {"Description", 5}},
  };
  std::vector<SourceRecord> paths = {
      {{"Device", 5}, {"Adapter", "hnhba0"}},
      {{"Device", "disk1"}, {"Adapter", "hnhba0"}},
      {{"Device", "disk2"}, {"Adapter", 9}},
  };
  std::vector<SourceRecord> disks = {{{"Device", 3}}, {{"Device", "disk1"}, {"IsSSD", true}}};
  const SourceRecord version{{"Product", "Harnel Tovra"}, {"Version", "7.0.3"}, {"Update", "3"}};
  Profiler profiler;
  test::LogCapture log;
  SysInfo sysInfo = KoraTovraHclUtil::GetSysInfoFromData(std::move(paths), adapters, version,
                                                         std::move(disks), {}, {}, std::nullopt,
                                                         false, hostSystem_->stub(), profiler);
  EXPECT_EQ(sysInfo.version, "Tovra 7.0 U3");
  EXPECT_EQ(sysInfo.deviceAdapters, (std::vector<std::string>{"hnhba0", "hnhba1"}));
  EXPECT_TRUE(sysInfo.pcidevices.contains("hnhba0"));
  EXPECT_FALSE(sysInfo.pcidevices.contains("hnhba1"));
  EXPECT_EQ(sysInfo.devicesAdapterMap,
            (std::map<std::string, std::vector<std::string>>{{"hnhba0", {"disk1"}}}));
  EXPECT_EQ(sysInfo.paths.size(), 1u);
  EXPECT_EQ(sysInfo.disks.size(), 1u);
  EXPECT_TRUE(sysInfo.disksMap.contains("disk1"));
  EXPECT_EQ(sysInfo.adapterInfo.at("hnhba0").paths.size(), 1u);
  for (const char* warning :
       {"Failed to read the name of a storage adapter: Field HBAName holds a integer, not text",
        "Failed to read the description of adapter hnhba1: Field Description holds a integer, "
        "not text",
        "Failed to read the device and adapter of a storage path: Field Device holds a integer, "
        "not text",
        "Failed to read the device and adapter of a storage path: Field Adapter holds a integer, "
        "not text",
        "Failed to read the name of a storage device: Field Device holds a integer, not text"})
    EXPECT_TRUE(log.contains(warning)) << warning << "\n" << log.text();
}

TEST_F(KoraTovraHclUtilInventoryTest, AHostLeftWithoutItsVersionRecordNamesTheReadThatFailed) {
  for (const char* ns :
       {"storage.core.device", "storage.core.path", "storage.core.adapter", "system.version"}) {
    SCOPED_TRACE(ns);
    connect(test::hostFixture(
        "raid-sas-70u3", "",
        fmt::format(R"([{{"on": "{}", "kind": "soapFault", "message": "Listing failed"}}])", ns)));
    test::expectThrowMessage<KoraError>(
        [&] {
          KoraTovraHclUtil::GetHardwareInfoFromTovracli(*hostSystem_, false, false, false, true);
        },
        fmt::format("The host's version record could not be read: reading {} failed: Listing "
                    "failed",
                    ns));
    // A host stops at once only without open connections.
    hostSystem_.reset();
    ConnectionRegistry::CloseAll();
  }
}

// A host whose sources hold one adapter with a value of the wrong kind (hnhba0) and one sound
// adapter (hnhba1), both NVMe with a drive each.
SysInfo sysInfoWithOddAdapter(const char* field, Value odd) {
  SysInfo sysInfo;
  sysInfo.toolAbstraction =
      std::make_shared<VendorToolAbstraction>(nullptr, std::vector<VendorToolRegistration>{});
  for (std::int64_t i : {0, 1}) {
    std::string name = "hnhba" + std::to_string(i);
    SourceRecord adapter{{"HBAName", name}, {"Driver", "hnnvme"}};
    SourceRecord pci{{"Segment", 0},          {"Bus", 3 + i},       {"Slot", 0},
                     {"Function", 0},         {"VendorID", 0x8086}, {"DeviceID", 0xa + i},
                     {"SubVendorID", 0x8086}, {"SubDeviceID", 0x1}, {"VendorName", "Quell"},
                     {"DeviceName", "N5600"}};
    SourceRecord disk{{"Device", "disk" + std::to_string(i)}, {"Model", "N5600"}, {"Size", 1600}};
    if (i == 0) {
      for (SourceRecord* record : {&adapter, &pci, &disk})
        if (!record->get(field).isNull()) record->set(field, odd);
    }
    sysInfo.adapters.emplace_back(name, adapter);
    sysInfo.pcidevices[name] = pci;
    sysInfo.disksMap["disk" + std::to_string(i)] = disk;
    sysInfo.deviceAdapters.push_back(name);
    sysInfo.nvmeAdapters.push_back(name);
    sysInfo.adapterInfo[name] = AdapterEntry{name, {"disk" + std::to_string(i)}, {}, {}};
  }
  return sysInfo;
}

TEST(KoraTovraHclUtilAssemblyTest, AValueOfTheWrongKindCostsOnlyItsOwnRead) {
  RegisterKoraHclHostTypes();
  struct Row {
    const char* field;
    Value odd;
    const char* warning;
    bool ids, nvme, driver;
  } rows[] = {
      {"VendorID", "0x8086",
       "Failed to read the PCI ids of adapter hnhba0: Field VendorID holds a string, not an "
       "integer",
       false, true, true},
      {"Segment", "zero",
       "Failed to read the PCI record of adapter hnhba0: Field Segment holds a string, not an "
       "integer",
       true, true, true},
      {"Size", "1.6 TB",
       "Failed to read the NVMe drive of adapter hnhba0: Field Size holds a string, not an "
       "integer",
       true, false, true},
      {"Driver", 7,
       "Failed to read the driver of adapter hnhba0: Field Driver holds a integer, "
       "not text",
       true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    SysInfo sysInfo = sysInfoWithOddAdapter(row.field, row.odd);
    Profiler profiler;
    test::LogCapture log;
    KoraHostHclInfo info = KoraTovraHclUtil::GetHardwareInfoFromSysInfo(
        sysInfo, profiler, false, false, nullptr, false, false);
    ASSERT_EQ(info.controllers.size(), 2u);
    EXPECT_TRUE(log.contains(row.warning)) << log.text();
    const KoraHclControllerInfo& odd = info.controllers[0];
    EXPECT_EQ(odd.vendorId.has_value(), row.ids);
    EXPECT_EQ(odd.diskCapacity.has_value(), row.nvme);
    EXPECT_EQ(odd.driverName.has_value(), row.driver);
    EXPECT_EQ(odd.deviceDisplayName, "Quell N5600");
    const KoraHclControllerInfo& sound = info.controllers[1];
    EXPECT_EQ(sound.vendorId, 0x8086);
    EXPECT_EQ(sound.subDeviceId, 0x1);
    EXPECT_EQ(sound.driverName, "hnnvme");
    EXPECT_EQ(sound.diskCapacity, 1600);
    EXPECT_EQ(sound.controllerType, KoraControllerType::NVMe);
  }
}

TEST(KoraTovraHclUtilVersionStringTest, DerivesTheReleaseName) {
  struct Row {
    Value product, version, update;
    std::optional<std::string> expected;
    const char* catches;
  } rows[] = {
      {"Harnel Tovra", "7.0.3", "3", "Tovra 7.0 U3", "the update suffix"},
      {"Harnel Tovra", "8.0.0", 0, "Tovra 8.0", "an integer update of 0"},
      {"Harnel Tovra", "8.0.0", "0", "Tovra 8.0", "a text update of 0"},
      {"Harnel Tovra", "6.5.0", "0", "Kora 6.6", "the list's name of 6.5"},
      {"Tovra", "7.0.3", "3", std::nullopt, "a product of one word"},
      {"Harnel Tovra", "7", "3", std::nullopt, "a version without a dot"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(KoraTovraHclUtil::VersionString(row.product, row.version, row.update), row.expected)
        << row.catches;
  KoraHealthStressOptions::set("kora.health.hcl.override.tovrarelease", "Tovra 9.9");
  EXPECT_EQ(KoraTovraHclUtil::VersionString("bad", "x", 0), "Tovra 9.9");
  KoraHealthStressOptions::reset();
}

TEST(KoraTovraHclUtilLookupDriverVersionTest, TakesTheVersionFromTheModuleText) {
  auto modules = [](std::string version) {
    return std::vector<WireValue>{WireValue::object(
        "KernelModuleInfo",
        {{"name", WireValue::string("drv")}, {"version", WireValue::string(std::move(version))}})};
  };
  struct Row {
    std::string text;
    std::optional<std::string> expected;
    const char* catches;
  } rows[] = {
      {"Version 1.2.3-1OEM, Build: 42", "1.2.3-1OEM", "the text before the comma"},
      {"Version: 4.1", "4.1", "the optional colon and the end of text"},
      {"4.1", "4.1", "a text without the word Version"},
      {"", std::nullopt, "an empty version"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(KoraTovraHclUtil::LookupDriverVersion("drv", modules(row.text)), row.expected)
        << row.catches;
  test::LogCapture log;
  EXPECT_EQ(KoraTovraHclUtil::LookupDriverVersion("other", modules("1")), std::nullopt);
  EXPECT_TRUE(
      log.contains("Failed to lookup info about driver other: No information about driver found"));
}

TEST(KoraTovraHclUtilSha1sumTest, DigestsTheWholeFileAcrossReadBlocks) {
  test::TempDir dir;
  struct Row {
    std::string content;
    const char* expected;
    const char* catches;
  } rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "an empty file"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "lowercase hex of a known digest"},
      {std::string(131072, 'a'), "ce5653590804baa9369f72d483ed9eba72f04d29", "one whole block"},
      {std::string(131073, 'a'), "b2dba52bae5811a02c96d89d219d9af8c1b2348c",
       "a byte past the block boundary"},
  };
  for (const Row& row : rows) {
    std::string file = (dir / "data.bin").string();
    writeFile(file, row.content);
    EXPECT_EQ(sha1sum(file), row.expected) << row.catches;
  }
  EXPECT_THROW(sha1sum((dir / "missing").string()), std::system_error);
}

TEST(KoraTovraHclUtilDictObjectTest, KeysLoseTheirBlanksAndValuesStay) {
  SourceRecord record =
      dictObject(boost::json::parse(
                     R"({"HBA Name": "hnhba2", "Firmware Revision Level": " 1.1 ", "Size": 1526185,
          "Is SSD": true, "Namespaces": [1, 2], "Model": null})")
                     .as_object());
  std::vector<std::string> names;
  for (const auto& [name, value] : record.fields()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"HBAName", "FirmwareRevisionLevel", "Size", "IsSSD",
                                             "Namespaces", "Model"}));
  EXPECT_EQ(textField(record, "FirmwareRevisionLevel"), " 1.1 ");  // not stripped
  EXPECT_EQ(intField(record, "Size"), 1526185);
  EXPECT_EQ(boolField(record, "IsSSD"), true);
  EXPECT_EQ(record.get("Namespaces").asArray().size(), 2u);
  EXPECT_TRUE(record.get("Model").isNull());
}

TEST(KoraTovraHclUtilConvertToObjectsFromDictTest, MapsAndSequencesOfMapsBecomeRecords) {
  EXPECT_EQ(convertToObjectsFromDict(boost::json::parse(R"({"HBA Name": "a"})")).size(), 1u);
  std::vector<SourceRecord> rows =
      convertToObjectsFromDict(boost::json::parse(R"([{"HBA Name": "a"}, {"HBA Name": "b"}])"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(textField(rows[1], "HBAName"), "b");
  EXPECT_TRUE(convertToObjectsFromDict(boost::json::parse("\"text\"")).empty());
  test::expectThrowMessage<KoraError>(
      [] { convertToObjectsFromDict(boost::json::parse(R"([{"a": 1}, 2])")); },
      "A listed row is not a map");
}

}  // namespace
}  // namespace kora
