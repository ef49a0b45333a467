// Everything the inventory reads of a host, through the binding, from a simulated host.

#include <gtest/gtest.h>

#include <set>

#include "binding/BindingErrors.h"
#include "binding/DynamicTypeImporter.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "binding/TovraCliCommand.h"
#include "fakes/SimHosts.h"

namespace kora {
namespace {

using test::TestHost;

// A simulated host and a logged-in connection to it.
struct Connected {
  // Connects, logs in and goes down to the first host of the first datacenter. The caller must
  // already trust the test certificate, or the connection fails. Each at(0) throws if its level is
  // empty, so a fixture without a host ends the test at once.
  explicit Connected(sim::HostFixture fixture) : host(std::move(fixture)) {
    stub = std::make_shared<SoapStubAdapter>("127.0.0.1", host.port(), "tal.version.version15");
    ServiceInstance si("ServiceInstance", stub);
    content.emplace(si.RetrieveServiceContent());
    content->sessionManager.Login("root", "demo");
    Datacenter datacenter(content->rootFolder.childEntity().at(0));
    ComputeResource computeResource(datacenter.hostFolder().childEntity().at(0));
    hostSystem.emplace(computeResource.host().at(0));
  }

  // Imports the type descriptions from the host and then builds the command. The order matters: a
  // command whose namespace has not been imported throws TypeLookupError.
  TovraCliCommand imported(const std::string& ns) {
    DynamicTypeImporter(stub, *hostSystem).ImportTypes("tal.TovraCLI." + ns);
    return TovraCliCommand(ns, stub);
  }

  TestHost host;
  std::shared_ptr<SoapStubAdapter> stub;
  // Optional because they can only be made in the constructor's body, once the connection stands.
  std::optional<ServiceContent> content;
  std::optional<HostSystem> hostSystem;
};

class HostApiTest : public ::testing::Test {
 protected:
  explicit HostApiTest(const char* fixture = "nvme-80")
      : connected_(test::hostFixture(fixture)),
        stub_(connected_.stub),
        content_(connected_.content),
        hostSystem_(connected_.hostSystem) {}

  TovraCliCommand imported(const std::string& ns) { return connected_.imported(ns); }

  // Members are built in the order of their declaration. Trust has to be in place before
  // connected_ opens its connection, and connected_ has to exist before the references below bind
  // to its members.
  test::TrustTestCertificate trust_;
  Connected connected_;
  std::shared_ptr<SoapStubAdapter>& stub_;
  std::optional<ServiceContent>& content_;
  std::optional<HostSystem>& hostSystem_;
};

TEST_F(HostApiTest, HostPropertiesAndMethods) {
  EXPECT_EQ(hostSystem_->systemInfo().vendor, "Ostrel");
  // 512 GiB, a value that does not fit into 32 bits.
  EXPECT_EQ(hostSystem_->memorySize(), 549755813888);
  auto modules = hostSystem_->kernelModuleSystem().QueryModules();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].field("name").asString(), "hnnvme");

  // A disk name the host does not know is left out of the answer without a fault: two names are
  // asked for, one disk comes back.
  auto disks = hostSystem_->storageSystem().QueryDisksForKora(
      {"missing", "t10.NVMe____Dell_Ent_NVMe_P5600_MU_U.2_1.6TB________0001A1B2C3D4E5F7"});
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].path("disk.uuid").asString(), "52b0c1d2-0000-4000-8000-000000000012");
  EXPECT_EQ(disks[0].field("storagePoolDiskState").asString(), "eligible");
  EXPECT_TRUE(content_->setting.QueryOptions("OrvelNode.ManagedIP").empty());
}

