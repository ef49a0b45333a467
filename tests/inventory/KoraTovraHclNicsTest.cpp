// Mapping kernel interfaces to their uplinks, and the network adapter and processor readers of
// the kernel information tree.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "binding/RecordJson.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeQuib.h"
#include "fakes/LogCapture.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/KoraHealthStressOptions.h"

namespace kora {
namespace {

// Both mapping tests read this network. port-1 leads through vSwitch0 to hnnic0 and hnnic1, while
// port-2 leads to vSwitch1, whose uplink list is empty. The third port group has no port member
// and dvs-b has no pnic member, so missing lists are covered as well as empty ones. zone-1 belongs
// to two opaque switches and zone-9 to none. Changing a key here changes the expected rows of both
// tests.
constexpr const char* kUplinks = R"({
  "vswitch": [{"key": "vSwitch0", "pnic": ["key-tal.host.PhysicalNic-hnnic0",
                                           "key-tal.host.PhysicalNic-hnnic1"]},
              {"key": "vSwitch1", "pnic": []}],
  "portgroup": [{"port": [{"key": "port-1"}], "vswitch": "vSwitch0"},
                {"port": [{"key": "port-2"}], "vswitch": "vSwitch1"},
                {"vswitch": "vSwitch0"}],
  "proxySwitch": [{"dvsUuid": "dvs-a", "pnic": ["key-tal.host.PhysicalNic-hnnic2"]},
                  {"dvsUuid": "dvs-b"}],
  "opaqueNetwork": [{"opaqueNetworkId": "net-1", "pnicZone": ["zone-1"]},
                    {"opaqueNetworkId": "net-2", "pnicZone": ["zone-9"]}],
  "opaqueSwitch": [{"pnic": ["key-tal.host.PhysicalNic-hnnic3"], "pnicZone": [{"key": "zone-1"}]},
                   {"pnic": ["key-tal.host.PhysicalNic-hnnic4"], "pnicZone": [{"key": "zone-1"}]}]
})";

TEST(KoraTovraHclNicsGetPnicFromHostNetInfoTest, MapsKernelInterfacesToUplinks) {
  HostNetworkInfo netInfo;
  setFromJson(netInfo, boost::json::parse(kUplinks).as_object(), UnknownFields::Fail);
  const std::string hnk1 = "key-tal.host.VirtualNic-hnk1", hnk2 = "key-tal.host.VirtualNic-hnk2";
  struct Row {
    VnicPortMap vs, dvs, opaque;
    KoraPnicMap expected;
    const char* catches;
  } rows[] = {
      {{{hnk1, "port-1"}}, {}, {}, {{"hnk1", {"hnnic0", "hnnic1"}}}, "a standard switch's uplinks"},
      {{{hnk1, "port-2"}}, {}, {}, {}, "a standard switch without uplinks gives no entry"},
      {{{hnk1, "port-7"}}, {}, {}, {}, "a port that no port group holds"},
      {{},
       {{hnk2, "dvs-a"}, {hnk1, "dvs-b"}, {hnk1, "dvs-x"}},
       {},
       {{"hnk2", {"hnnic2"}}},
       "distributed switches, one without uplinks, one unknown"},
      {{}, {}, {{hnk1, "net-1"}}, {{"hnk1", {"hnnic4"}}}, "the later opaque switch of a zone wins"},
      {{}, {}, {{hnk1, "net-2"}}, {{"hnk1", {}}}, "an opaque network without uplinks: an entry"},
      {{{hnk1, "port-1"}},
       {{hnk2, "dvs-a"}, {hnk1, "dvs-a"}},
       {},
       {{"hnk1", {"hnnic0", "hnnic1", "hnnic2"}}, {"hnk2", {"hnnic2"}}},
       "an interface in two maps gets both uplink sets in one entry"},
      {{}, {{hnk1, "dvs-a"}}, {}, {{"hnk1", {"hnnic2"}}}, "the standard map empty: no step"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(GetPnicFromHostNetInfo(&netInfo, row.vs, row.dvs, row.opaque), row.expected)
        << row.catches;
  EXPECT_TRUE(GetPnicFromHostNetInfo(nullptr, {{hnk1, "port-1"}}).empty());
}

TEST(KoraTovraHclNicsGetPnicFromHostNetInfoTest, LogsTheMapAndAKeyNamingNoAdapterCostsOnlyItsRow) {
  HostNetworkInfo netInfo;
  setFromJson(netInfo, boost::json::parse(kUplinks).as_object(), UnknownFields::Fail);
  {
    test::LogCapture log;
    GetPnicFromHostNetInfo(&netInfo, {{"key-tal.host.VirtualNic-hnk1", "port-1"}});
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "Get kora hnknic-pnic mapping {'hnk1': ['hnnic0', 'hnnic1']}"});
  }
  // An interface key and an uplink key that name no adapter, among sound ones.
  netInfo.proxySwitch[1].pnic.push_back("key-tal.host.PhysicalNic-");
  netInfo.proxySwitch[1].pnic.push_back("key-tal.host.PhysicalNic-hnnic5");
  test::LogCapture log;
  KoraPnicMap mapped = GetPnicFromHostNetInfo(
      &netInfo, {{"key-tal.host.VirtualNic-hnk1", "port-1"}},
      {{"key-tal.host.VirtualNic-", "dvs-a"}, {"key-tal.host.VirtualNic-hnk2", "dvs-b"}});
  EXPECT_EQ(mapped, (KoraPnicMap{{"hnk1", {"hnnic0", "hnnic1"}}, {"hnk2", {"hnnic5"}}}));
  EXPECT_TRUE(log.contains(
      "The key 'key-tal.host.VirtualNic-' names no adapter; it is left out of the mapping"))
      << log.text();
  EXPECT_TRUE(log.contains(
      "The key 'key-tal.host.PhysicalNic-' names no adapter; it is left out of the mapping"));
  EXPECT_FALSE(log.containsPart("Fail to fetch Kora pNIC"));
}

