#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/report/ReportOverview.h"
#include "app/report/UpgradeSection.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

// Two RAID controllers certified for Kora on "Tovra 7.0 U3" with driver "drv" 2.0 and firmware
// fw2; neither is listed on "Tovra 7.0".
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "eula": {},
  "supportedReleases": ["Tovra 7.0", "Tovra 7.0 U3"],
  "data": {"controller": [
    {"vid": "1000", "did": "0097", "svid": "1000", "ssid": "1", "id": 7, "model": "RAID A",
     "koraSupport": {"mode": ["Kora"]},
     "releases": {"Tovra 7.0 U3": {"drv": {"2.0": {"firmware": "fw2"}}}}},
    {"vid": "1000", "did": "0098", "svid": "1000", "ssid": "1", "id": 8, "model": "RAID B",
     "koraSupport": {"mode": ["Kora"]},
     "releases": {"Tovra 7.0 U3": {"drv": {"2.0": {"firmware": "fw2"}}}}}]}})";

KoraHclControllerInfo controller(std::int64_t deviceId, std::string driverName, std::string driver,
                                 std::string fw) {
  KoraHclControllerInfo c;
  c.deviceName = "hnhba" + std::to_string(deviceId);
  c.vendorId = 0x1000;
  c.deviceId = deviceId;
  c.subVendorId = 0x1000;
  c.subDeviceId = 1;
  c.driverName = std::move(driverName);
  c.driverVersion = std::move(driver);
  c.fwVersion = std::move(fw);
  c.diskMode = "Hybrid";
  return c;
}

class TargetReleaseTest : public test::HclStoreFixture {
 protected:
  void SetUp() override {
    test::HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(boost::json::parse(kList));
  }
};

TEST_F(TargetReleaseTest, VerdictAtTheTargetWeighsThePlannedChanges) {
  struct Row {
    const char* catches;
    KoraHclControllerInfo a, b;
    TargetVerdict verdict;
  };
  const Row rows[] = {
      {"both certified as they are", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "drv", "2.0", "fw2"), TargetVerdict::ready},
      {"one driver to change", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "drv", "1.0", "fw2"), TargetVerdict::changesNeeded},
      {"driver and firmware to change on both", controller(0x97, "drv", "1.0", "fw1"),
       controller(0x98, "drv", "1.0", "fw0"), TargetVerdict::changesNeeded},
      {"a change that cannot make two LOR devices", controller(0x97, "drv", "1.0", "fw2"),
       controller(0x98, "other", "2.0", "fw2"), TargetVerdict::notCertified},
      {"nothing to change, one controller without a pair", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "other", "2.0", "fw2"), TargetVerdict::notCertified},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    KoraHostHclInfo host;
    host.hostname = "h";
    host.releaseName = "Tovra 7.0";
    host.controllers.push_back(row.a);
    host.controllers.push_back(row.b);
    const TargetResult target = CheckTargetRelease(host, "Tovra 7.0 U3", "h", Judging{});
    EXPECT_EQ(target.verdict, row.verdict);
    EXPECT_FALSE(target.downgrade);
    EXPECT_EQ(target.controllers.size(), 2u);
  }
  KoraHostHclInfo newer;
  newer.hostname = "h";
  newer.releaseName = "Tovra 7.0 U3";
  newer.controllers.push_back(controller(0x97, "drv", "2.0", "fw2"));
  const TargetResult down = CheckTargetRelease(newer, "Tovra 7.0", "h", Judging{});
  EXPECT_TRUE(down.downgrade);
  EXPECT_EQ(down.controllers.at(0).reason, "not certified on Tovra 7.0");
}

TEST_F(TargetReleaseTest, UnknownNameListsTheReleasesNewestFirst) {
  EXPECT_EQ(ResolveTargetRelease("7.0 U3", {"Tovra 7.0", "Tovra 7.0 U3"}), "Tovra 7.0 U3");
  test::expectThrowMessage<KoraError>(
      [] {
        ResolveTargetRelease("7.1", {"Tovra 7.0", "Tovra 7.0 U3"});
      },
      "argument --target-release: unknown release '7.1' (the HCL knows: Tovra 7.0 "
      "U3, Tovra 7.0)");
  test::expectThrowMessage<KoraError>(
      [] { ResolveTargetRelease("7.1", {}); },
      "argument --target-release: unknown release '7.1' (the HCL names no release)");
}

}  // namespace
}  // namespace kora
