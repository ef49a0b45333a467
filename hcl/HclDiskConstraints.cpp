#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <exception>
#include <limits>
#include <map>
#include <tuple>

#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace kora {

namespace json = boost::json;

namespace {

constexpr std::string_view kNoFirmware = "N/A";
constexpr std::string_view kKoraSupport = "koraSupport";

// A disk model as the query names it: product id, vendor and part number, normalised.
using DiskKey = std::tuple<std::string, std::string, std::optional<std::string>>;

std::string normalised(std::string_view text) { return toUpperAscii(trimView(text)); }

std::string trimmedMember(const json::object& entry, std::string_view key) {
  return trimmed(optionalString(entry, key).value_or(""));
}

// The guide id of an entry; 0 when it has none.
std::int32_t guideIdOf(const json::object& entry) {
  const json::value* id = entry.if_contains("id");
  if (!id || id->is_null()) return 0;
  std::optional<std::int64_t> value = jsonInt(*id);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    throwWrongKind("id", "a 32-bit integer", *id);
  }
  return static_cast<std::int32_t>(*value);
}

// "vvvv:dddd:ssss:ssss" of a PCIe disk entry; throws when an id is missing, not an integer or
// not a PCI id.
std::string entryPciIdText(const json::object& entry) {
  std::int64_t ids[4] = {};
  const char* keys[4] = {"vid", "did", "svid", "ssid"};
  for (int i = 0; i < 4; ++i) {
    const json::value* id = entry.if_contains(keys[i]);
    std::optional<std::int64_t> value = id ? jsonInt(*id) : std::nullopt;
    if (!value) {
      throw HclFormatError(fmt::format("A PCIe disk entry has no usable {}: {}", keys[i],
                                       id ? jsonText(*id) : std::string("None")));
    }
    ids[i] = *value;
  }
  return pciIdText(PciId{ids[0], ids[1], ids[2], ids[3]});
}

// What every constraint drawn from one listed disk says about the listing.
struct Listing {
  std::int32_t hwgId = 0;
  std::string hwgLink;
  std::string model;
  std::string partner;
  std::optional<std::string> partNumber;

  // Minimum-firmware and device constraints carry the same listing fields.
  template <class Constraint>
  void stamp(Constraint& constraint, const std::string& release) const {
    constraint.hwgId = hwgId;
    constraint.hwgLink = hwgLink;
    constraint.model = model;
    constraint.partner = partner;
    constraint.partNumber = partNumber;
    constraint.release = release;
  }
};

Listing listingOf(const json::object& entry) {
  Listing listing;
  listing.hwgId = guideIdOf(entry);
  listing.hwgLink = std::string(optionalString(entry, "hwglink").value_or(""));
  listing.model = trimmedMember(entry, "model");
  listing.partner = trimmedMember(entry, "partnername");
  if (auto partNumber = optionalString(entry, "partnumber")) listing.partNumber = *partNumber;
  return listing;
}

// The constraints of one call, one per disk model key, in the order first stored.
class ConstraintTable {
 public:
  KoraHclDiskConstraint& of(const DiskKey& key) {
    auto [position, added] = positions_.try_emplace(key, constraints_.size());
    if (added) {
      KoraHclDiskConstraint& constraint = constraints_.emplace_back();
      std::tie(constraint.productId, constraint.vendor, constraint.partNumber) = key;
    }
    return constraints_[position->second];
  }

  std::vector<KoraHclDiskConstraint> take() { return std::move(constraints_); }

 private:
  std::map<DiskKey, std::size_t> positions_;
  std::vector<KoraHclDiskConstraint> constraints_;
};

bool vendorMatches(const json::object& entry, const DiskKey& key) {
  return normalised(optionalString(entry, "vendor").value_or("")) == std::get<1>(key);
}

// The releases of an entry to read: all of them, or only the requested one.
template <class Visit>
void forEachRelease(const json::object& entry, const std::optional<std::string>& release,
                    Visit visit) {
  const json::object* releases = optionalObject(entry, "releases");
  if (!releases) return;
  for (const auto& member : *releases) {
    if (release && member.key() != *release) continue;
    visit(std::string(member.key()), member.value());
  }
}

