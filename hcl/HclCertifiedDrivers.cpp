/*
 * Finds the driver and firmware pairs certified for a device on a release, and tells whether the
 * list covers the releases a cluster's hosts run. For a device, each catalogue entry its ids lead
 * to is flattened into one record per firmware item, and the records are then regrouped by
 * firmware into a constraint. For a cluster, the covered releases come from the head of the list
 * or, when it names none, from a process-wide cache built from the entries under a lock.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/json.hpp>
#include <exception>
#include <limits>
#include <mutex>
#include <set>

#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "support/Log.h"

namespace kora {

namespace json = boost::json;

namespace {

// The key can stand beside the driver names of a release as well as inside a driver version or
// firmware item, so the walk over drivers has to skip it.
constexpr std::string_view kKoraSupport = "koraSupport";
// Recorded when an item names no firmware, so that such drivers gather in one group of their own.
constexpr std::string_view kNoFirmware = "N/A";

// The comparison is exact, case included. It filters constraints alone: the records from
// getCertifiedDrivers keep every feature.
bool isKeptFeature(std::string_view feature) {
  return feature == "RoCE v2" || feature == "Kora" || feature == "Kora PEX";
}

// One element that is not a string fails the whole array; the key serves the error message.
std::vector<std::string> stringsOf(const json::array& values, std::string_view key) {
  std::vector<std::string> out;
  for (const json::value& value : values) {
    if (!value.is_string()) throwWrongKind(key, "a string", value);
    out.emplace_back(value.get_string());
  }
  return out;
}

// A firmware item's `koraSupport`: the `mode` of an object, else the array itself.
std::vector<std::string> featuresOf(const json::object& item) {
  // An absent or null value, like an object without a mode, means no features rather than an
  // error.
  const json::value* support = item.if_contains(kKoraSupport);
  if (!support || support->is_null()) return {};
  if (const json::object* modes = support->if_object()) {
    const json::array* mode = optionalArray(*modes, "mode");
    return mode ? stringsOf(*mode, "mode") : std::vector<std::string>{};
  }
  if (!support->is_array()) throwWrongKind(kKoraSupport, "an array or an object", *support);
  return stringsOf(support->get_array(), kKoraSupport);
}

// Sorted driver records grouped by firmware, each group's drivers by name, then version.
void addCompliantFirmwares(std::vector<KoraHclDriverInfo> drivers,
                           KoraHclDeviceConstraint& constraint) {
  // The records are taken by value, so sorting them here leaves the caller's order alone. A
  // missing firmware sorts as the empty text, ahead of the others.
  auto firmwareOf = [](const KoraHclDriverInfo& d) { return d.fwVersion.value_or(""); };
  // Grouping below looks for runs of equal neighbours, so this sort must come first. Versions
  // compare as text: "10.0" comes before "9.0".
  std::stable_sort(drivers.begin(), drivers.end(),
                   [&](const auto& a, const auto& b) { return firmwareOf(a) < firmwareOf(b); });
  for (auto group = drivers.begin(); group != drivers.end();) {
    auto groupEnd = std::find_if(group, drivers.end(), [&](const KoraHclDriverInfo& d) {
      return firmwareOf(d) != firmwareOf(*group);
    });
    // Records equal in name and version are all kept, in the order the list gave them.
    std::stable_sort(group, groupEnd, [](const auto& a, const auto& b) {
      return std::pair(a.driverName.value_or(""), a.driverVersion.value_or("")) <
             std::pair(b.driverName.value_or(""), b.driverVersion.value_or(""));
    });
    KoraCompliantFirmware firmware;
    firmware.firmwareVersion = firmwareOf(*group);
    for (auto record = group; record != groupEnd; ++record) {
      KoraCompliantDriver& driver = firmware.compliantDrivers.emplace_back();
      driver.driverName = record->driverName.value_or("");
      driver.driverVersion = record->driverVersion.value_or("");
      for (const std::string& feature : record->supportedFeatures)
        if (isKeptFeature(feature)) driver.supportedFeatures.push_back(feature);
    }
    constraint.compliantFirmwares.push_back(std::move(firmware));
    group = groupEnd;
  }
}

// The release names the list's controller and ssd entries cover, rebuilt when the list changes.
struct ReleaseCoverage {
  // Guards both fields below; hold it while reading or rebuilding them.
  std::mutex lock;
  // Empty until the first rebuild, so it differs from any update time and forces that rebuild.
  std::optional<HclTime> lastCheckTime;
  std::vector<std::string> supportedReleaseInHcl;
};

ReleaseCoverage& coverage() {
  static ReleaseCoverage state;
  return state;
}

// Names are gathered in a local vector, each once in the order first met, and stored at the end.
// If a malformed entry throws on the way, the cache keeps its former names.
void rebuildCoverage(const json::value& document, ReleaseCoverage& cache) {
  std::vector<std::string> names;
  const json::object& data = objectOf("data", document.as_object().at("data"));
  for (std::string_view section : {"controller", "ssd"}) {
    const json::array* entries = optionalArray(data, section);
    if (!entries) continue;
    for (const json::value& element : *entries) {
      const json::object& entry = objectOf(section, element);
      const json::object* releases = optionalObject(entry, "releases");
      if (!releases) throw HclFormatError(fmt::format("A {} entry has no releases", section));
      for (const auto& member : *releases) {
        std::string name(member.key());
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  }
  cache.supportedReleaseInHcl = std::move(names);
}

}  // namespace

// Walks release, driver, version and firmware item, adding one record for each item: a version
// with two items gives two records that share name, version and type. A release the entry does not
// list gives an empty result, while a nested value of the wrong kind is an error.
std::vector<KoraHclDriverInfo> KoraHclUtil::_getHclDriverInfo(const json::object& entry,
                                                              std::string_view release) {
  const json::object* releases = optionalObject(entry, "releases");
  const json::value* releaseValue = releases ? releases->if_contains(release) : nullptr;
  if (!releaseValue) return {};
  std::vector<KoraHclDriverInfo> out;
  for (const auto& driver : objectOf(release, *releaseValue)) {
    if (driver.key() == kKoraSupport) continue;
    for (const auto& version : objectOf(driver.key(), driver.value())) {
      const json::object& driverEntry = objectOf(version.key(), version.value());
      KoraHclDriverInfo base;
      base.driverName = std::string(driver.key());
      base.driverVersion = std::string(version.key());
      if (auto type = optionalString(driverEntry, "type")) base.driverType = std::string(*type);
      auto add = [&](const json::object& source, std::vector<std::string> features) {
        KoraHclDriverInfo& record = out.emplace_back(base);
        record.fwVersion = std::string(optionalString(source, "firmware").value_or(kNoFirmware));
        record.supportedFeatures = Array<std::string>(std::move(features));
      };
      // An empty array still counts as present, so such a version adds no record; the branch below
      // is for versions without the array.
      if (const json::array* firmwares = optionalArray(driverEntry, "firmwares")) {
        for (const json::value& item : *firmwares) {
          const json::object& firmware = objectOf("firmwares", item);
          add(firmware, featuresOf(firmware));
        }
      } else {
        // Without items the driver version is its own firmware item, `koraSupport` included.
        add(driverEntry, featuresOf(driverEntry));
      }
    }
  }
  return out;
}

std::vector<HclCertifiedDriverEntry> KoraHclUtil::getCertifiedDrivers(std::int64_t vendorId,
                                                                      std::int64_t deviceId,
                                                                      std::int64_t subVendorId,
                                                                      std::int64_t subDeviceId,
                                                                      std::string_view release) {
  // The lookups match a vendor id by its low 16 bits: an id that is no PCI id must not be found.
  checkPciId(PciId{vendorId, deviceId, subVendorId, subDeviceId});
  HclControllerLookup controllers = lookupController(vendorId, deviceId, subVendorId, subDeviceId);
  HclNicLookup nics = lookupNic(vendorId, deviceId, subVendorId, subDeviceId);
  const std::string ids =
      fmt::format("{:x}:{:x}:{:x}:{:x}", vendorId, deviceId, subVendorId, subDeviceId);
  // No match and a match in both sections each end in an empty result, told apart by the log
  // alone.
  if (controllers.exact.empty() && nics.entries.empty()) {
    logger().info("No exact match HCL record for device {}", ids);
    return {};
  }
  if (!controllers.exact.empty() && !nics.entries.empty()) {
    logger().warn("Found match HCL record of multiple type for device: {}", ids);
    return {};
  }
  // Exactly one of the two lists holds entries at this point.
  const HclEntryList& found = controllers.exact.empty() ? nics.entries : controllers.exact;
  std::vector<HclCertifiedDriverEntry> out;
  for (const json::object* entry : found) {
    HclCertifiedDriverEntry certified;
    // The id may be absent or null and then stays unset, but a value that is not an integer is an
    // error.
    if (const json::value* id = entry->if_contains("id"); id && !id->is_null()) {
      certified.hwgId = jsonInt(*id);
      if (!certified.hwgId) throwWrongKind("id", "an integer", *id);
    }
    // Unlike the id, the link is required: one entry without it fails the whole call, though an
    // empty link passes.
    auto link = optionalString(*entry, "hwglink");
    if (!link)
      throw HclFormatError(fmt::format("The HCL record for device {} has no hwglink", ids));
    certified.hwgLink = *link;
    certified.drivers = _getHclDriverInfo(*entry, release);
    out.push_back(std::move(certified));
  }
  if (out.size() > 1) logger().warn("Find multiple HCL record for device {}", ids);
  return out;
}

// Without includeAll just the first entry becomes a constraint, and the links of the others are
// attached to it as similar ones. Errors from getCertifiedDrivers arise outside the try block and
// reach the caller.
std::vector<KoraHclDeviceConstraint> KoraHclUtil::getHclConstraintForDevice(
    std::int64_t vid, std::int64_t did, std::int64_t svid, std::int64_t ssid,
    std::string_view release, bool includeAll) {
  std::vector<KoraHclDeviceConstraint> out;
  std::set<std::string> links;
  for (HclCertifiedDriverEntry& entry : getCertifiedDrivers(vid, did, svid, ssid, release)) {
    // The link is noted before the skip below, since skipped entries must still count as similar
    // links.
    links.insert(entry.hwgLink);
    if (!out.empty() && !includeAll) continue;
    KoraHclDeviceConstraint constraint;
    constraint.pciId = pciIdText(PciId{vid, did, svid, ssid});
    constraint.hwgId = 0;
    // A failure here is logged and the constraint is still added, holding what was set before it.
    // An id out of range therefore leaves the link unset and the firmwares empty.
    try {
      if (entry.hwgId && *entry.hwgId != 0) {
        // The list's id has 64 bits and the constraint's 32, so 2147483648, one past the maximum,
        // is refused instead of being narrowed to another id.
        if (*entry.hwgId < std::numeric_limits<std::int32_t>::min() ||
            *entry.hwgId > std::numeric_limits<std::int32_t>::max())
          throw HclFormatError(fmt::format("id {} is out of range", *entry.hwgId));
        constraint.hwgId = static_cast<std::int32_t>(*entry.hwgId);
      }
      if (!entry.hwgLink.empty()) constraint.hwgLink = entry.hwgLink;
      addCompliantFirmwares(std::move(entry.drivers), constraint);
    } catch (const std::exception&) {
      logWithTrace(logger(), spdlog::level::err,
                   fmt::format("Failed to get HCL constraint for device {}", constraint.pciId));
    }
    out.push_back(std::move(constraint));
  }
  // With links a, b and c, and b on the first entry, the similar links are a and c, in the set's
  // sorted order.
  if (!includeAll && !out.empty() && links.size() > 1) {
    const std::string own = out.front().hwgLink.value_or("");
    for (const std::string& link : links)
      if (link != own) out.front().similarHwgLinks.push_back(link);
  }
  return out;
}

// Gives "green" when each known release is covered or no host has one, else "yellow" with the
// missing names. Hosts on A, B, B and C against a list of A and C give "yellow" and B, named once.
std::pair<std::string, std::vector<std::string>> KoraHclUtil::getTovraSupportedHealth(
    const KoraClusterHclInfo& clusterInfo) {
  std::vector<std::string> releases;
  for (const KoraHostHclInfo& host : clusterInfo.hostResults) {
    if (host.releaseName && !host.releaseName->empty() &&
        std::find(releases.begin(), releases.end(), *host.releaseName) == releases.end())
      releases.push_back(*host.releaseName);
  }
  if (releases.empty()) return {"green", {}};

  // Head, update time and document are all read from this one snapshot, so the time stored in the
  // cache belongs to the names built with it.
  std::shared_ptr<const HclSnapshot> snapshot = getHclSnapshot();
  const HclTime updated = getHclDbUpdateTime(&snapshot->head());
  std::vector<std::string> covered;
  const json::value* listed = snapshot->head().as_object().if_contains("supportedReleases");
  if (listed && listed->is_array() && !listed->get_array().empty()) {
    covered = stringsOf(listed->get_array(), "supportedReleases");
  } else {
    // A data race on the cache would be undefined behaviour, so the rebuild is serialised.
    ReleaseCoverage& cache = coverage();
    std::lock_guard guard(cache.lock);
    // The time is stored after the rebuild, so a rebuild that throws is tried again on the next
    // call. A list that yields no names is also rebuilt each time.
    if (cache.lastCheckTime != updated || cache.supportedReleaseInHcl.empty()) {
      rebuildCoverage(snapshot->document(), cache);
      cache.lastCheckTime = updated;
    }
    // Copied while the lock is held, so the comparison below needs no lock.
    covered = cache.supportedReleaseInHcl;
  }
  std::vector<std::string> missing;
  // Names must match exactly; the missing ones keep the order of the hosts.
  for (const std::string& release : releases)
    if (std::find(covered.begin(), covered.end(), release) == covered.end())
      missing.push_back(release);
  if (missing.empty()) return {"green", {}};
  logger().warn("Can't find Tovra release entry in local HCL DB: {}", fmt::join(missing, ", "));
  return {"yellow", missing};
}

}  // namespace kora
