#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/HostPlacement.h"
#include "app/verdicts/QualifyFor.h"
#include "app/verdicts/Waivers.h"
#include "binding/HostSystem.h"
#include "hcl/HclDocument.h"
#include "hcl/UpgradePlan.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// What a firmware verdict is: certified, not certified, or not checked (the controller reports
/// no firmware, so none is needed).
enum class FirmwareVerdict { certified, notCertified, notChecked };

/// One storage controller's verdicts, as its rows on the page show them.
struct ControllerVerdict {
  /// The page shows the controller: it has PCI ids and a display name.
  bool shown = false;
  /// Why the page leaves it out ("no PCI ids", "no display name"); empty when shown.
  std::string notShownBecause;
  /// Its row in the page's storage table, from 1; 0 when not shown.
  int row = 0;
  /// Listed, and certified for the release, its driver and (when reported) its firmware.
  bool qualified = false;
  /// It counts for a Kora LOR and a Kora PEX cluster (a waiver included).
  bool lor = false;
  bool pex = false;
  FirmwareVerdict firmware = FirmwareVerdict::notChecked;
  /// Its firmware is certified for the kind of pool a LOR and a PEX cluster make of its drives
  /// (on releases without PEX, certified at all).
  bool firmwareForLor = false;
  bool firmwareForPex = false;
  /// The waiver that stands in for the checks it failed; only for a shown controller that is
  /// not qualified.
  std::optional<Waiver> waiver;
};

/// One network adapter's speed as the PEX check takes it.
struct NicVerdict {
  /// Link speed in whole Gbps; absent when the adapter reports none.
  std::optional<std::int64_t> gbps;
  /// Fast enough for a Kora PEX cluster.
  bool meetsPex = false;
};

/// A checked record's verdicts at one release.
struct HostVerdicts {
  std::string release;
  /// Release 8.0 or later: the PEX verdict, network and memory checks apply.
  bool pexCapable = false;
  bool lorQualified = false;
  /// False on releases without PEX.
  bool pexQualified = false;
  std::optional<std::int64_t> memoryGb;
  /// The memory is enough for a Kora PEX cluster.
  bool memoryMeetsPex = false;
  /// Per network adapter, in the record's order.
  std::vector<NicVerdict> network;
  /// Per controller, in the record's (the report's) order.
  std::vector<ControllerVerdict> controllers;
  /// Shown controllers that are not qualified and not waived, and those waived.
  int controllersNotQualified = 0;
  int controllersWaived = 0;
  /// Why the host falls short of a verdict its release allows, in words, most telling first
  /// ("2 controllers: driver not certified", "memory below 32 GB"); empty when it falls short of
  /// none.
  std::vector<std::string> whyNot;
  /// Qualified for the cluster kind the run asks for (QualifyFor).
  bool qualified = false;

  /// The PEX verdict where the release has one.
  std::optional<bool> pex() const {
    return pexCapable ? std::optional<bool>(pexQualified) : std::nullopt;
  }
};

/// Where a host stands for the release it is about to run: qualified (for the cluster kinds that
/// count, QualifyFor) as it is, qualified once the planned driver and firmware changes are made,
/// or not qualified whatever listed changes are made.
enum class TargetVerdict { ready, changesNeeded, notCertified };

/// The second check of a host's inventory, at the release given with --target-release.
struct TargetResult {
  /// The release as the list names it.
  std::string release;
  /// The target is older than the host's own release.
  bool downgrade = false;
  bool pexCapable = false;
  bool lorQualified = false;
  /// Absent on releases without PEX.
  std::optional<bool> pexQualified;
  /// Why the host falls short at the target as it is, as HostVerdicts::whyNot says it.
  std::vector<std::string> whyNot;
  /// The verdicts and reasons once the planned changes are made; the same as those above when
  /// nothing is to change.
  bool plannedLor = false;
  std::optional<bool> plannedPex;
  std::vector<std::string> whyNotPlanned;
  /// The cluster kinds the host qualifies for at its own release and not at the target as it is
  /// ("Kora PEX"); set by JudgeHost from both verdicts.
  std::vector<std::string> loses;
  /// Some verdict at the target counts a waived controller.
  bool restsOnWaiver = false;
  /// One plan per controller the report shows, in the report's order.
  std::vector<ControllerPlan> controllers;
  TargetVerdict verdict = TargetVerdict::notCertified;
};

/// A host's verdict at one release the list knows.
struct ReleaseVerdict {
  std::string release;
  TargetVerdict verdict = TargetVerdict::notCertified;
  bool operator==(const ReleaseVerdict&) const = default;
};

/// The most releases a host's verdicts are told at; older ones are counted only.
inline constexpr std::size_t kReleasesShown = 30;

/// A host's verdicts at every release the list knows, newest first.
struct ReleaseVerdicts {
  std::vector<ReleaseVerdict> verdicts;
  /// The older releases past kReleasesShown, not checked.
  std::size_t leftOut = 0;
};

/// One change of a host since the previous run: its kind ("hostAdded", "cluster", "newlyFailing",
/// "newlyChecked", "release", "lorQualified", "pexQualified", "targetVerdict", "controllerAdded",
/// "controllerRemoved", "driverVersion", "fwVersion") and the change in words.
struct HostChange {
  std::string kind;
  std::string text;
  bool operator==(const HostChange&) const = default;
};

/// Where a host result read back from a results file came from: when its run ended, when its list
/// was published, and the file as named on the command line.
struct ResultOrigin {
  HclTime runTime;
  HclTime hclPublished;
  std::string file;
  /// The SHA-256 of that run's list, when it was known.
  std::optional<std::string> hclSha256;
  bool operator==(const ResultOrigin&) const = default;
};

/// What one host's visit found, judged once: every output (the panel, the overview, the closing
/// summary, the exit status, the JSON and CSV results, the comparison) reads it and decides
/// nothing. A checked host has its record and verdicts; a failed one its error; a host the run
/// never reached is interrupted.
struct HostResult {
  /// The host name as the run was given it.
  std::string hostname;
  /// The checked record, its controllers in the report's order. Absent when the visit failed, and
  /// dropped after judging when no output needs it.
  std::optional<KoraHostHclInfo> record;
  /// The host's make and model, as its tab shows them.
  HostSystemInfo systemInfo;
  /// The verdicts at the host's own release; present exactly when the host was checked.
  std::optional<HostVerdicts> verdicts;
  /// The check at the target release, when one was asked for.
  std::optional<TargetResult> target;
  /// The verdict at every release the list knows; absent for a host not checked, or read back
  /// from a results file that has none.
  std::optional<ReleaseVerdicts> releases;
  /// The failure's text when the visit failed.
  std::optional<std::string> error;
  /// The run was interrupted before the host was checked.
  bool interrupted = false;
  /// Not visited because the central server holds the host in this state ("disconnected", "not
  /// responding"); such a host counts as not checked.
  std::optional<std::string> notVisited;
  /// Its datacenter and cluster, when the run knows them.
  std::optional<HostPlacement> placement;
  /// The indexes of the run's waivers that match some controller of the host.
  std::vector<std::size_t> waiversMatched;
  /// Its changes since the run compared with (--compare), when there is one.
  std::optional<std::vector<HostChange>> changes;
  /// Set for a result read back from a results file.
  std::optional<ResultOrigin> origin;

  bool checked() const { return verdicts.has_value(); }
  /// Something about the host changed since the run compared with.
  bool changed() const { return changes && !changes->empty(); }
};

/// A run's host results by host name, each name once however often it was given.
using HostResults = std::map<std::string, HostResult>;

}  // namespace kora
