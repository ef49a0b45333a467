#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "fakes/FakeStub.h"
#include "fakes/LogCapture.h"
#include "hcl/HclEligibleDisks.h"

namespace kora {
namespace {

using test::FakeStub;

KoraHclControllerInfo controllerWith(std::vector<std::string> diskNames) {
  KoraHclControllerInfo controller;
  controller.deviceName = "hnhba0";
  for (std::string& name : diskNames) {
    KoraHclDiskInfo& disk = controller.disks.emplace_back();
    disk.deviceName = std::move(name);
    disk.koraDisk = false;
  }
  return controller;
}

WireValue diskResult(const std::string& name, const std::string& uuid, const std::string& state) {
  return WireValue::object(
      "KoraDiskResult",
      {{"disk", WireValue::object("ScsiDisk", {{"canonicalName", WireValue::string(name)},
                                               {"uuid", WireValue::string(uuid)}})},
       {"storagePoolDiskState", WireValue::string(state)}});
}

class HclEligibleDisksTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeStub> stub = std::make_shared<FakeStub>();
  HostSystem host{ManagedObject(stub, {"HostSystem", "ha-host"})};
  HostStorageSystem storage{ManagedObject(stub, {"HostStorageSystem", "storageSystem"})};
  Profiler profiler;
  std::vector<std::string> asked;
};

TEST_F(HclEligibleDisksTest, KeepsTheEligibleDisksInTheHostsOrder) {
  stub->onInvoke = [&](const ManagedObjectRef&, std::string_view method,
                       const WireValue::Fields& args) {
    EXPECT_EQ(method, "QueryDisksForKora");
    for (const WireValue& name : args.at(0).value.asArray()) asked.push_back(name.asString());
    return WireValue::array(
        "ArrayOfKoraDiskResult",
        {diskResult("naa.3", "u3", "eligible"), diskResult("naa.1", "u1", "inUse"),
         WireValue::object("KoraDiskResult"), diskResult("naa.2", "u2", "eligible")});
  };
  test::LogCapture log;
  auto eligible = GetKora2EligibleDisks(
      {controllerWith({"naa.1", "naa.2"}), controllerWith({}), controllerWith({"naa.3"})}, storage,
      host, profiler);
  EXPECT_EQ(asked, (std::vector<std::string>{"naa.1", "naa.2", "naa.3"}));
  ASSERT_TRUE(eligible);
  EXPECT_EQ(*eligible, (std::vector<EligibleDisk>{{"naa.3", "u3"}, {"naa.2", "u2"}}));
  EXPECT_TRUE(log.contains("kora2EligibleDisks: [('naa.3', 'u3'), ('naa.2', 'u2')]")) << log.text();
  auto times = profiler.times();
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].first, "Host:'tal.HostSystem:ha-host'.QueryDisksForKora");
}

TEST_F(HclEligibleDisksTest, NullWithoutDisksOrWhenTheQueryFails) {
  EXPECT_EQ(
      GetKora2EligibleDisks({controllerWith({}), controllerWith({})}, storage, host, profiler),
      std::nullopt);
  EXPECT_EQ(stub->calls, 0);

  stub->onInvoke = [](const ManagedObjectRef&, std::string_view,
                      const WireValue::Fields&) -> WireValue {
    throw BindingError("The session is not authenticated.");
  };
  test::LogCapture log;
  EXPECT_EQ(GetKora2EligibleDisks({controllerWith({"naa.1"})}, storage, host, profiler),
            std::nullopt);
  EXPECT_TRUE(log.contains("Failed to get Kora disks info from 'tal.HostSystem:ha-host'"))
      << log.text();
  EXPECT_TRUE(log.contains("The session is not authenticated.")) << log.text();

  // An eligible disk the host names without its uuid is an answer that cannot be used.
  stub->onInvoke = [](const ManagedObjectRef&, std::string_view, const WireValue::Fields&) {
    WireValue result = diskResult("naa.1", "u1", "eligible");
    result.set("disk",
               WireValue::object("ScsiDisk", {{"canonicalName", WireValue::string("naa.1")}}));
    return WireValue::array("ArrayOfKoraDiskResult", {result});
  };
  EXPECT_EQ(GetKora2EligibleDisks({controllerWith({"naa.1"})}, storage, host, profiler),
            std::nullopt);
}

TEST_F(HclEligibleDisksTest, FilterTrimsTheControllerToItsEligibleDisks) {
  KoraHclControllerInfo controller = controllerWith({"naa.1", "naa.2", "naa.3"});
  auto [kept, trimmed] =
      FilterKora2EligibleDisk(controller, {{"naa.3", "old"}, {"naa.1", "u1"}, {"naa.3", "u3"}});
  EXPECT_TRUE(kept);
  EXPECT_EQ(trimmed, &controller);
  ASSERT_EQ(controller.disks.size(), 2u);
  EXPECT_EQ(controller.disks[0].deviceName, "naa.1");
  EXPECT_EQ(controller.disks[0].uuid, "u1");
  EXPECT_EQ(controller.disks[1].deviceName, "naa.3");
  EXPECT_EQ(controller.disks[1].uuid, "u3");

  KoraHclControllerInfo none = controllerWith({"naa.7", "naa.8"});
  auto [anyKept, result] = FilterKora2EligibleDisk(none, {{"naa.1", "u1"}});
  EXPECT_FALSE(anyKept);
  EXPECT_EQ(result, nullptr);
  ASSERT_EQ(none.disks.size(), 2u);
  EXPECT_EQ(none.disks[1].uuid, std::nullopt);
}

}  // namespace
}  // namespace kora
