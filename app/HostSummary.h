#pragma once

#include <optional>
#include <string>
#include <vector>

#include "binding/HostSystem.h"
#include "hcl/UpgradePlan.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// Where a host stands for the release it is about to run: ready as it is, ready once the planned
/// driver and firmware changes are made, or not certified.
enum class TargetVerdict { ready, changesNeeded, notCertified };

/// The second check of a host's inventory, at the release given with --target-release.
struct TargetSummary {
  /// The release as the list names it.
  std::string release;
  /// The target is older than the host's own release.
  bool downgrade = false;
  bool pexCapable = false;
  bool lorQualified = false;
  /// Absent on releases without PEX.
  std::optional<bool> pexQualified;
  /// Why the host falls short at the target, as HostSummary::whyNot says it.
  std::vector<std::string> whyNot;
  /// One plan per controller the report shows, in the report's order.
  std::vector<ControllerPlan> controllers;
  TargetVerdict verdict = TargetVerdict::notCertified;
};

/// What one host visit gave, for the report's overview, the exit status and the JSON results,
/// all taken from the record its panel was rendered from. A failed visit carries only its error
/// text.
struct HostSummary {
  std::string release;
  bool lorQualified = false;
  /// Absent on releases without PEX.
  std::optional<bool> pexQualified;
  /// Storage controllers the panel marks as not qualified.
  int controllersNotQualified = 0;
  /// Storage controllers that count as qualified by a waiver.
  int controllersWaived = 0;
  /// Why the host falls short of a verdict its release allows, in words, most telling first
  /// ("2 controllers: driver not certified", "memory below 32 GB"); empty when it falls short of
  /// none.
  std::vector<std::string> whyNot;
  /// Something about the host changed since the run compared with (--compare).
  bool changed = false;
  /// The failure's text when the visit failed.
  std::optional<std::string> error;
  /// The run was interrupted before the host was checked.
  bool interrupted = false;
  /// The checked record, its controllers in the report's order; absent when the visit failed.
  std::optional<KoraHostHclInfo> record;
  /// The host's make and model, as its tab shows them.
  HostSystemInfo systemInfo;
  /// The check at the target release, when one was asked for.
  std::optional<TargetSummary> target;
};

}  // namespace kora
