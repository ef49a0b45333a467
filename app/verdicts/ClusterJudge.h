#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/HostResult.h"
#include "app/verdicts/QualifyFor.h"
#include "hcl/HclDocument.h"

namespace kora {

/// The list the clusters are judged with: when it was published, and whether it is installed
/// (its release coverage can be asked); results read back from files have no list at hand.
struct ClusterListState {
  HclTime published;
  HclTime now;
  bool installed = false;
};

/// The list's age health as the service rates it: "green", "yellow" past 90 days, "red" past
/// 180.
std::string ListAgeHealth(HclTime published, HclTime now);

/// One cluster's result from its hosts' results (`hostnames` each once, in run order). A
/// cluster without hosts is not checked ("no hosts"). Throws HclFormatError when the installed
/// list's coverage cannot be read.
ClusterResult JudgeCluster(ClusterKey key, const std::vector<std::string>& hostnames,
                           const HostResults& results, QualifyFor qualifyFor,
                           const ClusterListState& list);

/// The clusters of the run's placed hosts, by key (central server, datacenter, name), each host
/// once, and the clusters of `alsoEmpty` that no host is placed in; none when no host has a
/// cluster and `alsoEmpty` is empty.
std::vector<ClusterResult> JudgeClusters(const std::vector<std::string>& hostnames,
                                         const HostResults& results, QualifyFor qualifyFor,
                                         const ClusterListState& list,
                                         const std::vector<HostPlacement>& alsoEmpty = {});

}  // namespace kora
