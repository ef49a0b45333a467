#pragma once

#include <map>
#include <string>

namespace kora {

/// Where a host sits: in a central server's (Orvel's) inventory, or as a hosts-file line places
/// it. The names are empty when not known.
struct HostPlacement {
  /// The central server the host was found through, as given with --orvel; empty for a host
  /// checked directly.
  std::string orvel;
  std::string datacenter;
  /// The cluster (compute resource); a stand-alone host in a central server is its own.
  std::string cluster;
  /// The central server holds the host in maintenance mode.
  bool maintenanceMode = false;
  bool operator==(const HostPlacement&) const = default;
};

/// Each host's placement by host name, as the run names the host.
using HostPlacements = std::map<std::string, HostPlacement>;

}  // namespace kora
