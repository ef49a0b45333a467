/*
 * Groups the run's hosts into clusters and makes each cluster's result from the results of its
 * hosts. JudgeClusters sorts the hostnames by cluster key and calls JudgeCluster for each group.
 * That one first fills the counts and the record's host results, then lets judgeVerdict read the
 * counts, judgeTarget find the worst verdict at the target release and findDrift compare releases,
 * drivers and firmware. The three helpers write into the same ClusterResult, and the list's
 * release coverage is asked last, from the filled record.
 */
#include "app/verdicts/ClusterJudge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/verdicts/ControllerIdentity.h"
#include "app/verdicts/TargetRelease.h"
#include "hcl/KoraHclUtil.h"
#include "hcl/UpgradePlan.h"

namespace kora {

namespace {

// The list's age past which the service rates it "yellow", and "red".
constexpr std::chrono::hours kAgeYellow{24 * 90};
constexpr std::chrono::hours kAgeRed{24 * 180};

// The plural follows the total, not the count: 1 of 8 gives "1 of 8 hosts failed", 1 of 1 gives "1
// of 1 host failed".
std::string ofHosts(int count, std::size_t hosts, std::string_view what) {
  return fmt::format("{} of {} host{} {}", count, hosts, hosts == 1 ? "" : "s", what);
}

// How bad a verdict at the target is: the cluster's is its worst host's.
int badness(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return 0;
    case TargetVerdict::changesNeeded:
      return 1;
    case TargetVerdict::notCertified:
      break;
  }
  return 2;
}

// Adds `host` to the variant of `value`, in the order the values are first seen.
DriftVariant& variantOf(std::vector<DriftVariant>& variants, const std::string& value) {
  // Finds the variant or appends an empty one; the caller pushes the host. The reference points
  // into the vector, so it holds only until the next variant is appended.
  auto found = std::find_if(variants.begin(), variants.end(),
                            [&](const DriftVariant& v) { return v.value == value; });
  if (found != variants.end()) return *found;
  variants.push_back({value, {}, {}, {}, {}});
  return variants.back();
}

// A controller that reports no firmware ("N/A" or none) is no firmware version of its own: where
// hosts run its driver with a known firmware, it is not told as drifting from them.
void dropUnknownFirmware(std::vector<DriftVariant>& variants) {
  auto unknown = [](const DriftVariant& v) { return v.firmware.empty() || v.firmware == "N/A"; };
  std::set<std::pair<std::string, std::string>> withFirmware;
  // The known firmware is collected in full before anything is erased, because an unknown variant
  // may stand before the known one. With "hnsas 9.0" on firmware 24.1 and on "N/A", the "N/A"
  // variant goes and one is left, which is no drift.
  for (const DriftVariant& v : variants)
    if (!unknown(v)) withFirmware.emplace(v.driverName, v.driverVersion);
  std::erase_if(variants, [&](const DriftVariant& v) {
    return unknown(v) && withFirmware.contains({v.driverName, v.driverVersion});
  });
}

// The releases and the controllers' drivers and firmware of the checked hosts, kept where they
// differ between hosts.
void findDrift(ClusterResult& cluster, const HostResults& results) {
  // The map finds a controller by its PCI ids but sorts by them; `controllerOrder` keeps the order
  // in which the hosts first report them.
  std::map<std::string, ControllerDrift> controllers;
  std::vector<std::string> controllerOrder;
  for (const std::string& name : cluster.hosts) {
    const HostResult* result = ResultOf(results, name);
    if (!result || !result->verdicts) continue;
    variantOf(cluster.releases, result->verdicts->release).hosts.push_back(name);
    if (!result->record) continue;
    // A host with two controllers of one kind on the same driver and firmware is named once.
    std::set<std::pair<std::string, std::string>> seen;
    for (const KoraHclControllerInfo& controller : result->record->controllers) {
      const std::string ids = PciIdsText(controller);
      // Without a full set of PCI ids a controller cannot be matched with those of other hosts, so
      // it takes no part in the drift.
      if (ids.empty()) continue;
      const std::string driverName = controller.driverName.value_or("");
      const std::string driverVersion = controller.driverVersion.value_or("");
      const std::string firmware = controller.fwVersion.value_or("");
      const std::string value = DriverFirmwareText(driverName, driverVersion, firmware);
      if (!seen.emplace(ids, value).second) continue;
      auto [at, added] = controllers.try_emplace(ids);
      if (added) {
        at->second.pciIds = ids;
        at->second.name = controller.deviceDisplayName.value_or(controller.deviceName);
        controllerOrder.push_back(ids);
      }
      DriftVariant& variant = variantOf(at->second.variants, value);
      // No hosts yet means variantOf has just made this variant, so its parts are filled in once;
      // later hosts with the same text share them.
      if (variant.hosts.empty()) {
        variant.driverName = driverName;
        variant.driverVersion = driverVersion;
        variant.firmware = firmware;
      }
      variant.hosts.push_back(name);
    }
  }
  std::vector<std::string> releaseNames;
  for (const DriftVariant& release : cluster.releases) releaseNames.push_back(release.value);
  std::vector<DriftVariant> ordered;
  // Each name came from `cluster.releases`, so variantOf finds the existing entry, hosts included,
  // and a copy goes into `ordered`. The list is replaced only after the loop, as the loop still
  // reads it.
  for (const std::string& release : ReleasesNewestFirst(releaseNames))
    ordered.push_back(variantOf(cluster.releases, release));
  cluster.releases = std::move(ordered);
  for (const std::string& ids : controllerOrder) {
    ControllerDrift& drift = controllers[ids];
    // Unknown firmware has to go before the variants are counted, or a host that reports none
    // would make a drift by itself.
    dropUnknownFirmware(drift.variants);
    if (drift.variants.size() > 1) cluster.controllers.push_back(drift);
  }
}

// The verdict at the target: the worst host's, open while hosts not checked there could make it
// worse than the worst known.
void judgeTarget(ClusterResult& cluster, const HostResults& results) {
  std::optional<TargetVerdict> worst;
  std::vector<std::string> releases;
  int notChecked = 0;
  for (const std::string& name : cluster.hosts) {
    const HostResult* result = ResultOf(results, name);
    if (!result || !result->verdicts || !result->target) {
      ++notChecked;
      continue;
    }
    releases.push_back(result->target->release);
    if (!worst || badness(result->target->verdict) > badness(*worst))
      worst = result->target->verdict;
  }
  // With no host checked at the target, the target fields keep their defaults, `targetNotChecked`
  // included.
  if (!worst) return;
  cluster.targetRelease = fmt::format("{}", fmt::join(ReleasesNewestFirst(releases), ", "));
  cluster.targetNotChecked = notChecked;
  // Nothing ranks worse than notCertified, so it stands even with hosts open. Two ready hosts and
  // one not checked leave the target empty; one notCertified and one not checked give
  // notCertified.
  if (notChecked == 0 || *worst == TargetVerdict::notCertified) cluster.target = worst;
}

// Reads only the counts, which must be filled before. `possible` asks whether the hosts checked so
// far still allow the wanted kind, while the qualified flags also ask that every host is checked.
void judgeVerdict(ClusterResult& cluster, QualifyFor qualifyFor) {
  const std::size_t hosts = cluster.hosts.size();
  // The test for hosts keeps an empty cluster, where 0 equals 0, from counting as fully checked.
  const bool allChecked = hosts > 0 && cluster.counts.checked == static_cast<int>(hosts);
  // Whether every host checked so far qualifies for the kind.
  const bool everyLor = cluster.counts.lor == cluster.counts.checked;
  const bool everyPex = cluster.counts.pex == cluster.counts.checked;
  cluster.lorQualified = allChecked && everyLor;
  cluster.pexQualified = allChecked && everyPex;
  bool possible = false;
  switch (qualifyFor) {
    case QualifyFor::lor:
      possible = everyLor;
      if (!everyLor)
        cluster.whyNot.push_back(ofHosts(cluster.counts.checked - cluster.counts.lor, hosts,
                                         "not qualified for Kora LOR"));
      break;
    case QualifyFor::pex:
      possible = everyPex;
      if (!everyPex)
        cluster.whyNot.push_back(ofHosts(cluster.counts.checked - cluster.counts.pex, hosts,
                                         "not qualified for Kora PEX"));
      break;
    case QualifyFor::any:
      // All hosts must share one kind. Two hosts for LOR only and two for PEX only make neither,
      // and the reasons say "2 of 4 hosts" for each kind.
      possible = everyLor || everyPex;
      if (!possible) {
        cluster.whyNot.push_back(ofHosts(cluster.counts.checked - cluster.counts.lor, hosts,
                                         "not qualified for Kora LOR"));
        cluster.whyNot.push_back(ofHosts(cluster.counts.checked - cluster.counts.pex, hosts,
                                         "not qualified for Kora PEX"));
      }
      break;
  }
  if (cluster.counts.failed)
    cluster.whyNot.push_back(ofHosts(cluster.counts.failed, hosts, "failed"));
  if (cluster.counts.notChecked)
    cluster.whyNot.push_back(ofHosts(cluster.counts.notChecked, hosts, "not checked"));
  // The order of the cases decides. An empty cluster would otherwise pass as qualified, and a
  // checked host that rules the cluster out outweighs hosts that failed or are still open.
  if (hosts == 0) {
    cluster.outcome = HostOutcome::notChecked;
    cluster.verdictText = "no hosts";
  } else if (!possible) {
    cluster.outcome = HostOutcome::notQualified;
    cluster.verdictText = "not qualified";
  } else if (cluster.counts.failed || cluster.counts.notChecked) {
    // A failed host outweighs one not checked. Since the wanted kind is still possible here,
    // `whyNot` holds only the lines on failed and unchecked hosts, and they make the text.
    cluster.outcome = cluster.counts.failed ? HostOutcome::failed : HostOutcome::notChecked;
    cluster.verdictText = fmt::format("{}", fmt::join(cluster.whyNot, ", "));
  } else {
    cluster.outcome = HostOutcome::qualified;
    if (cluster.lorQualified && cluster.pexQualified)
      cluster.verdictText = "qualified for Kora LOR and Kora PEX";
    else if (cluster.pexQualified)
      cluster.verdictText = "qualified for Kora PEX, not for Kora LOR";
    else
      cluster.verdictText = cluster.counts.anyPexCapable
                                ? "qualified for Kora LOR, not for Kora PEX"
                                : "qualified for Kora LOR";
  }
}

}  // namespace

