#pragma once

#include <string>
#include <vector>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/HostResult.h"

namespace kora {

/// The report's section "Clusters" (id "clusters"), above the overview: per cluster, by
/// datacenter and name, a rollup row (hosts, checked, qualified for Kora LOR and PEX, not
/// qualified, failed or not checked, the verdict at the target release when there is one, and
/// the cluster's verdict), a row per host linking to its tab, then what drifts between its hosts
/// and the releases the list does not cover. Empty when there are no clusters. Every name is
/// escaped.
std::string RenderClusterSection(const std::vector<ClusterResult>& clusters,
                                 const std::vector<std::string>& hostnames,
                                 const HostResults& results);

}  // namespace kora
