/*
 * Puts cluster results into words and takes a host's cluster key from its placement. DriftTexts
 * builds the drift lines from the releases and controllers of a finished ClusterResult, with
 * DriverFirmwareText for each driver and firmware and hostsText for the hosts that share them.
 * DriverFirmwareText also gives the text by which the drift search tells variants apart, so its
 * wording decides what counts as the same.
 */
#include "app/verdicts/ClusterResult.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kora {

namespace {

// How many host names a drift line tells per value; the JSON has them all.
constexpr std::size_t kHostsNamed = 10;

// Twelve hosts give ten names and " and 2 more"; exactly ten give no such ending.
std::string hostsText(const std::vector<std::string>& hosts) {
  std::string text;
  for (std::size_t i = 0; i < hosts.size() && i < kHostsNamed; ++i)
    text += (i ? ", " : "") + hosts[i];
  if (hosts.size() > kHostsNamed) text += fmt::format(" and {} more", hosts.size() - kHostsNamed);
  return text;
}

}  // namespace

std::optional<ClusterKey> ClusterKeyOf(const HostResult& result) {
  // Only the cluster name decides whether a host is placed; the central server and datacenter may
  // be empty in the key.
  if (!result.placement || result.placement->cluster.empty()) return std::nullopt;
  return ClusterKey{result.placement->orvel, result.placement->datacenter,
                    result.placement->cluster};
}

std::string DriverFirmwareText(const std::string& driverName, const std::string& driverVersion,
                               const std::string& firmware) {
  std::string text = driverName.empty() && driverVersion.empty()
                         ? std::string("no driver reported")
                         : fmt::format("{} {}", driverName, driverVersion);
  // The firmware part must stay last and begin with ", ", because DriftTexts cuts it off at the
  // last ", ".
  return text + (firmware.empty() ? ", no firmware reported" : ", firmware " + firmware);
}

std::string ClusterTitle(const ClusterKey& key) {
  std::string title = key.datacenter.empty() ? key.cluster : key.datacenter + " / " + key.cluster;
  return key.orvel.empty() ? title : key.orvel + ": " + title;
}

std::vector<std::string> DriftTexts(const ClusterResult& cluster) {
  std::vector<std::string> lines;
  // A single release is no drift. The controllers need no such test, as findDrift keeps only those
  // with more than one variant.
  if (cluster.releases.size() > 1) {
    std::vector<std::string> parts;
    for (const DriftVariant& release : cluster.releases)
      parts.push_back(fmt::format("{} ({})", release.value, hostsText(release.hosts)));
    lines.push_back(
        fmt::format("hosts on {} releases: {}", cluster.releases.size(), fmt::join(parts, ", ")));
  }
  for (const ControllerDrift& controller : cluster.controllers) {
    // Firmware is told only where some host reports one.
    const bool anyFirmware =
        std::any_of(controller.variants.begin(), controller.variants.end(),
                    [](const DriftVariant& variant) { return !variant.firmware.empty(); });
    std::vector<std::string> parts;
    for (const DriftVariant& variant : controller.variants) {
      std::string value =
          DriverFirmwareText(variant.driverName, variant.driverVersion, variant.firmware);
      // No variant has firmware here, so the text ends in ", no firmware reported": "hnsas 9.0, no
      // firmware reported" becomes "hnsas 9.0".
      if (!anyFirmware) value = value.substr(0, value.rfind(", "));
      parts.push_back(fmt::format("{} on {}", value, hostsText(variant.hosts)));
    }
    lines.push_back(
        fmt::format("{} ({}): {}", controller.name, controller.pciIds, fmt::join(parts, "; ")));
  }
  return lines;
}

}  // namespace kora
