#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Console.h"

namespace kora {

/// Asks every host for its version without logging in and returns the names in visiting order:
/// newest version first by plain character order, equal versions in the order given.
std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames);

/// Connects, logs in, collects, checks and renders one host. A failure is logged, paused on and
/// rendered as the host's error fragment; it never propagates.
std::string ProcessHost(const std::string& hostname, const RunArguments& args, Console& console);

/// Closes every management connection the process still holds.
void CloseAllConnections();

}  // namespace kora