// Builds a tree with the single adapter hnnic0. The argument is spliced in as text, so it must be
// one complete JSON value; the four closing braces match the four opened before it.
std::shared_ptr<test::FakeQuib> pnicTree(const std::string& properties) {
  return test::FakeQuib::fromJson(R"({"net": {"pNics": {"hnnic0": {"properties": )" + properties +
                                  "}}}}");
}

TEST(KoraTovraHclNicsPopulatePnicPropsTest, ReadsDriverFirmwareAndSpeed) {
  test::ScopedQuib tree(pnicTree(
      R"({"module": "hnmx5", "version": "4.23.0", "fw_version": "16.35", "linkSpeed": 25000})"));
  KoraHclNicInfo nic;
  KoraTovraHclUtil::PopulatePnicProps("hnnic0", nic);
  EXPECT_EQ(nic.driverName, "hnmx5");
  EXPECT_EQ(nic.driverVersion, "4.23.0");
  EXPECT_EQ(nic.fwVersion, "16.35");
  EXPECT_EQ(nic.nicLinkSpeedInMbps, 25000);
  ASSERT_EQ(nic.koraHostCompatibility.size(), 2u);
  EXPECT_EQ(nic.koraHostCompatibility[0], KoraConfigType::kora);
  EXPECT_EQ(nic.koraHostCompatibility[1], KoraConfigType::koraPex);
}

TEST(KoraTovraHclNicsPopulatePnicPropsTest, BelowThresholdLeavesTheCompatibilityAsItWas) {
  test::ScopedQuib tree(pnicTree(R"({"linkSpeed": 24999})"));
  KoraHclNicInfo nic;
  nic.driverName = "stale";
  nic.koraHostCompatibility = std::vector<KoraConfigType>{KoraConfigType::kora};
  KoraTovraHclUtil::PopulatePnicProps("hnnic0", nic);
  EXPECT_EQ(nic.driverName, std::nullopt);  // absent properties clear the field
  EXPECT_EQ(nic.nicLinkSpeedInMbps, 24999);
  ASSERT_EQ(nic.koraHostCompatibility.size(), 1u);
  // A missing node (and off the host every node) fails to the caller.
  EXPECT_THROW(KoraTovraHclUtil::PopulatePnicProps("hnnic9", nic), KoraError);
}

