// The simulated central server: how a call names its host, the session it takes, the states and
// fault switches of its hosts, and the inventory errors it names.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "binding/BindingErrors.h"
#include "binding/CentralHostStub.h"
#include "binding/HostSystem.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "binding/TovraCliCommand.h"
#include "sim/InProcessTransport.h"
#include "sim/OrvelInventory.h"

namespace kora {
namespace {

// Fixture paths in an inventory are relative to this directory: ../hosts/accept-80u1.json leads to
// fixtures/hosts.
const std::string kFixtures = KORA_SOURCE_DIR "/fixtures/orvel";

// Wraps host entries in an inventory with one datacenter and one cluster, so an error in the first
// entry is named datacenters[0].hostFolder[0].hosts[0]. The inventory also carries a server-wide
// fault for reads of the property runtime, which a test has to expect when it reads that property.
std::string inventoryWith(const std::string& hosts) {
  return R"({"login": {"password": "p"}, "faults": [{"on": "RetrieveProperty:runtime",
      "kind": "soapFault", "message": "server-wide"}], "datacenters": [{"name": "D",
      "hostFolder": [{"cluster": "C", "hosts": [)" +
         hosts + "]}]}]}";
}

// Gives the SOAP fault of the call as its type and message, or "no fault" when the call returns.
// An exception of another type passes through and fails the test.
std::string faultOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SoapFault& e) {
    return e.faultType() + ": " + e.what();
  }
  return "no fault";
}

TEST(OrvelSimTest, AnswersForTheHostTheCallNames) {
  sim::ManagementApi api(sim::parseOrvelInventory(
      inventoryWith(R"({"host": "a", "fixture": "../hosts/accept-80u1.json"},
          {"host": "b", "fixture": "../hosts/accept-70u3.json", "connectionState": "disconnected"},
          {"host": "c", "fixture": "../hosts/accept-70u3.json",
           "faults": [{"on": "QueryModules", "kind": "soapFault", "message": "only c"}]})"),
      kFixtures));
  // The transport hands each call to api within this process, so no port or certificate is needed.
  // As api is declared first, it is destroyed after the stub.
  auto stub = std::make_shared<SoapStubAdapter>(std::make_unique<sim::InProcessTransport>(api),
                                                "tal.version.version15");
  ServiceInstance si("ServiceInstance", stub);
  // This call is answered without a login, and it has to be: its content holds the session manager
  // through which the login goes.
  ServiceContent content = si.RetrieveServiceContent();
  EXPECT_EQ(content.about.apiType, "Orvel");
  // The ids follow the order of the inventory: a is host-4, b is host-5 and c is host-6. An entry
  // added before them may shift these literals.
  HostSystem a(ManagedObject(std::make_shared<CentralHostStub>(stub, "host-4", "a"),
                             {"HostSystem", "host-4"}));
  // Nothing of a host without the central server's session.
  EXPECT_EQ(faultOf([&] { a.memorySize(); }),
            "NotAuthenticated: The session is not authenticated.");
  EXPECT_EQ(faultOf([&] { content.sessionManager.Login("administrator", "wrong"); }),
            "InvalidLogin: Cannot complete login due to an incorrect user name or password.");
  // The inventory sets only a password, and administrator is accepted as the user name.
  content.sessionManager.Login("administrator", "p");

  // Each host from its own fixture, its objects named after it.
  EXPECT_EQ(a.property("summary.config.product.version").asString(), "8.0.1");
  EXPECT_EQ(a.kernelModuleSystem().id(), "kernelModuleSystem-host-4");
  EXPECT_EQ(a.RetrieveDynamicTypeManager().id(), "ha-dynamic-type-manager-host-4");
  HostSystem c(ManagedObject(std::make_shared<CentralHostStub>(stub, "host-6", "c"),
                             {"HostSystem", "host-6"}));
  EXPECT_EQ(c.property("summary.config.product.version").asString(), "7.0.3");
  EXPECT_FALSE(a.kernelModuleSystem().QueryModules().empty());
  // The same call has just succeeded on a, so a fault listed in one host's entry does not reach
  // the others.
  EXPECT_EQ(faultOf([&] { c.kernelModuleSystem().QueryModules(); }), "SystemError: only c");
  // The server's own switches come first.
  EXPECT_EQ(faultOf([&] { a.property("runtime"); }), "SystemError: server-wide");

  // A disconnected host keeps its name and summary; nothing else is answered for it.
  HostSystem b(ManagedObject(std::make_shared<CentralHostStub>(stub, "host-5", "b"),
                             {"HostSystem", "host-5"}));
  EXPECT_EQ(b.property("summary.runtime.connectionState").asString(), "disconnected");
  EXPECT_EQ(faultOf([&] { b.kernelModuleSystem(); }),
            "HostNotConnected: The host b is disconnected");
}

TEST(OrvelSimTest, InventoryErrorsNameTheMember) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"login": {"password": "p"}})", "Inventory member inventory.datacenters: missing"},
      {inventoryWith(R"({"host": "a"})"),
       "Inventory member datacenters[0].hostFolder[0].hosts[0].fixture: missing"},
      {inventoryWith(
           R"({"host": "a", "fixture": "../hosts/accept-80u1.json", "connectionState": "gone"})"),
       "Inventory member datacenters[0].hostFolder[0].hosts[0].connectionState: expected "
       "connected, "
       "disconnected or notResponding"},
      {inventoryWith(R"({"link": "nowhere"})"), "Inventory link nowhere: no entry has that label"},
  };
  for (const auto& [text, message] : rows) {
    try {
      // The row with the state "gone" names a fixture that the test above also uses, so the state
      // is its only fault.
      sim::parseOrvelInventory(text, kFixtures);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const sim::FixtureError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace kora
