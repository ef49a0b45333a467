#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/WireValue.h"
#include "sim/HostFixture.h"

namespace kora::sim {

/// One host of a central server's inventory, served from an ordinary host fixture.
struct InventoryHost {
  /// The HostSystem's id on the central server ("host-12").
  std::string id;
  std::string name;
  /// "connected", "disconnected" or "notResponding".
  std::string connectionState = "connected";
  bool maintenanceMode = false;
  /// Every call to this host waits this long on top of the server's own latency.
  std::chrono::milliseconds latency{0};
  /// Checked before the fixture's own.
  std::vector<FaultRule> faults;
  /// Listed by its compute resource, but every call on it fails as for an object removed.
  bool vanishes = false;
  std::shared_ptr<const HostFixture> fixture;
};

/// A folder, datacenter or compute resource of the inventory: its type, id and properties (the
/// references among them already resolved).
struct InventoryObject {
  std::string type;
  std::string id;
  WireValue::Fields properties;
  bool vanishes = false;
};

/// Everything one simulated central server serves.
struct OrvelInventory {
  WireValue about;
  std::string userName;
  std::string password;
  bool rejectLogin = false;
  /// The whole server's fault switches, checked before any host's.
  std::vector<FaultRule> faults;
  /// The root folder comes first.
  std::vector<InventoryObject> objects;
  std::vector<InventoryHost> hosts;
};

/// Gives the host fixture an inventory's host entry names.
using FixtureSource = std::function<std::shared_ptr<const HostFixture>(const std::string& name)>;

/// Reads an inventory from JSON text; host fixtures are read relative to `baseDirectory`, each
/// file once. Throws FixtureError naming the member at fault.
OrvelInventory parseOrvelInventory(std::string_view json, const std::string& baseDirectory);
/// The same with the host fixtures from `fixtures`.
OrvelInventory parseOrvelInventory(std::string_view json, const FixtureSource& fixtures);

/// Reads an inventory file. Throws FixtureError when it or a host fixture cannot be used.
OrvelInventory loadOrvelInventory(const std::string& path);

}  // namespace kora::sim