TEST(KoraTovraHclNicsPopulatePnicDcbConfigTest, ReadsModeAndPriorityFlowControl) {
  struct Row {
    const char* dcbx;     // the adapter's "dcbx" node
    const char* failing;  // a node of it whose read fails with the message below
    const char* failure;
    const char* expected;  // the RDMA record as JSON
    std::vector<std::string> log;
    const char* catches;
  } rows[] = {
      {R"({"dcbEnabled": {"isEnabled": 0}})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":false})",
       {},
       "DCB off stops after the flag"},
      {R"({"dcbEnabled": {}})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true})",
       {},
       "an empty flag node leaves the flag unset"},
      {R"({"dcbEnabled": {"isEnabled": 1}, "dcbMode": 0, "capabilities": {}})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"INVALID"})",
       {"Get dcb config mode: INVALID,pfc:None"},
       "no capabilities: no flow control read"},
      {R"({"dcbEnabled": {"isEnabled": 1}, "dcbMode": 3,
           "capabilities": {"priorityFlowControl": 1}, "pfcEnabled": 1,
           "pfcCfg": [0, 0, 0, 1, 1, 0, 0, 0]})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"IEEE","pfcEnabled":true,"pfcConfig":"3"})",
       {"Get dcb config mode: IEEE,pfc:3"},
       "the first set flag is the fourth"},
      {R"({"dcbEnabled": {"isEnabled": 1}, "dcbMode": 3,
           "capabilities": {"priorityFlowControl": 1}, "pfcEnabled": 1, "pfcCfg": [0, 0]})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"IEEE","pfcEnabled":true})",
       {"Get dcb config mode: IEEE,pfc:None"},
       "no flag set leaves the configuration unset"},
      {R"({"dcbEnabled": {"isEnabled": 1}, "dcbMode": 2,
           "capabilities": {"priorityFlowControl": 1}, "pfcEnabled": 0})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"CEE","pfcEnabled":false})",
       {"Get dcb config mode:CEE"},
       "flow control off stops before the flags"},
      {R"({"dcbEnabled": {"isEnabled": true}, "dcbMode": 3,
           "capabilities": {"priorityFlowControl": true}, "pfcEnabled": true,
           "pfcCfg": [false, true, false]})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"IEEE","pfcEnabled":true,"pfcConfig":"1"})",
       {"Get dcb config mode: IEEE,pfc:1"},
       "boolean nodes read like the numbers"},
      {R"({"dcbEnabled": {"isEnabled": false}})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":false})",
       {},
       "a false flag is off"},
      {R"({"dcbEnabled": {"isEnabled": true}, "dcbMode": 2,
           "capabilities": {"priorityFlowControl": 1}, "pfcEnabled": false})",
       nullptr,
       nullptr,
       R"({"rdmaCapable":true,"dcbEnabled":true,"dcbMode":"CEE","pfcEnabled":false})",
       {"Get dcb config mode:CEE"},
       "a false flow control node is off"},
      {R"({"dcbEnabled": {"isEnabled": 1}})",
       "/net/pNics/hnnic0/dcbx/dcbMode",
       "Not supported by the driver",
       R"({"rdmaCapable":true,"dcbEnabled":true})",
       {},
       "a \"Not supported\" failure is silent and keeps what was set"},
  };
  for (const Row& row : rows) {
    auto tree = test::FakeQuib::fromJson(R"({"net": {"pNics": {"hnnic0": {"dcbx": )" +
                                         std::string(row.dcbx) + "}}}}");
    if (row.failing) tree->failures[row.failing] = row.failure;
    test::ScopedQuib installed(tree);
    test::LogCapture log;
    KoraNicRdmaInfo rdma;
    KoraTovraHclUtil::PopulatePnicDcbConfig("hnnic0", rdma);
    EXPECT_EQ(toJson(rdma), boost::json::parse(row.expected)) << row.catches;
    EXPECT_EQ(log.lines(), row.log) << row.catches;
  }
}

TEST(KoraTovraHclNicsPopulatePnicDcbConfigTest, NamesTheMode) {
  struct Row {
    int mode;
    const char* expected;
  } rows[] = {{0, "INVALID"}, {1, "PRE-CEE"}, {2, "CEE"}, {3, "IEEE"}, {4, "N/A"}, {-1, "N/A"}};
  for (const Row& row : rows) {
    test::ScopedQuib tree(test::FakeQuib::fromJson(fmt::format(
        R"({{"net": {{"pNics": {{"hnnic0": {{"dcbx": {{"dcbEnabled": {{"isEnabled": 1}},
            "dcbMode": {}, "capabilities": {{}}}}}}}}}}}})",
        row.mode)));
    KoraNicRdmaInfo rdma;
    KoraTovraHclUtil::PopulatePnicDcbConfig("hnnic0", rdma);
    EXPECT_EQ(rdma.dcbMode, row.expected) << row.mode;
  }
}