TEST_F(HostApiTest, CliCommandsReturnRecordsOfTheImportedTypes) {
  EXPECT_THROW(TovraCliCommand("network.nic", stub_), TypeLookupError);  // not imported yet

  auto devices = imported("storage.core.device").List({{"skipslowfields", true}});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->get("Size").asInt(), 1526185);
  EXPECT_TRUE(devices[0]->get("DevfsPath").isNull());  // a column the host left empty
  // Taken from the type's description, not from the values, so a column the host left empty, such
  // as DevfsPath, still counts among the eleven.
  std::vector<std::string> columns;
  for (const auto& property : devices[0]->dataType().properties()) columns.push_back(property.name);
  EXPECT_EQ(columns.front(), "Device");
  EXPECT_EQ(columns.size(), 11u);

  Value version = imported("system.version").Get();
  EXPECT_EQ(version.asRecord().get("Product").asString(), "Harnel Tovra");

  // The PCI listing of storage classes leaves the network adapter out.
  auto pci = imported("hardware.pci").List({{"class", "0x100"}, {"mask", "0xff"}});
  EXPECT_EQ(pci.size(), 3u);

  TovraCliCommand nvme = imported("nvme.device");
  Value controller = nvme.Get({{"adapter", "hnhba3"}});
  EXPECT_TRUE(controller.asRecord().get("FirmwareRevision").isNull());
  // Two kinds of mistake are told apart. An adapter the host does not have gives a fault with the
  // fault's type and text; an argument that the method does not take gives an error naming the
  // type, the method and the argument.
  try {
    nvme.Get({{"adapter", "hnhba9"}});
    FAIL() << "unknown adapter accepted";
  } catch (const SoapFault& e) {
    EXPECT_STREQ(e.what(), "No adapter named hnhba9 on this host");
    EXPECT_EQ(e.faultType(), "TovraCLICLIFault");
  }
  try {
    nvme.Get({{"device", "x"}});
    FAIL();
  } catch (const KoraError& e) {
    EXPECT_STREQ(e.what(), "tal.TovraCLI.nvme.device Get has no argument device");
  }

  Value zibs = imported("software.zib").Get({{"rebootingimage", false}, {"zibname", "nvme-pcie"}});
  EXPECT_EQ(zibs.asArray().at(0).asRecord().get("Version").asString(),
            "1.2.4.11-1hnw.800.1.0.20513097");
  // A command with nothing to list gives an empty result, not an error.
  EXPECT_TRUE(imported("kora.storage").List().empty());
  // A type that is no command can be imported by its full name as well; the check is that this
  // does not throw, while the unknown name after it does.
  DynamicTypeImporter(stub_, *hostSystem_).ImportTypes("tal.TovraCLI.CLIFault");
  try {
    DynamicTypeImporter(stub_, *hostSystem_).ImportTypes("tal.TovraCLI.no.such");
    FAIL();
  } catch (const SoapFault& e) {
    EXPECT_STREQ(e.what(), "The host knows no type tal.TovraCLI.no.such");
  }
}

TEST_F(HostApiTest, WrongHandlerIdIsRefused) {
  // Imported first so that the command below can be built, and the refusal comes from the call,
  // not from a missing type.
  imported("network.nic");
  TovraCliCommand wrong("network.nic", "ha-cli-handler-network", stub_);
  EXPECT_THROW(wrong.List(), SoapFault);
  // The same command without the explicit handler id works, which shows that the id was the cause.
  EXPECT_EQ(TovraCliCommand("network.nic", stub_).List().at(0)->get("Speed").asInt(), 25000);
}

TEST(HostApiTypes, EachHostsRecordsAreReadWithItsOwnDescription) {
  test::TrustTestCertificate trust;
  // Two releases of one host CLI: each lacks path columns the other has.
  auto withoutColumns = [](std::set<std::string> lacks) {
    auto fixture = test::hostFixture("legacy-65");
    fixture.cliLacks["storage.core.path"] = std::move(lacks);
    return fixture;
  };
  // Both hosts stay connected at once and describe the same type name differently, so the two
  // descriptions have to live side by side.
  Connected older(withoutColumns({"Model", "IsSSD"}));
  Connected newer(withoutColumns({"State", "Transport"}));
  // Lists the columns that have a value. A missing column and an empty one look the same to this
  // check.
  auto columns = [](const AnyRecord& record) {
    std::vector<std::string> names;
    for (const auto& property : record->dataType().properties()) {
      if (!record->get(property.name).isNull()) names.push_back(property.name);
    }
    return names;
  };
  const std::vector<std::string> olderColumns = {"RuntimeName", "Device", "Adapter", "Channel",
                                                 "Target",      "LUN",    "State",   "Transport"};
  const std::vector<std::string> newerColumns = {"RuntimeName", "Device", "Adapter", "Channel",
                                                 "Target",      "LUN",    "Model",   "IsSSD"};
  // If one description served both hosts, the order of the imports could decide whose columns are
  // read, so each host goes first once.
  for (bool olderFirst : {true, false}) {
    SCOPED_TRACE(olderFirst ? "older host first" : "newer host first");
    Connected& first = olderFirst ? older : newer;
    Connected& second = olderFirst ? newer : older;
    auto firstPaths = first.imported("storage.core.path").List();
    // The first host's records are still held and are examined only after this second import,
    // which must not change how they read.
    auto secondPaths = second.imported("storage.core.path").List();
    ASSERT_FALSE(firstPaths.empty());
    ASSERT_FALSE(secondPaths.empty());
    const auto& olderPath = olderFirst ? firstPaths[0] : secondPaths[0];
    const auto& newerPath = olderFirst ? secondPaths[0] : firstPaths[0];
    EXPECT_EQ(columns(olderPath), olderColumns);
    EXPECT_EQ(columns(newerPath), newerColumns);
    // Checks values too: each of these columns exists on one of the hosts and is missing on the
    // other.
    EXPECT_EQ(newerPath->get("Model").asString(), "HUC101818CS4200");
    EXPECT_EQ(olderPath->get("Transport").asString(), "sas");
  }
}

}  // namespace
}  // namespace kora
