/*
 * Asks the host which disks of the given controllers the storage pool may take, and narrows a
 * controller to such disks. The query yields pairs of name and uuid, and the filter takes such
 * pairs and matches them by device name. An empty list and a null differ: the first means the host
 * answered and no disk was eligible, the second that there is no answer.
 */
#include "hcl/HclEligibleDisks.h"

#include <fmt/format.h>

#include <exception>
#include <unordered_map>

#include "binding/MoroUtil.h"
#include "support/Log.h"
#include "support/Repr.h"

namespace kora {

namespace {

constexpr std::string_view kEligible = "eligible";

std::string hostText(const HostSystem& host) {
  return fmt::format("'{}:{}'", GetManagedObjectQuillName(host), host.id());
}

}  // namespace

std::optional<std::vector<EligibleDisk>> GetKora2EligibleDisks(
    const std::vector<KoraHclControllerInfo>& controllers, const HostStorageSystem& storageSystem,
    const HostSystem& host, Profiler& profiler) {
  std::vector<std::string> names;
  for (const KoraHclControllerInfo& controller : controllers)
    for (const KoraHclDiskInfo& disk : controller.disks) names.push_back(disk.deviceName);
  if (names.empty()) return std::nullopt;
  try {
    std::vector<WireValue> results;
    {
      // The inner block ends the profiled scope with the query, so reading the results falls
      // outside it.
      auto scope = profiler.run(fmt::format("Host:{}.QueryDisksForKora", hostText(host)));
      results = storageSystem.QueryDisksForKora(names);
    }
    std::vector<EligibleDisk> eligible;
    for (const WireValue& result : results) {
      if (result.field("storagePoolDiskState").stringOr("") != kEligible) continue;
      eligible.emplace_back(result.path("disk.canonicalName").asString(),
                            result.path("disk.uuid").asString());
    }
    logger().debug("kora2EligibleDisks: {}", repr(eligible));
    return eligible;
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err,
                 fmt::format("Failed to get Kora disks info from {}", hostText(host)));
    return std::nullopt;
  }
}

std::pair<bool, KoraHclControllerInfo*> FilterKora2EligibleDisk(
    KoraHclControllerInfo& controller, const std::vector<EligibleDisk>& eligibleDisks) {
  std::unordered_map<std::string, std::string> uuids;
  // A name listed twice keeps its last uuid.
  for (const auto& [name, uuid] : eligibleDisks) uuids.insert_or_assign(name, uuid);
  std::vector<KoraHclDiskInfo> kept;
  for (const KoraHclDiskInfo& disk : controller.disks) {
    auto found = uuids.find(disk.deviceName);
    if (found == uuids.end()) continue;
    kept.push_back(disk);
    kept.back().uuid = found->second;
  }
  if (kept.empty()) return {false, nullptr};
  controller.disks = std::move(kept);
  // The pointer is to the caller's own controller, so it is valid only as long as that object is.
  return {true, &controller};
}

}  // namespace kora
