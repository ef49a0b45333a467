// Fake controllers of the stress options, the mock tool's flash rules, and the golden host.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>

#include "binding/RecordJson.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "inventory/KoraMockControllerTool.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"

namespace kora {
namespace {

// Starts a simulated host from the fixture, logs in and walks from the root folder to the first
// host of the first datacenter. The types must be registered before the first call and the login
// must precede the walk. The host and the certificate trust are locals, so they last until the
// hardware has been gathered.
KoraHostHclInfo collect(const char* fixture) {
  RegisterKoraHclHostTypes();
  test::TrustTestCertificate trust;
  test::TestHost host(test::hostFixture(fixture));
  auto stub = std::make_shared<SoapStubAdapter>("127.0.0.1", host.port(), "tal.version.version15");
  ServiceInstance si("ServiceInstance", stub);
  ServiceContent content = si.RetrieveServiceContent();
  content.sessionManager.Login("root", "demo");
  Datacenter datacenter(content.rootFolder.childEntity().at(0));
  HostSystem hostSystem(ComputeResource(datacenter.hostFolder().childEntity().at(0)).host().at(0));
  return KoraTovraHclUtil::GetHardwareInfoFromTovracli(hostSystem, false, false, false, true);
}

// The stress options are static state shared by the whole process. Without the reset, one test's
// fakes would show up in the next, including the golden test, which expects none.
class VendorToolsStressTest : public ::testing::Test {
 protected:
  void TearDown() override { KoraHealthStressOptions::reset(); }
};

// The first fake has PCI ids and an address, the second has neither, so both ways of handling a
// fake are covered. MockFlashRules pastes this text into a file, so it must stay valid JSON by
// itself.
constexpr const char* kFakes = R"([
  {"deviceName": "hnhba0", "vendorId": 1, "deviceId": 2, "subVendorId": 3, "subDeviceId": 4,
   "driverName": "fake_drv", "pciAddress": "00:3b:00:00", "Firmware Version": "2.0.1",
   "Firmware Build": "b7", "targets": [{"info": {"model": "FAKE", "isSsd": true}}, {"x": 1}]},
  {"deviceName": "hnhba9", "driverName": "hnraid-3"}
])";

TEST_F(VendorToolsStressTest, FakeControllersReplaceOrHideRealOnes) {
  KoraHealthStressOptions::set("kora.health.hcl.fake.controllers", boost::json::parse(kFakes));
  test::LogCapture log;
  KoraHostHclInfo info = collect("raid-sas-70u3");
  // The address "00:3b:00:00" is read as hexadecimal, so the bus is logged as 59.
  EXPECT_TRUE(log.contains(
      "Adding following devices: {'hnhba0': {'VendorID': 1, 'DeviceID': 2, 'SubVendorID': 3, "
      "'SubDeviceID': 4, 'Segment': 0, 'Bus': 59, 'Slot': 0, 'Function': 0, "
      "'VendorName': 'fake vendor', 'DeviceName': 'fake Device Name'}}"))
      << log.text();
  ASSERT_EQ(info.controllers.size(), 3u);  // the fake hnhba0 in place, hnhba64, then hnhba9
  const KoraHclControllerInfo& fake = info.controllers[0];
  EXPECT_EQ(fake.deviceName, "hnhba0");
  EXPECT_EQ(fake.vendorId, 1);
  EXPECT_EQ(fake.fwVersion, "2.0.1");  // claimed by the mock tool through its PCI record
  EXPECT_EQ(fake.fwAuxVersion, "b7");
  EXPECT_EQ(fake.toolName, "debug");
  // The fake has two target entries but the real adapter has four paths, so the count comes from
  // the host. The entries fill in the disks by position.
  ASSERT_EQ(fake.disks.size(), 4u);  // the real adapter's paths
  EXPECT_EQ(fake.disks[0].model, "FAKE");
  EXPECT_EQ(fake.disks[1].model, std::nullopt);  // a target entry without "info"
  EXPECT_EQ(fake.diskMode, "All Flash");         // no disk is marked as spinning
  EXPECT_EQ(info.controllers[1].deviceName, "hnhba64");
  // Without a PCI record: no tool lookup, no disks; the bundle's version of its driver.
  EXPECT_EQ(info.controllers[2].driverVersion, "7.716.03.00-1OEM.700.1.0.15843807");
  EXPECT_TRUE(info.controllers[2].disks.empty());

  // The fake controllers are still set from above. Hiding the real ones removes hnhba64 and leaves
  // hnhba0 and hnhba9.
  KoraHealthStressOptions::set("kora.health.hcl.hiderealcontrollers", true);
  info = collect("raid-sas-70u3");
  ASSERT_EQ(info.controllers.size(), 2u);
  EXPECT_EQ(info.controllers[1].deviceName, "hnhba9");
}

