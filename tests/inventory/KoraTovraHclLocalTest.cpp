// The on-host sources (local CLI through stand-in programs, kernel information tree) and the
// on-host inventory end to end.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>

#include "binding/RecordJson.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeQuib.h"
#include "fakes/LogCapture.h"
#include "fakes/ScopedCommandRunner.h"
#include "fakes/TempDir.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using Util = KoraTovraHclUtil;

class KoraTovraHclLocalCliTest : public ::testing::Test {
 protected:
  test::ScopedCommandRunner runner_{test::fixtureTools("host")};
};

TEST_F(KoraTovraHclLocalCliTest, ParsesTheJsonOutput) {
  boost::json::value version = Util::LocalCli("system version get");
  EXPECT_EQ(version.at("Product"), "Harnel Tovra");
  test::expectThrowMessage<KoraError>([] { Util::LocalCli("no such namespace"); },
                                      "localcli no such namespace failed: rc = 1");
  EXPECT_THROW(Util::LocalCli("storage core adapter stats get"), KoraError);  // cut-off JSON
}

TEST_F(KoraTovraHclLocalCliTest, SmartStatsTakeTheDeviceAsOneArgument) {
  test::TempDir dir;
  std::string calls = (dir / "calls").string();
  setenv("KORA_FAKE_LOCALCLI_LOG", calls.c_str(), 1);
  boost::json::value stats = Util::GetSmartStatsFromLocalcli("hn.5000c500a1b2c3d4");
  EXPECT_EQ(stats.at(0).at("Value"), "OK");
  // A name with a blank stays one argument: it cannot add options to the command.
  Util::GetSmartStatsFromLocalcli("hn.dev --flag");
  unsetenv("KORA_FAKE_LOCALCLI_LOG");
  std::string logged = readFile(calls);
  EXPECT_NE(logged.find(R"(["--formatter=json", "storage", "core", "device", "smart", "get", )"
                        R"("-d", "hn.dev --flag"])"),
            std::string::npos)
      << logged;
  test::expectThrowMessage<KoraError>([] { Util::GetSmartStatsFromLocalcli("hn.gone"); },
                                      "Error: Unable to get device hn.gone: not found\n");
}

TEST_F(KoraTovraHclLocalCliTest, FirewallRuleTakesOnlyTrueOrFalse) {
  test::LogCapture log;
  Util::setTovraupdateFirewallRule("true");
  EXPECT_FALSE(log.containsPart("Failed to execute"));
  Util::setTovraupdateFirewallRule("false");
  EXPECT_TRUE(log.contains(
      "Failed to execute \"tovracli network firewall ruleset client remove -r tovraupdate\" "
      "with status 1"));
  EXPECT_THROW(Util::setTovraupdateFirewallRule("yes"), KoraError);
}

TEST(KoraTovraHclLocalFirewallRuleTest, NothingHappensWithoutTheHostCli) {
  EXPECT_NO_THROW(Util::setTovraupdateFirewallRule("true"));
  EXPECT_THROW(Util::setTovraupdateFirewallRule("True"), KoraError);
}

TEST(KoraTovraHclLocalQuibDeviceListTest, SizesFollowTheSectorRule) {
  struct Row {
    const char* what;
    const char* capacity;
    std::optional<std::int64_t> size;
  };
  const std::vector<Row> rows = {
      {"512-byte sectors count marketed gigabytes",
       R"({"blockSize": 512, "numBlocks": 1953525168})", 1000 * GBOnPackage},
      {"4096-byte sectors are taken exactly", R"({"blockSize": 4096, "numBlocks": 1000})", 4096000},
      {"a half gigabyte goes to the even neighbour", R"({"blockSize": 512, "numBlocks": 98673120})",
       50 * GBOnPackage},
      {"no capacity leaves the size out", "null", std::nullopt},
      {"a text count leaves the size out", R"({"blockSize": 512, "numBlocks": "many"})",
       std::nullopt},
      {"a negative count leaves the size out", R"({"blockSize": 4096, "numBlocks": -1})",
       std::nullopt},
      {"an overflowing product leaves the size out",
       R"({"blockSize": 4096, "numBlocks": 9000000000000000000})", std::nullopt},
      {"an enormous 512 count leaves the size out",
       R"({"blockSize": 512, "numBlocks": 9000000000000000000})", std::nullopt},
  };
  for (const Row& row : rows) {
    test::ScopedQuib tree(test::FakeQuib::fromJson(
        std::string(R"({"storage": {"scsifw": {"devices": {"hn.d0": {"info": {"isSSD": 1, )"
                    R"("model": "  KSS960  ", "capacity": )") +
        row.capacity + "}}}}}}"));
    std::vector<SourceRecord> devices = Util::GetCoreDeviceListFromQuib();
    ASSERT_EQ(devices.size(), 1u) << row.what;
    EXPECT_EQ(intField(devices[0], "Size"), row.size) << row.what;
    EXPECT_EQ(textField(devices[0], "Model"), "KSS960") << row.what;
    EXPECT_EQ(boolField(devices[0], "IsSSD"), true) << row.what;
  }
}

