#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/HostSystem.h"
#include "model/KoraHclHostTypes.h"
#include "support/Profiler.h"

namespace kora {

/// A disk the single-tier storage pool may take: its device name and its uuid.
using EligibleDisk = std::pair<std::string, std::string>;

/// The disks behind `controllers` that the host reports eligible for the single-tier pool, in
/// the host's order. Null when the controllers have no disks (the host is not asked) or when the
/// query fails; the failure is logged as "Failed to get Kora disks info from" the host.
std::optional<std::vector<EligibleDisk>> GetKora2EligibleDisks(
    const std::vector<KoraHclControllerInfo>& controllers, const HostStorageSystem& storageSystem,
    const HostSystem& host, Profiler& profiler);

/// Keeps only the controller's eligible disks, each given its uuid: (true, the controller). When
/// none of its disks is eligible the controller is left as it was: (false, null).
std::pair<bool, KoraHclControllerInfo*> FilterKora2EligibleDisk(
    KoraHclControllerInfo& controller, const std::vector<EligibleDisk>& eligibleDisks);

}  // namespace kora