TEST_F(VendorToolsStressTest, FakeDriverVersionFileInTheWorkingDirectoryWins) {
  test::TempDir dir;
  // The code under test looks for this folder by a relative path, so the same tree is built in a
  // temporary folder that then becomes the working directory.
  std::filesystem::path fakedriver = dir.path() / "usr" / "lib" / "harnel" / "kora" / "fakedriver";
  std::filesystem::create_directories(fakedriver);
  // The blank and the line break around the version have to be trimmed, since the expected value
  // has neither.
  writeFile((fakedriver / "hnraid-3.txt").string(), " 9.9.9-fake\n");
  KoraHealthStressOptions::set("kora.health.hcl.fake.controllers", boost::json::parse(kFakes));
  // Declared after dir, so it is destroyed first and the process has left the temporary folder
  // before that goes away. As a destructor it also runs when an ASSERT returns early.
  struct WorkingDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
  } restore;
  std::filesystem::current_path(dir.path());
  KoraHostHclInfo info = collect("raid-sas-70u3");
  ASSERT_EQ(info.controllers.size(), 3u);
  // The host's bundle reports another version of the same driver; the file wins.
  EXPECT_EQ(info.controllers[2].driverVersion, "9.9.9-fake");
}

TEST_F(VendorToolsStressTest, AFakeDriverNameThatWouldLeaveTheFolderIsRefused) {
  // Needed here because this test calls the utility directly and not through collect, which would
  // register the types.
  RegisterKoraHclHostTypes();
  test::TempDir dir;
  std::filesystem::path kora = dir.path() / "usr" / "lib" / "harnel" / "kora";
  std::filesystem::create_directories(kora / "fakedriver");
  writeFile((kora / "fakedriver" / "hn.ok.txt").string(), "1.0\n");
  // "../secret" with ".txt" added would lead from fakedriver to this file. As it exists, the error
  // must come from the check of the name and not from a failed read.
  writeFile((kora / "secret.txt").string(), "read from outside\n");
  struct WorkingDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
  } restore;
  std::filesystem::current_path(dir.path());
  struct Row {
    const char* driver;   // JSON of "driverName"
    const char* version;  // the fake's driver version; null: refused
  } rows[] = {
      {R"("hn.ok")", "1.0"},            // a plain name, dots and all
      {R"("../secret")", nullptr},      // a way out of the folder
      {R"("/etc/hostname")", nullptr},  // a whole path
      {R"("..")", nullptr},
      {R"("")", nullptr},           // would read ".txt"
      {R"("hn\u0000x")", nullptr},  // cut short where the system reads the name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.driver);
    // In a format string doubled braces stand for single ones, so only the lone {} takes the
    // driver name.
    KoraHealthStressOptions::set("kora.health.hcl.fake.controllers",
                                 boost::json::parse(fmt::format(
                                     R"([{{"deviceName": "f", "driverName": {}}}])", row.driver)));
    if (row.version) {
      EXPECT_EQ(
          KoraTovraHclUtil::GetControllerInfoFromStressOptions().controllers.at(0).driverVersion,
          row.version);
      continue;
    }
    // The name as JSON text, so that the message shows every byte of it.
    test::expectThrowMessage<KoraError>(
        [] { KoraTovraHclUtil::GetControllerInfoFromStressOptions(); },
        std::string("A fake controller of the stress options has a driver name that is no file "
                    "name: ") +
            row.driver);
  }
}

