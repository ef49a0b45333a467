/*
 * Turns a central server's inventory into hosts the run will check. It logs in, walks the
 * inventory over the session's connections, selects clusters and then extends the run's arguments:
 * host names, placements and chosen clusters. Names given directly take precedence, compared by
 * HostKey rather than by spelling. The result keeps the session together with copies of the chosen
 * hosts.
 */
#include "app/visits/OrvelHosts.h"

#include <fmt/format.h>

#include <set>

#include "app/visits/HostAddress.h"
#include "binding/BindingErrors.h"
#include "support/Log.h"
#include "support/ProgressLog.h"
#include "support/SecretMemory.h"

namespace kora {

namespace {

std::unique_ptr<OrvelSession> logIn(RunArguments& args) {
  const std::string& address = *args.orvel;
  // The password is wiped however the login ends.
  struct Wipe {
    std::optional<std::string>& secret;
    // Runs on return and on each throw below, as `wipe` is declared outside the try, so `args`
    // keeps the password for one login attempt.
    ~Wipe() { WipeSecret(secret); }
  } wipe{args.orvel_password};
  try {
    return std::make_unique<OrvelSession>(address, args.orvel_username,
                                          args.orvel_password.value_or(""), args.parallel);
  } catch (const SoapFault& e) {
    throw KoraError(fmt::format("Orvel {} refused the login: {}", address, e.what()));
  } catch (const TlsError& e) {
    throw KoraError(fmt::format(
        "{} (the central server's certificate is checked as a host's: the known hosts file, the "
        "trusted roots, or --noSSLVerify)",
        e.what()));
  } catch (const BindingError& e) {
    // Stands after the two more specific handlers, as handlers are tried in order and this one
    // takes the binding failures left over.
    throw KoraError(fmt::format("Cannot reach Orvel {}: {}", address, e.what()));
  }
}

}  // namespace

OrvelHosts FindOrvelHosts(RunArguments& args) {
  OrvelHosts found;
  found.session = logIn(args);
  OrvelSession& session = *found.session;
  progressLogger().info("Logged in to Orvel {}; walking its inventory...", session.address());
  try {
    found.inventory = WalkOrvelInventory(
        session.content().rootFolder.ref(),
        [&](std::size_t count,
            const std::function<void(std::size_t, const std::shared_ptr<StubAdapter>&)>& task) {
          session.forEach(count, task);
        });
  } catch (const NoClusterMatches&) {
    throw;
  } catch (const std::exception& e) {
    // Includes the walk's own object limit, whose message ends up inside this one.
    throw KoraError(
        fmt::format("The inventory of Orvel {} cannot be walked: {}", session.address(), e.what()));
  }
  for (const std::string& warning : found.inventory.warnings) logger().warn("{}", warning);
  const std::vector<const OrvelCluster*> clusters =
      SelectOrvelClusters(found.inventory, args.clusters, args.datacenters);

  std::vector<std::string> hostnames = args.hostname.value_or(std::vector<std::string>{});
  std::set<std::pair<std::string, int>> direct;
  for (const std::string& name : hostnames) direct.insert(HostKey(name));
  for (const OrvelHost& host : found.inventory.hosts) {
    // The loop covers the whole inventory, not just the chosen clusters. A host given directly
    // gets no placement from here.
    if (direct.count(HostKey(host.name))) continue;
    args.placements[host.name] = {*args.orvel, host.datacenter, host.cluster, host.maintenanceMode};
  }
  std::size_t hosts = 0;
  for (const OrvelCluster* cluster : clusters) {
    args.chosen_clusters.push_back({*args.orvel, cluster->datacenter, cluster->name, false});
    for (std::size_t index : cluster->hosts) {
      const OrvelHost& host = found.inventory.hosts[index];
      // Counted before the test for direct hosts: a cluster of 3 with 1 given directly logs 3
      // hosts while `chosen` gains 2.
      ++hosts;
      if (direct.count(HostKey(host.name))) {
        logger().warn(
            "Host {} is given directly and found in Orvel's inventory; it is checked "
            "directly",
            host.name);
        continue;
      }
      found.chosen.push_back(host);
      hostnames.push_back(host.name);
    }
  }
  progressLogger().info("Orvel {}: {} cluster{} chosen, {} host{}", session.address(),
                        clusters.size(), clusters.size() == 1 ? "" : "s", hosts,
                        hosts == 1 ? "" : "s");
  if (hosts == 0) logger().warn("The clusters chosen in Orvel {} have no host", session.address());
  // Directly given names come first, then the chosen hosts in cluster order.
  args.hostname = std::move(hostnames);
  return found;
}

}  // namespace kora