TEST(KoraTovraHclNicsPopulatePnicDcbConfigTest, OtherFailuresAreLoggedAndNeverThrown) {
  test::LogCapture log;
  KoraNicRdmaInfo rdma;
  KoraTovraHclUtil::PopulatePnicDcbConfig("hnnic0", rdma);  // off the host: no tree at all
  EXPECT_EQ(rdma.rdmaCapable, std::nullopt);
  EXPECT_TRUE(log.text().starts_with("Error to fetch dcb info for hnnic0\n")) << log.text();

  // The mode node is missing: the flags read before it stay.
  test::ScopedQuib tree(test::FakeQuib::fromJson(
      R"({"net": {"pNics": {"hnnic0": {"dcbx": {"dcbEnabled": {"isEnabled": 1}}}}}})"));
  test::LogCapture second;
  KoraTovraHclUtil::PopulatePnicDcbConfig("hnnic0", rdma);
  EXPECT_EQ(rdma.rdmaCapable, true);
  EXPECT_EQ(rdma.dcbEnabled, true);
  EXPECT_TRUE(second.text().starts_with("Error to fetch dcb info for hnnic0\nNot found: "))
      << second.text();
}

TEST(KoraTovraHclNicsGetCpuListFromQuibTest, ReadsTheFirstProcessorOfEveryPackage) {
  auto tree = test::FakeQuib::fromJson(R"({"hardware": {"cpu": {
      "cpuInfo": {"numPackages": 2}, "cpuModelName": "Xeon Gold 6230",
      "packageList": {"0": {"numCores": 8}, "1": {"numCores": 8}},
      "cpuList": {"0": {"family": 6, "model": 85, "stepping": 4},
                  "8": {"family": 6, "model": 106, "stepping": 13}}}}})");
  test::ScopedQuib installed(tree);
  std::vector<KoraHclCpuInfo> cpus = KoraTovraHclUtil::GetCpuListFromQuib();
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[0].cpuid, "6.55.4");
  EXPECT_EQ(cpus[1].cpuid, "6.6A.D");  // upper-case hexadecimal without leading zeros
  EXPECT_EQ(cpus[1].packageIndex, 1);
  EXPECT_EQ(cpus[1].coreNumber, 8);
  EXPECT_EQ(cpus[1].model, "Xeon Gold 6230");
  EXPECT_NE(std::find(tree->reads.begin(), tree->reads.end(), "/hardware/cpu/cpuList/8"),
            tree->reads.end());
}

TEST(KoraTovraHclNicsGetCpuInfoTest, FakeProcessorsComeFirst) {
  RegisterKoraHclHostTypes();
  SysInfo sysInfo;
  KoraHclCpuInfo real;
  real.cpuid = "6.55.4";
  sysInfo.cpus = {real};
  EXPECT_EQ(KoraTovraHclUtil::GetCpuInfo(sysInfo).at(0).cpuid, "6.55.4");

  KoraHealthStressOptions::set("kora.health.hcl.fake.cpus",
                               boost::json::parse(R"([{"packageIndex": 0, "coreNumber": 4,
                                                       "cpuid": "6.8F.8", "model": "fake"}])"));
  {
    test::LogCapture log;
    std::vector<KoraHclCpuInfo> cpus = KoraTovraHclUtil::GetCpuInfo(sysInfo);
    ASSERT_EQ(cpus.size(), 1u);
    EXPECT_EQ(cpus[0].cpuid, "6.8F.8");
    EXPECT_TRUE(log.contains("Faking cpus from stress option"));
  }
  KoraHealthStressOptions::set("kora.health.hcl.fake.cpus",
                               boost::json::parse(R"([{"cpuid": "1.2.3", "clock": 3}])"));
  EXPECT_THROW(KoraTovraHclUtil::GetCpuInfo(sysInfo), RecordError);
  KoraHealthStressOptions::reset();
}

}  // namespace
}  // namespace kora