std::string ListAgeHealth(HclTime published, HclTime now) {
  const auto age = now - published;
  // Red is tested first, as an age past 180 days is past 90 too. Both limits are exclusive:
  // exactly 90 days is still "green", exactly 180 still "yellow".
  if (age > kAgeRed) return "red";
  if (age > kAgeYellow) return "yellow";
  return "green";
}

ClusterResult JudgeCluster(ClusterKey key, const std::vector<std::string>& hostnames,
                           const HostResults& results, QualifyFor qualifyFor,
                           const ClusterListState& list) {
  ClusterResult cluster;
  cluster.key = std::move(key);
  cluster.hosts = hostnames;
  cluster.record.hclDbLastUpdate = list.published;
  cluster.record.hclDbAgeHealth = ListAgeHealth(list.published, list.now);
  cluster.counts = CountHosts(hostnames, results);
  for (const std::string& name : hostnames) {
    const HostResult* result = ResultOf(results, name);
    // Maintenance is counted from the placement, whether or not the host was checked; only checked
    // hosts with a record go into the cluster's record.
    if (result && result->placement && result->placement->maintenanceMode) ++cluster.maintenance;
    if (result && result->checked() && result->record)
      cluster.record.hostResults.push_back(*result->record);
  }
  judgeVerdict(cluster, qualifyFor);
  judgeTarget(cluster, results);
  findDrift(cluster, results);
  // The coverage is worked out from the host results gathered above. Without an installed list the
  // field stays absent, which differs from an empty list of uncovered releases.
  if (list.installed)
    cluster.releasesNotCovered = KoraHclUtil::getTovraSupportedHealth(cluster.record).second;
  return cluster;
}