TEST_F(VendorToolsStressTest, FakeNicsReplaceTheHostsList) {
  KoraHealthStressOptions::set(
      "kora.health.hcl.fake.pnics",
      boost::json::parse(R"([{"deviceName": "hnnic7", "nicLinkSpeedInMbps": 25000,
                              "rdmaConfig": {"rdmaProtocolCapable": "RoCEv2"}}])"));
  // The host has its own adapters, but the fake list replaces them instead of being added, hence a
  // size of 1.
  KoraHostHclInfo info = collect("raid-sas-70u3");
  ASSERT_EQ(info.pnics.size(), 1u);
  EXPECT_EQ(info.pnics[0].deviceName, "hnnic7");
  ASSERT_TRUE(info.pnics[0].rdmaConfig.has_value());
  // The fake names a protocol without saying whether it is capable; the missing flag becomes false
  // and is not worked out from the protocol.
  EXPECT_EQ(info.pnics[0].rdmaConfig->rdmaCapable, false);
}

TEST_F(VendorToolsStressTest, FakeRdmaRecordsKeepOnlyCapabilityAndProtocol) {
  RegisterKoraHclHostTypes();
  struct Row {
    const char* rdmaConfig;  // JSON of the first adapter's "rdmaConfig"
    // Members that were not given are left out of the JSON, apart from rdmaCapable, which is
    // always written in these rows. The dcb members are dropped, and an unknown key is ignored
    // without an error.
    const char* expected;    // its RDMA record as JSON
  } rows[] = {
      {R"({"rdmaProtocolCapable": "RoCEv2"})",
       R"({"rdmaCapable":false,"rdmaProtocolCapable":"RoCEv2"})"},
      {R"({"rdmaCapable": true, "dcbEnabled": true, "dcbMode": "IEEE"})",
       R"({"rdmaCapable":true})"},
      {R"({"rdmaCapable": true, "noSuchKey": 1})", R"({"rdmaCapable":true})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rdmaConfig);
    KoraHealthStressOptions::set(
        "kora.health.hcl.fake.pnics",
        boost::json::parse(fmt::format(
            R"([{{"deviceName": "hnnic7", "rdmaConfig": {}}}, {{"deviceName": "hnnic8"}}])",
            row.rdmaConfig)));
    // The second adapter has no "rdmaConfig"; it shows that such an entry is accepted next to one
    // that has it.
    std::vector<KoraHclNicInfo> nics = KoraTovraHclUtil::GetFakePnicWithStressOption();
    ASSERT_EQ(nics.size(), 2u);
    ASSERT_TRUE(nics[0].rdmaConfig.has_value());
    EXPECT_EQ(toJson(*nics[0].rdmaConfig), boost::json::parse(row.expected));
    EXPECT_EQ(nics[1].deviceName, "hnnic8");
  }
}

TEST_F(VendorToolsStressTest, FakePciAddressMustBeFourHexNumbers) {
  RegisterKoraHclHostTypes();
  struct Row {
    const char* address;  // JSON of the "pciAddress" member
    const char* error;    // null: accepted
  };
  // The form is four hexadecimal numbers separated by colons, with no fixed number of digits:
  // "0000:3b:00:7" gives function 7. The message repeats the value as it was given, so a number
  // shows up as '59'.
  const Row rows[] = {
      {R"("0000:3b:00:7")", nullptr},                        // the usual form
      {R"("0:3b:0")", "invalid pciAddress '0:3b:0'"},        // too few numbers
      {R"("0:3b:zz:0")", "invalid pciAddress '0:3b:zz:0'"},  // no hex digits
      {R"("0:3b::0")", "invalid pciAddress '0:3b::0'"},      // an empty number
      {R"("0:3b:1g:0")", "invalid pciAddress '0:3b:1g:0'"},  // trailing garbage
      {R"("0:ffffffffffffffffff:0:0")",
       "invalid pciAddress '0:ffffffffffffffffff:0:0'"},  // too large
      {"59", "invalid pciAddress '59'"},                  // not a text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    KoraHealthStressOptions::set("kora.health.hcl.fake.controllers",
                                 boost::json::parse(fmt::format(
                                     R"([{{"deviceName": "f", "pciAddress": {}}}])", row.address)));
    if (!row.error) {
      FakeControllers fakes = KoraTovraHclUtil::GetControllerInfoFromStressOptions();
      // The PCI records are keyed by device name, which is "f" for the fake above.
      EXPECT_EQ(intField(fakes.pcidevices.at("f"), "Function"), 7);
      continue;
    }
    test::expectThrowMessage<KoraError>(
        [] { KoraTovraHclUtil::GetControllerInfoFromStressOptions(); }, row.error);
  }
}