TEST(KoraTovraHclLocalQuibPathListTest, PathsTakeTheFlagOfTheDeviceTheirNameContains) {
  test::ScopedQuib tree(test::FakeQuib::fromJson(R"({"storage": {"scsifw": {"paths": {
      "p0": {"info": {"adapterName": "hnhba0", "targetId": 2, "model": "KSS960"},
             "pathUid": {"deviceUid": "hn.5000c500a1b2c3e5"}},
      "p1": {"info": {"adapterName": "hnhba1"}, "pathUid": {"deviceUid": "hn.other"}}}}}})"));
  SourceRecord ssd{{"Device", "5000c500a1b2c3e5"}, {"IsSSD", true}};
  std::vector<SourceRecord> paths = Util::GetCorePathListFromQuib({ssd});
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(textField(paths[0], "Adapter"), "hnhba0");
  EXPECT_EQ(intField(paths[0], "Target"), 2);
  EXPECT_EQ(boolField(paths[0], "IsSSD"), true);
  EXPECT_EQ(boolField(paths[1], "IsSSD"), std::nullopt);
  EXPECT_EQ(textField(paths[1], "Model"), std::nullopt);
}

TEST(KoraTovraHclLocalQuibAdapterTest, AdaptersQueueDepthAndVersion) {
  test::ScopedQuib tree(test::FakeQuib::fromJson(R"({"storage": {"scsifw": {"adapters": {
      "hnhba0": {"info": {"driverName": "hnsas3"}, "stats": {"qInfo": {"maxQueueDepth": 1024}}},
      "hnhba1": {"info": {}, "stats": {"qInfo": {"maxQueueDepth": "deep"}}}}},
      "psa": {"transport": {"nvme": {"adapters": {"hnhba1": {}}}}}},
      "system": {"version": {"buildVersion": "Releasebuild-1", "releasePatch": "2",
                             "product": "Harnel Tovra", "releaseUpdate": "1",
                             "productVersion": "8.0.1"}}})"));
  std::vector<SourceRecord> adapters = Util::GetCoreAdapterListFromQuib();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(textField(adapters[0], "Driver"), "hnsas3");
  EXPECT_EQ(textField(adapters[1], "HBAName"), "hnhba1");
  EXPECT_EQ(Util::GetNvmeAdapterAliasesFromQuib(), std::vector<std::string>{"hnhba1"});
  EXPECT_EQ(Util::LookupControllerQueueDepth("hnhba0"), 1024);
  test::LogCapture log;
  EXPECT_EQ(Util::LookupControllerQueueDepth("hnhba1"), std::nullopt);
  EXPECT_EQ(Util::LookupControllerQueueDepth("hnhba9"), std::nullopt);
  EXPECT_TRUE(log.containsPart("Failed to lookup the queue depth of the controller hnhba1: "));
  SourceRecord version = Util::GetHostVersionFromQuib(nullptr);
  EXPECT_EQ(textField(version, "Version"), "8.0.1");
  EXPECT_EQ(textField(version, "Update"), "1");
}

TEST(KoraTovraHclLocalConvertPciDeviceToMapTest, KeysCarryBlanks) {
  SourceRecord pci{{"VendorID", 4096},  {"DeviceID", 151},          {"SubVendorID", 5520},
                   {"SubDeviceID", 17}, {"HnkernelName", "hnhba0"}, {"ModuleName", "hnsas3"}};
  boost::json::array maps = Util::convertPciDeviceToMap({pci});
  EXPECT_EQ(maps, boost::json::parse(R"([{"Vendor ID": 4096, "Device ID": 151,
      "SubVendor ID": 5520, "SubDevice ID": 17, "Hnkernel Name": "hnhba0",
      "Module Name": "hnsas3", "Device Name": null}])"));
}

TEST(KoraTovraHclLocalOnHostInventoryTest, HostRecordMatchesTheReviewedJson) {
  RegisterKoraHclHostTypes();
  test::ScopedCommandRunner runner(test::fixtureTools("host"));
  test::ScopedQuib tree(test::FakeQuib::fromJson(R"({
      "storage": {"psa": {"transport": {"nvme": {"adapters": {"hnhba1": {}}}}}},
      "hardware": {"cpu": {"cpuInfo": {"numPackages": 1}, "cpuModelName": "Kora K9",
                           "packageList": {"0": {"numCores": 4}},
                           "cpuList": {"0": {"family": 6, "model": 85, "stepping": 4}}}},
      "system": {"modules": {
          "hnsas3": {"general": {"version": "Version 3.10.0.1-1OEM, Build: 20"}},
          "hnnvme": {"general": {"version": "Version 1.2.0.44"}}}},
      "config": {"Misc": {"strOpts": {"HostName": {"cur": "tovra-local-01"}}}}})"));
  test::LogCapture log;
  boost::json::object record = toJson(Util::GetHardwareInfoFromLocalcli());
  std::string golden =
      readFile(std::string(KORA_SOURCE_DIR) + "/fixtures/hosts/onhost-localcli.golden.json");
  EXPECT_EQ(record, boost::json::parse(golden)) << boost::json::serialize(record);
  EXPECT_TRUE(log.containsPart("Failed to get pnics"));
  EXPECT_TRUE(log.contains("Unable to get compute resoruce"));
}

}  // namespace
}  // namespace kora
