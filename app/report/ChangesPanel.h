#pragma once

#include <string>
#include <vector>

#include "app/results/ResultsComparison.h"

namespace kora {

/// The panel at the top of the overview: "Changes since <time>" with each changed host (linked to
/// its tab, `hostnames` being the tabs' order) and its changes, and the hosts of the previous run
/// this one did not check; or "No changes since <time>". Every value is escaped.
std::string RenderChangesPanel(const ResultsComparison& comparison,
                               const std::vector<std::string>& hostnames);

}  // namespace kora