TEST_F(VendorToolsStressTest, MockFlashRules) {
  test::TempDir dir;
  std::string options = (dir / "stress.json").string();
  // The options come from a file here, not from set, because a flash writes the new version back
  // to that file and the test reads it again.
  writeFile(options, std::string(R"({"kora.health.hcl.fake.controllers": )") + kFakes + "}");
  KoraHealthStressOptions::load(options);
  std::string rom = (dir / "fw.rom").string();
  KoraMockControllerTool tool;
  tool.runShow(nullptr);
  // The checks run in a fixed order: number of files, type, existence, version. The ROM file isn't
  // written until later, so the first two errors also show that its absence isn't noticed before
  // its turn.
  test::expectThrowMessage<KoraError>(
      [&] {
        tool.flashFirmware(0, {{"rom", rom}, {"bin", rom}});
      },
      "mock-tool needs exactly 1 firmware file, not 2");
  test::expectThrowMessage<KoraError>(
      [&] {
        tool.flashFirmware(0, {{"bin", rom}});
      },
      "Expected 1xROM (['rom']) file, but got types: ['bin']");
  test::expectThrowMessage<KoraError>(
      [&] {
        tool.flashFirmware(0, {{"rom", rom}});
      },
      "Couldn't find ROM filename " + rom);
  // The version is the trimmed content of the file. An equal version counts as a downgrade, so
  // 2.0.1 over 2.0.1 is refused.
  writeFile(rom, " 2.0.1\n");
  test::expectThrowMessage<KoraError>(
      [&] {
        tool.flashFirmware(0, {{"rom", rom}});
      },
      "Downgrade is not allowed. from 2.0.1 to 2.0.1");
  // The third argument lifts the downgrade rule, so the same file is now accepted.
  tool.flashFirmware(0, {{"rom", rom}}, true);
  // 2.0.2b1 is a beta of 2.0.2 and still newer than 2.0.1, so it needs no override.
  writeFile(rom, "2.0.2b1");
  tool.flashFirmware(0, {{"rom", rom}});
  auto saved = boost::json::parse(readFile(options));
  EXPECT_EQ(saved.at("kora.health.hcl.fake.controllers").at(0).at("Firmware Version"), "2.0.2b1");
  // 2.0.2a1 is newer than the 2.0.1 the tool started with, so the refusal also shows that the
  // comparison uses the version flashed last.
  writeFile(rom, "2.0.2a1");  // a pre-release sorts before the beta
  EXPECT_THROW(tool.flashFirmware(0, {{"rom", rom}}), KoraError);
  writeFile(rom, "2.x");
  test::expectThrowMessage<KoraError>(
      [&] {
        tool.flashFirmware(0, {{"rom", rom}});
      },
      "invalid version number '2.x'");
}

TEST(VendorToolsGoldenTest, RaidHostRecordMatchesTheReviewedJson) {
  std::string golden =
      readFile(std::string(KORA_SOURCE_DIR) + "/fixtures/hosts/raid-sas-70u3.golden.json");
  // No stress options may be set at this point, or the fakes would end up in the record. On a
  // mismatch the whole record is printed, ready to compare with the golden file.
  boost::json::object record = toJson(collect("raid-sas-70u3"));
  EXPECT_EQ(record, boost::json::parse(golden)) << boost::json::serialize(record);
}

}  // namespace
}  // namespace kora
