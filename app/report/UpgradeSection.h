#pragma once

#include <string>
#include <vector>

#include "app/verdicts/HostResult.h"

namespace kora {

/// The "Upgrade to <release>" section of a host's tab: the verdicts at the target and the plan
/// of every controller as a table. Every value from the host or the list is escaped, and only
/// http(s) links are made.
std::string RenderUpgradeSection(const TargetResult& target);

/// The overview's head cell of the target column, with the hosts counted by verdict; empty when
/// no host was checked at a target release.
std::string RenderTargetHeading(const std::vector<std::string>& hostnames,
                                const HostResults& results);

/// The panel that opens a report of hosts checked at a target release: every driver bundle, tool
/// and firmware file the plans need, each once, with the hosts and controllers that need it;
/// empty when no host was checked at a target release.
std::string RenderShoppingList(const std::vector<std::string>& hostnames,
                               const HostResults& results);

/// The overview's cell of the target column for one host (empty for a host without a target
/// check).
std::string RenderTargetCell(const HostResult* result);

}  // namespace kora
