#pragma once

#include <memory>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/visits/OrvelInventory.h"
#include "app/visits/OrvelSession.h"

namespace kora {

/// What a run found through its central server: the session the visits go through, the
/// inventory walked, and the hosts of the chosen clusters the run checks through it.
struct OrvelHosts {
  std::unique_ptr<OrvelSession> session;
  OrvelInventory inventory;
  std::vector<OrvelHost> chosen;
};

/// For --orvel, once the list is in place: logs in to the central server (with one connection
/// for each host visited at once), wipes its password, walks the inventory (its warnings
/// logged), chooses the clusters of --cluster and --datacenter and adds their hosts to
/// `args.hostname`, after the hosts given directly, and every inventory host's placement to
/// `args.placements`. A host also given directly is checked directly. Throws NoClusterMatches
/// for a pattern that matches nothing, and KoraError with the server's text when the server
/// cannot be reached, refuses the login or its inventory cannot be walked.
OrvelHosts FindOrvelHosts(RunArguments& args);

}  // namespace kora
