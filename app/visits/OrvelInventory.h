#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding/StubAdapter.h"
#include "support/Errors.h"

namespace kora {

/// A host of a central server's inventory, as the walk found it.
struct OrvelHost {
  /// The HostSystem's id on the server.
  std::string id;
  /// The inventory's name for it, as the run names the host (its id when that name cannot be a
  /// host's).
  std::string name;
  std::string datacenter;
  /// Its cluster, or for a stand-alone host the compute resource it is.
  std::string cluster;
  /// "connected", "disconnected", "notResponding" (or what else the server says).
  std::string connectionState;
  bool maintenanceMode = false;
  /// The release it runs (`summary.config.product.version`), for the visiting order.
  std::string version;
  bool connected() const { return connectionState == "connected"; }
};

/// A cluster (or a stand-alone host's compute resource) and its hosts.
struct OrvelCluster {
  std::string datacenter;
  std::string name;
  bool standalone = false;
  /// Indexes into OrvelInventory::hosts.
  std::vector<std::size_t> hosts;
};

/// What the walk of a central server's inventory found, in the inventory's order (level by
/// level), and what it warned about.
struct OrvelInventory {
  std::vector<OrvelCluster> clusters;
  std::vector<OrvelHost> hosts;
  std::vector<std::string> warnings;
};

/// Runs `task(i, connection)` for every i below `count`, as many at once as it can, and throws the
/// first failure once all have ended.
using InventoryReads = std::function<void(
    std::size_t count,
    const std::function<void(std::size_t, const std::shared_ptr<StubAdapter>&)>& task)>;

/// The walk stops with an error beyond this many objects rather than reading without end.
inline constexpr std::size_t kMaxInventoryObjects = 25000;

/// Walks the inventory from the root folder down: datacenters (also in folders), their host
/// folders, nested folders, clusters and stand-alone hosts, and each host's summary. A folder
/// reached twice (a loop), a host listed in two clusters, an object that vanishes while it is
/// read, an object where none belongs and a name that cannot be used are warned about and left
/// out or mended; the rest is walked. Throws KoraError past kMaxInventoryObjects, and the
/// binding's failures other than a fault about one object.
OrvelInventory WalkOrvelInventory(const ManagedObjectRef& rootFolder, const InventoryReads& reads);

/// A --cluster or --datacenter pattern that matches nothing.
class NoClusterMatches : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The clusters chosen by shell patterns (fnmatch): `clusterPatterns` on a cluster's name or
/// "datacenter/cluster", `datacenterPatterns` on its datacenter's name; every cluster passes an
/// empty list. Throws NoClusterMatches, naming the clusters the inventory has (the first 20 and
/// how many), for a pattern that matches none, or when none passes both kinds; an inventory
/// without clusters and no pattern give none.
std::vector<const OrvelCluster*> SelectOrvelClusters(
    const OrvelInventory& inventory, const std::vector<std::string>& clusterPatterns,
    const std::vector<std::string>& datacenterPatterns);

}  // namespace kora