std::vector<ClusterResult> JudgeClusters(const std::vector<std::string>& hostnames,
                                         const HostResults& results, QualifyFor qualifyFor,
                                         const ClusterListState& list,
                                         const std::vector<HostPlacement>& alsoEmpty) {
  std::map<ClusterKey, std::vector<std::string>> members;
  // Gives these clusters an entry without hosts. If a host turns out to be placed in one, it joins
  // that same entry; otherwise the cluster is judged as "no hosts".
  for (const HostPlacement& placed : alsoEmpty)
    members.try_emplace({placed.orvel, placed.datacenter, placed.cluster});
  std::set<std::string> seen;
  for (const std::string& name : hostnames) {
    const HostResult* result = ResultOf(results, name);
    if (!result || !seen.insert(name).second) continue;
    // Hosts placed in no cluster have no key and are left out; the others keep their run order
    // within the cluster.
    if (auto key = ClusterKeyOf(*result)) members[*key].push_back(name);
  }
  std::vector<ClusterResult> clusters;
  // The map yields the clusters sorted by central server, then datacenter, then name, as
  // ClusterKey declares its members.
  for (auto& [key, names] : members)
    clusters.push_back(JudgeCluster(key, names, results, qualifyFor, list));
  return clusters;
}

}  // namespace kora