void addScsiConstraints(const json::object& entry, const std::optional<std::string>& release,
                        KoraHclDiskConstraint& constraint) {
  const Listing listing = listingOf(entry);
  forEachRelease(entry, release, [&](const std::string& name, const json::value& firmwares) {
    if (!firmwares.is_array()) throwWrongKind(name, "an array", firmwares);
    for (const json::value& item : firmwares.get_array()) {
      if (!item.is_object()) throwWrongKind(name, "an array of objects", firmwares);
      KoraHclMinFwConstraint& minimum = constraint.constraints.emplace_back();
      listing.stamp(minimum, name);
      auto firmware = optionalString(item.get_object(), "firmware");
      minimum.firmware = firmware ? trimmed(*firmware) : std::string(kNoFirmware);
    }
  });
}

// Adds the pair (driver, version) to the compliant firmware `firmware`, which is created in order
// of first appearance; a pair is listed once per firmware.
void addCompliantPair(KoraHclDeviceConstraint& constraint, std::string firmware,
                      const std::string& driver, const std::string& version) {
  auto& firmwares = constraint.compliantFirmwares;
  auto group = std::find_if(firmwares.begin(), firmwares.end(),
                            [&](const auto& listed) { return listed.firmwareVersion == firmware; });
  KoraCompliantFirmware& grouped =
      group != firmwares.end() ? *group : firmwares.emplace_back(KoraCompliantFirmware());
  grouped.firmwareVersion = std::move(firmware);
  auto& pairs = grouped.compliantDrivers;
  if (std::any_of(pairs.begin(), pairs.end(), [&](const KoraCompliantDriver& listed) {
        return listed.driverName == driver && listed.driverVersion == version;
      }))
    return;
  KoraCompliantDriver& pair = pairs.emplace_back();
  pair.driverName = driver;
  pair.driverVersion = version;
}

std::string firmwareOf(const json::object& item) {
  return std::string(optionalString(item, "firmware").value_or(kNoFirmware));
}

// Each firmware version a release object lists, in order of first appearance, with the drivers
// that list it in the order met. Only driver names, versions and firmware are read: what else a
// driver version or firmware item says (its `koraSupport` in any of its shapes) is not asked for.
void groupByFirmware(std::string_view release, const json::value& releaseValue,
                     KoraHclDeviceConstraint& constraint) {
  for (const auto& driver : objectOf(release, releaseValue)) {
    if (driver.key() == kKoraSupport) continue;
    const std::string name(driver.key());
    for (const auto& version : objectOf(name, driver.value())) {
      const std::string versionName(version.key());
      const json::object& driverEntry = objectOf(versionName, version.value());
      if (const json::array* firmwares = optionalArray(driverEntry, "firmwares")) {
        for (const json::value& item : *firmwares)
          addCompliantPair(constraint, firmwareOf(objectOf("firmwares", item)), name, versionName);
      } else {
        addCompliantPair(constraint, firmwareOf(driverEntry), name, versionName);
      }
    }
  }
}

void addPcieConstraints(const json::object& entry, const std::string& pciId,
                        const std::optional<std::string>& release,
                        KoraHclDiskConstraint& constraint) {
  const Listing listing = listingOf(entry);
  forEachRelease(entry, release, [&](const std::string& name, const json::value& releaseValue) {
    KoraHclDeviceConstraint& device = constraint.pcieConstraints.emplace_back();
    device.pciId = pciId;
    listing.stamp(device, name);
    groupByFirmware(name, releaseValue, device);
  });
}

}  // namespace

std::vector<KoraHclDiskConstraint> KoraHclUtil::GetDiskHclConstraints(
    const std::vector<KoraDiskModelInfo>& diskModels, const std::optional<std::string>& release) {
  const HclDiskMaps maps = getDiskHclsFromHclDb();
  ConstraintTable table;
  for (const KoraDiskModelInfo& diskModel : diskModels) {
    try {
      DiskKey key{
          normalised(diskModel.productId), normalised(diskModel.vendor),
          diskModel.partNumber ? std::optional(normalised(*diskModel.partNumber)) : std::nullopt};
      HclDiskLookup found = lookupDisk(std::get<0>(key), std::get<2>(key), &maps);
      for (const json::object* entry : found.scsi) {
        if (vendorMatches(*entry, key)) addScsiConstraints(*entry, release, table.of(key));
      }
      for (const json::object* entry : found.pcie) {
        const std::string pciId = entryPciIdText(*entry);
        if (vendorMatches(*entry, key)) addPcieConstraints(*entry, pciId, release, table.of(key));
      }
    } catch (const std::exception& e) {
      logWithTrace(logger(), spdlog::level::err,
                   fmt::format("Read Disk HCL constraintexception:{}", e.what()));
      throw;
    }
  }
  return table.take();
}

}  // namespace kora
