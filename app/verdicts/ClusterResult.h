#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/HostResult.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// A cluster as the run tells clusters apart: by central server (empty for hosts a hosts file
/// places), datacenter and name.
struct ClusterKey {
  std::string orvel;
  std::string datacenter;
  std::string cluster;
  auto operator<=>(const ClusterKey&) const = default;
  bool operator==(const ClusterKey&) const = default;
};

/// The key of a host's placement; nullopt for a host placed in no cluster.
std::optional<ClusterKey> ClusterKeyOf(const HostResult& result);

/// The hosts of a cluster that share one value (a release, a driver and firmware), in run order.
struct DriftVariant {
  /// The release, or the driver and firmware in words ("hnsarray 70.4, firmware 1.0").
  std::string value;
  /// For a controller: the driver's name and version and the firmware; empty when not reported.
  std::string driverName;
  std::string driverVersion;
  std::string firmware;
  std::vector<std::string> hosts;
  bool operator==(const DriftVariant&) const = default;
};

/// One controller (by PCI ids) that runs with more than one driver or firmware in the cluster.
struct ControllerDrift {
  /// "vvvv:dddd:ssss:ssss".
  std::string pciIds;
  /// The name the first host reporting it gives it.
  std::string name;
  std::vector<DriftVariant> variants;
  bool operator==(const ControllerDrift&) const = default;
};

/// A cluster's verdict made from its hosts' results. A cluster is of one kind: it qualifies for
/// Kora LOR when every host does, for Kora PEX when every host does. A host failed or not
/// checked leaves the verdict open unless the hosts checked already rule it out.
struct ClusterResult {
  ClusterKey key;
  /// The hosts, in the run's order, each once.
  std::vector<std::string> hosts;
  /// Its hosts counted as the run's are (CountHosts).
  HostCounts counts;
  /// Hosts the central server holds in maintenance mode.
  int maintenance = 0;
  /// Every host is checked and qualifies for the kind.
  bool lorQualified = false;
  bool pexQualified = false;
  /// qualified: qualified as the run's --qualify-for counts (every host checked); notQualified:
  /// some checked host rules it out; else failed or notChecked, by its hosts.
  HostOutcome outcome = HostOutcome::notChecked;
  /// "qualified for Kora LOR", "not qualified", "2 of 8 hosts not checked".
  std::string verdictText;
  /// Why the cluster is not qualified, in words ("3 of 8 hosts not qualified for Kora PEX").
  std::vector<std::string> whyNot;
  /// At a target release: the worst host's word; absent when no host was checked there, or
  /// while hosts not checked there could make it worse.
  std::optional<TargetVerdict> target;
  /// The target release(s), newest first, joined by ", ".
  std::string targetRelease;
  /// Hosts not checked at the target while some were.
  int targetNotChecked = 0;
  /// The releases the checked hosts run, newest first; more than one is a drift.
  std::vector<DriftVariant> releases;
  /// Controllers run with different drivers or firmware on different hosts.
  std::vector<ControllerDrift> controllers;
  /// The cluster's own record: the list's age and health, `hostResults` the checked records.
  KoraClusterHclInfo record;
  /// The releases the hosts run that the list does not cover; absent when the list was not at
  /// hand to tell (results read back from files).
  std::optional<std::vector<std::string>> releasesNotCovered;

  bool hasDrift() const { return releases.size() > 1 || !controllers.empty(); }
};

/// The drift in words, one line each: "hosts on 2 releases: Tovra 8.0 (tovra01), Tovra 7.0 U3
/// (tovra02, tovra03)", "RAID A (1000:0001:1000:0002): hnsarray 70.4, firmware 1.0 on tovra01;
/// hnsarray 80.4, firmware 2.0 on tovra02".
std::vector<std::string> DriftTexts(const ClusterResult& cluster);

/// A controller's driver and firmware in words: "hnsas 9.0, firmware 24.1", "no driver reported,
/// no firmware reported".
std::string DriverFirmwareText(const std::string& driverName, const std::string& driverVersion,
                               const std::string& firmware);

/// "DC1 / Prod-A", with the central server before it when there is one ("orvel01: DC1 / Prod-A").
std::string ClusterTitle(const ClusterKey& key);

}  // namespace kora
