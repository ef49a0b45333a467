/*
 * Judges a host's network adapter and processor against the hardware list. The adapter check finds
 * the entries by PCI id, picks one, and writes its verdicts and the listed releases, drivers and
 * firmware into the caller's record. Its driver and firmware part runs only when the health
 * feature is on and relies on the fields having been reset first. The processor check reads the
 * index of the snapshot already held and returns the series and supported modes.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/json.hpp>

#include "binding/RecordJson.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace kora {

namespace json = boost::json;

namespace {

// The first entry listing the exact driver version, else the last listing the driver name, else
// the first.
const json::object& chooseNicEntry(const HclEntryList& entries, const KoraHclNicInfo& nic) {
  const json::object* chosen = entries.front();
  if (entries.size() == 1) return *chosen;
  std::vector<std::string> texts;
  for (const json::object* entry : entries) texts.push_back(json::serialize(*entry));
  logger().debug("Multiple pnicItems are matched {}", fmt::join(texts, ", "));
  if (!nic.driverName) return *chosen;
  for (const json::object* entry : entries) {
    const json::object* releases = optionalObject(*entry, "releases");
    if (!releases) continue;
    for (const auto& release : *releases) {
      const json::value* driver =
          objectOf(release.key(), release.value()).if_contains(*nic.driverName);
      if (!driver) continue;
      // Remembered but not final: a later entry may list the exact version. With the driver named
      // by entries 1 and 3 and the version only by 1, entry 1 is returned; with the version in
      // neither, entry 3.
      chosen = entry;
      if (nic.driverVersion && objectOf(*nic.driverName, *driver).contains(*nic.driverVersion))
        return *chosen;
    }
  }
  return *chosen;
}

// The driver and firmware verdicts from the listed driver object of the adapter's driver; returns
// the records of the adapter's own driver version, as JSON texts.
std::vector<std::string> checkNicDrivers(const json::object& drivers, KoraHclNicInfo& nic) {
  std::vector<std::string> versions;
  for (const auto& member : drivers) versions.emplace_back(member.key());
  nic.driverVersionSupported = nic.driverVersion && std::find(versions.begin(), versions.end(),
                                                              *nic.driverVersion) != versions.end();
  // The move empties `versions`, so the search above has to come first.
  nic.driverVersionsOnHcl = std::move(versions);

  std::vector<std::string> bestDrivers;
  for (const auto& member : drivers) {
    const std::string version(member.key());
    const json::object& driverEntry = objectOf(version, member.value());
    const json::array* firmwares = optionalArray(driverEntry, "firmwares");
    if (!firmwares) continue;
    // False for every version when the adapter's own version is unknown, so no firmware verdict is
    // reached here.
    const bool hostVersion = nic.driverVersion == version;
    for (const json::value& element : *firmwares) {
      const json::object& item = objectOf("firmwares", element);
      // Each listed firmware gives a record, whatever the driver version, while those of the
      // adapter's own version are also returned as text.
      KoraHclDriverInfo& record = nic.driversOnHcl.emplace_back();
      record.driverVersion = version;
      if (auto firmware = optionalString(item, "firmware")) {
        record.fwVersion = std::string(*firmware);
        if (!firmware->empty()) nic.fwVersionOnHcl.push_back(std::string(*firmware));
      }
      if (!hostVersion) continue;
      bestDrivers.push_back(toJsonText(record));
      // A positive verdict is final; the `type` of the driver entry is not looked at again.
      if (*nic.fwVersionSupported) continue;
      auto type = optionalString(driverEntry, "type");
      if (!type) throw HclFormatError(fmt::format("Driver version {} has no type", version));
      auto ownFirmware = optionalString(driverEntry, "firmware");
      // An inbox driver that names no firmware of its own accepts whatever the adapter runs.
      // Otherwise the driver entry's own `firmware` must equal the adapter's exactly: "1.2"
      // against "1.2" passes, "1.2.0" does not. When either is missing the verdict stays false.
      if (*type == "inbox" && !ownFirmware) {
        nic.fwVersionSupported = true;
      } else if (ownFirmware && nic.fwVersion) {
        nic.fwVersionSupported = *ownFirmware == *nic.fwVersion;
      }
    }
  }
  return bestDrivers;
}

}  // namespace

// The answer is in `nic`; the returned list of update items is empty on every path.
std::vector<KoraUpdateItem> KoraHclUtil::CheckPnicAgainstHcl(KoraHclNicInfo& nic,
                                                             const std::string& release) {
  // Reset before the lookup, so an adapter that is not listed ends with false verdicts and empty
  // lists instead of values from an earlier check.
  nic.deviceOnHcl = false;
  nic.releaseSupported = false;
  nic.driverVersionSupported = false;
  nic.fwVersionSupported = false;
  nic.releasesOnHcl = std::vector<std::string>();
  nic.driverVersionsOnHcl = std::vector<std::string>();
  nic.fwVersionOnHcl = std::vector<std::string>();
  nic.driversOnHcl = std::vector<KoraHclDriverInfo>();

  HclNicLookup lookup = lookupNic(nic.vendorId, nic.deviceId, nic.subVendorId, nic.subDeviceId);
  if (lookup.entries.empty()) return {};
  // `entry` points into the snapshot that `lookup` carries, so `lookup` must stay in scope while
  // it is used.
  const json::object& entry = chooseNicEntry(lookup.entries, nic);

  nic.deviceOnHcl = true;
  logger().info("Found {} on HCL", nic.deviceName);
  const json::object* releases = optionalObject(entry, "releases");
  std::vector<std::string> names;
  if (releases) {
    for (const auto& member : *releases) names.emplace_back(member.key());
  }
  nic.releaseSupported = std::find(names.begin(), names.end(), release) != names.end();
  nic.releasesOnHcl = std::move(names);

  if (KoraHealthConfig::isFeatureEnabled(FEATURE_PNIC_HEALTH)) {
    logger().info("checking pnic health based on HCL");
    std::vector<std::string> bestDrivers;
    if (*nic.releaseSupported && nic.driverName) {
      // releaseSupported is true only when the name was found among the members of `releases`, so
      // the pointer is set and at() finds the member.
      const json::object& releaseInfo = objectOf(release, releases->at(release));
      if (const json::value* drivers = releaseInfo.if_contains(*nic.driverName)) {
        bestDrivers = checkNicDrivers(objectOf(*nic.driverName, *drivers), nic);
      }
    }
    logger().info("updateItems: bestDriver for pnic = {}", fmt::join(bestDrivers, ", "));
    // With nothing to compare, the firmware passes. This also covers a release or driver that is
    // not listed, since fwVersionOnHcl is then still empty.
    if (!nic.fwVersion || *nic.fwVersion == "NA" || nic.fwVersionOnHcl.empty()) {
      logger().warn("Not able to check firmware version, regarded as green...");
      nic.fwVersionSupported = true;
    }
  }
  logger().info("pnic = {}", toJsonText(nic));
  return {};
}

// nullopt means the check could not run, because it is disabled or no index is held. A processor
// that is not listed gives a result with an empty series and no modes.
std::optional<KoraHclUtil::CpuCheckResult> KoraHclUtil::CheckCpuAgainstHcl(
    const KoraHclCpuInfo& cpu) {
  if (!isKoraCpuCheckEnabled()) {
    logger().error("The CPU check is NOT enabled!!!");
    return std::nullopt;
  }
  // The index of the list held, never a load: in host mode a load would read the list file again.
  std::shared_ptr<const HclSnapshot> snapshot = heldHclSnapshot();
  const auto* cpus =
      snapshot && snapshot->indexes.cpuMapCache ? &*snapshot->indexes.cpuMapCache : nullptr;
  if (!cpus) {
    logger().error("The CPU cache shouldn't be NONE!!");
    return std::nullopt;
  }
  logger().info("Checking CPU: {}", cpu.model);
  CpuCheckResult result;
  // Keys are upper case and cpu.cpuid is used as given, so it must be upper case to match.
  auto hit = cpus->find(cpu.cpuid);
  if (hit == cpus->end()) return result;
  const json::object& entry = snapshot->entry(hit->second);
  auto series = optionalString(entry, "Series");
  if (!series) throw HclFormatError("A CPU entry has no Series");
  const json::object* support = optionalObject(entry, "koraSupport");
  const json::array* modes = support ? optionalArray(*support, "mode") : nullptr;
  // A listed processor without a mode array is an error in the list, not an unsupported processor;
  // an empty array is accepted and gives no modes.
  if (!modes) throw HclFormatError(fmt::format("CPU series {} lists no koraSupport mode", *series));
  result.first = std::string(*series);
  for (const json::value& mode : *modes) {
    if (!mode.is_string()) throwWrongKind("mode", "a string", mode);
    result.second.emplace_back(mode.get_string());
  }
  logger().info("CPU supported by {}", fmt::join(result.second, ", "));
  return result;
}

}  // namespace kora
