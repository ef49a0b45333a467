/*
 * Checks storage controllers against HCL entries held as JSON and writes the verdicts, with the
 * listed values behind them, into the controller record. CheckAllAgainstHcl runs CheckAgainstHcl
 * for each controller, which looks up an entry and descends through release, driver name, driver
 * version and firmware item. One firmware item is chosen per driver version, then one driver and
 * firmware pair is kept, and its match with the host gives both verdicts. The record is shared
 * state along this path, so old verdicts must be reset first and the controller type set before
 * the entry is read. ListedPairs walks the same JSON without a host.
 */
#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <exception>

#include "binding/RecordJson.h"
#include "hcl/HclJsonAccess.h"
#include "hcl/KoraHclCompatibleMode.h"
#include "hcl/KoraHclUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace json = boost::json;

namespace {

constexpr std::string_view KORA_HCL_TAG_SINGLE_TIER = "singletier";
constexpr std::string_view ALL_FLASH_PREFIX = "af-";
constexpr std::string_view kDriverFormat = "offlinebundle";
constexpr std::string_view kFirmwareFileFormat = "rom";

// Both members are views into the string given to personalityOf and own nothing, so that string
// must outlive them.
struct Personality {
  std::string_view version;  // the text before the suffix
  std::string_view name;     // "IR" or "IT"
};

// A firmware version ending in "(IR)" or "(IT)".
std::optional<Personality> personalityOf(std::string_view version) {
  constexpr std::size_t kSuffix = 4;
  if (version.size() < kSuffix) return std::nullopt;
  std::string_view suffix = version.substr(version.size() - kSuffix);
  if (suffix != "(IR)" && suffix != "(IT)") return std::nullopt;
  // For "20.00.07(IT)" the last four characters are "(IT)", which gives version "20.00.07" and
  // name "IT". A space before the bracket stays at the end of the version, so callers that compare
  // it trim it first.
  return Personality{version.substr(0, version.size() - kSuffix), suffix.substr(1, 2)};
}

std::string formatUnifiedVersion(std::string_view version, std::string_view personality) {
  return fmt::format("{} ({})", version, personality);
}

// The host's firmware in the listed personality form; nullopt when it reports no version.
std::optional<std::string> getExistingFwVersion(const KoraHclControllerInfo& controller) {
  if (!controller.fwVersion) return std::nullopt;
  // This copy has to live until the return, because the personality found below is a view into it.
  // Only the personality comes from the auxiliary version; the number comes from fwVersion. With
  // fwVersion "20.00" and auxiliary "14.1(IT)" the result is "20.00 (IT)".
  const std::string aux = controller.fwAuxVersion.value_or("");
  if (auto personality = personalityOf(aux)) {
    return formatUnifiedVersion(*controller.fwVersion, personality->name);
  }
  return *controller.fwVersion;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Whether the controller's firmware matches a listed version; trims its fwVersion in place.
bool matchFirmwareVersion(KoraHclControllerInfo& controller,
                          std::optional<std::string_view> listed) {
  // A missing or empty listed version sets no particular firmware, so a host that reports some
  // non-empty version matches it.
  if (!listed || listed->empty()) return hasText(controller.fwVersion);
  auto personality = personalityOf(*listed);
  if (!personality) {
    if (!controller.fwVersion) return false;
    controller.fwVersion = trimmed(*controller.fwVersion);
    return *controller.fwVersion == trimView(*listed);
  }
  // A listing with a personality needs the host's auxiliary version as evidence, so equal version
  // numbers alone do not match.
  if (!hasText(controller.fwAuxVersion)) return false;
  // Rebuilding the listed text gives both sides the same spacing: "20.00(IT)" and "20.00  (IT)"
  // both become "20.00 (IT)", the form getExistingFwVersion produces for the host.
  std::string listedForm = formatUnifiedVersion(trimView(personality->version), personality->name);
  std::optional<std::string> hostForm = getExistingFwVersion(controller);
  return hostForm && trimView(*hostForm) == listedForm;
}

// Appends `item` unless it is already there; keeps the order of first appearance.
template <class T>
void appendUnique(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

template <class T>
void removeDuplicates(Array<T>& items) {
  std::vector<T> unique;
  for (const T& item : items) appendUnique(unique, item);
  items = std::move(unique);
}

// The disk modes an item's `koraSupport` names (array elements or object member names).
std::vector<std::string> _getDiskModeInHcl(const json::object& item,
                                           const KoraControllerType& controllerType) {
  // For NVMe the item's `koraSupport` is not read at all; both modes are reported whatever it
  // says.
  if (controllerType == KoraControllerType::NVMe) return {"All Flash", "Hybrid"};
  std::vector<std::string> modes;
  auto addMode = [&](const json::value& element) {
    const json::string* text = element.if_string();
    // The test looks for a substring, and "All Flash" is tried first, so a text naming both modes
    // counts as "All Flash" only. Repeated modes are kept here; checkAgainstEntry removes them
    // from the controller's list.
    if (text && text->find("All Flash") != json::string::npos) {
      modes.emplace_back("All Flash");
    } else if (text && text->find("Hybrid") != json::string::npos) {
      modes.emplace_back("Hybrid");
    } else {
      logger().info("Unsupported disk mode : {}", jsonText(element));
    }
  };
  const json::value* support = item.if_contains("koraSupport");
  if (!support || support->is_null()) return modes;
  if (support->is_array()) {
    for (const json::value& element : support->get_array()) addMode(element);
  } else if (support->is_object()) {
    // The member name is wrapped as a JSON string so that it goes through the same test as an
    // array element; the member's value is ignored.
    for (const auto& member : support->get_object()) addMode(json::value(member.key()));
  } else {
    throwWrongKind("koraSupport", "an array or an object", *support);
  }
  return modes;
}

KoraDownloadItem DictToDownloadItem(const json::value& value, std::string_view defaultFormat) {
  if (!value.is_object()) throwWrongKind("a download item", "an object", value);
  const json::object& item = value.get_object();
  auto link = optionalString(item, "link");
  // A download is of no use without its address, so a missing link ends the read with an
  // exception, while the other members fall back to empty or default values.
  if (!link) throw HclFormatError("A download item has no link: " + jsonText(value));
  KoraDownloadItem out;
  out.url = *link;
  out.sha1sum = optionalString(item, "sha1").value_or("");
  if (auto patchId = optionalString(item, "patchId")) out.itemId = std::string(*patchId);
  std::string_view format = optionalString(item, "type").value_or(defaultFormat);
  // Keeps the part before the first '-': "offlinebundle-x" becomes "offlinebundle". Without a '-'
  // the find yields npos and the whole text is kept.
  out.formatType = std::string(format.substr(0, format.find('-')));
  return out;
}

std::vector<KoraDownloadItem> ListToDownloadItems(const json::array& items,
                                                  std::string_view defaultFormat) {
  std::vector<KoraDownloadItem> out;
  for (const json::value& element : items) {
    const json::object* item = element.if_object();
    // Elements without a link or without a hash member are dropped silently, unlike the driver's
    // own download, which goes straight to DictToDownloadItem and throws. An item that carries
    // only "sha256" passes this filter, but its sha1sum stays empty.
    if (item && item->contains("link") && (item->contains("sha1") || item->contains("sha256"))) {
      out.push_back(DictToDownloadItem(element, defaultFormat));
    }
  }
  return out;
}

// Both versions are reduced by getDriverVersion before comparing, so builds of one driver rank
// equal: "1.2-1OEM.700" and "1.2-1OEM.800" both become "1.2" and neither is less.
bool driverVersionLess(const std::string& a, const std::string& b) {
  return KoraHclUtil::getDriverVersion(a) < KoraHclUtil::getDriverVersion(b);
}

}  // namespace

// Tells whether `candidate` should replace `best`, by matching each of them against the host. A
// pair matching in driver and firmware always wins, so the last such pair stays. Next comes a
// firmware match, and a driver match alone ranks below that. Both records need a driver version,
// as does the controller, because matchDriverVersion throws when one is missing.
bool KoraHclUtil::_isBetterHclDriverInfo(const KoraHclDriverInfo& best,
                                         const KoraHclDriverInfo& candidate,
                                         KoraHclControllerInfo& controller) {
  bool nd = KoraHclUtil::matchDriverVersion(controller.driverVersion, candidate.driverVersion);
  bool nf = matchFirmwareVersion(controller, candidate.fwVersion);
  bool bd = KoraHclUtil::matchDriverVersion(controller.driverVersion, best.driverVersion);
  bool bf = matchFirmwareVersion(controller, best.fwVersion);
  if (nd && nf) return true;
  // A firmware-only match replaces a best whose firmware differs. If the best's firmware matches
  // too, it is replaced only when its driver does not match and its driver version sorts lower, so
  // a full match is never displaced here. The dereferences are valid because matchDriverVersion
  // has already thrown for a missing version.
  if (nf) return !bf || (!bd && driverVersionLess(*best.driverVersion, *candidate.driverVersion));
  // A driver-only match is taken only while the best matches in neither respect, so it cannot push
  // out a firmware match or an earlier driver match.
  if (nd) return !bf && !bd;
  return false;
}

namespace {

// The firmware item chosen for one listed driver version: the last one matching the host, else
// the first usable one. Adds the listed firmware versions to `fwVersionOnHcl`.
struct FirmwareChoice {
  // Differs from a null `item`: a skipped version stays in driverVersionsOnHcl, whereas a version
  // with no usable firmware item is removed from that list by checkDrivers.
  bool skipVersion = false;  // `firmwares` is not an array
  const json::object* item = nullptr;
};

FirmwareChoice chooseFirmware(const json::object& driverEntry, KoraHclControllerInfo& controller,
                              const std::optional<KoraConfigType>& koraConfigType) {
  const json::value* firmwares = driverEntry.if_contains("firmwares");
  if (!firmwares) {
    if (auto firmware = optionalString(driverEntry, "firmware")) {
      controller.fwVersionOnHcl.push_back(std::string(*firmware));
    }
    // Without a `firmwares` member the driver entry doubles as its own firmware item, so files,
    // tools and disk modes are then read from it. The configuration type is not tested on this
    // path.
    return {false, &driverEntry};
  }
  if (!firmwares->is_array()) return {true, nullptr};
  FirmwareChoice choice;
  for (const json::value& element : firmwares->get_array()) {
    const json::object* item = element.if_object();
    const json::value* firmware = item ? item->if_contains("firmware") : nullptr;
    // Items without a firmware text give nothing to recommend or compare.
    if (!firmware || !firmware->is_string()) continue;
    // Filtering comes before the version is recorded, so firmware unsuited to the requested
    // configuration type is neither chosen nor shown in fwVersionOnHcl.
    if (!KoraHclUtil::fwCompatibleToKoraMode(*item, koraConfigType)) continue;
    std::string_view text = firmware->get_string();
    controller.fwVersionOnHcl.push_back(std::string(text));
    // The first usable item is the fallback and each later match replaces it. With A, B and C
    // listed and B on the host, A is taken first, B replaces it and C does not. The pointer refers
    // into the JSON, which must stay alive while the choice is used.
    if (!choice.item || matchFirmwareVersion(controller, text)) choice.item = item;
  }
  return choice;
}

// The listed record of driver version `version` with the firmware item `firmware` (which names
// its firmware): the driver's type, its download, the firmware's files, tools, licence text (from
// `eula`, the list's licences) and disk modes.
KoraHclDriverInfo listedPair(const std::string& version, const json::object& driverEntry,
                             const json::object& firmware, KoraControllerType controllerType,
                             const json::object* eula) {
  KoraHclDriverInfo record;
  record.driverVersion = version;
  if (auto type = optionalString(driverEntry, "type")) record.driverType = std::string(*type);
  if (const json::value* driver = driverEntry.if_contains("driver")) {
    record.driverLink = DictToDownloadItem(*driver, kDriverFormat);
  }
  if (const json::array* files = optionalArray(firmware, "fwfiles")) {
    record.fwLinks = ListToDownloadItems(*files, kFirmwareFileFormat);
  }
  if (const json::array* tools = optionalArray(firmware, "tools")) {
    record.toolsLinks = ListToDownloadItems(*tools, kDriverFormat);
  }
  if (auto text = optionalString(firmware, "firmware")) {
    record.fwVersion = std::string(*text);
    const json::value* eulaId = driverEntry.if_contains("eula");
    const json::value* licence =
        eulaId && eulaId->is_string() && eula ? eula->if_contains(eulaId->get_string()) : nullptr;
    // An entry without a licence id, or with an id the licence list does not hold, leaves the
    // record's licence unset rather than failing.
    if (licence) record.eula = jsonText(*licence);
  }
  record.diskModes = _getDiskModeInHcl(firmware, controllerType);
  return record;
}

// The listed driver record for driver version `version` with its chosen firmware item. Sets the
// NVMe drives' compatibility when driver and firmware match the host.
KoraHclDriverInfo listedDriver(const std::string& version, const json::object& driverEntry,
                               const json::object& firmware, KoraHclControllerInfo& controller,
                               const HclControllerLookup& lookup) {
  // Items picked from a `firmwares` array already have this member, so the exception concerns a
  // driver entry that stands in for its own firmware item. It ends the check of this controller,
  // not just of this version.
  if (!firmware.contains("firmware")) {
    throw HclFormatError(fmt::format("Driver version {} lists no firmware", version));
  }
  const KoraControllerType controllerType = *controller.controllerType;
  // The firmware is tested first, so a controller without a driver version makes
  // matchDriverVersion throw here only when the firmware matches.
  if (matchFirmwareVersion(controller, optionalString(firmware, "firmware")) &&
      KoraHclUtil::matchDriverVersion(controller.driverVersion, version) &&
      controllerType == KoraControllerType::NVMe) {
    const json::value* support = firmware.if_contains("koraSupport");
    // A missing `koraSupport` means no restriction, so both types are granted. If it is present
    // but yields no type, the disks keep the compatibility they had.
    std::vector<KoraDiskCompatibilityType> types =
        support ? KoraHclUtil::getDiskCompatibleType(support)
                : std::vector{KoraDiskCompatibilityType::diskGroup,
                              KoraDiskCompatibilityType::singleTier};
    if (!types.empty()) {
      for (KoraHclDiskInfo& disk : controller.disks) disk.koraCompatibility = types;
    }
  }
  return listedPair(version, driverEntry, firmware, controllerType, lookup.eula);
}

// Steps for a listed driver name of the release: the listed pairs, the best one and the driver
// and firmware verdicts.
void checkDrivers(const json::object& drivers, KoraHclControllerInfo& controller,
                  const HclControllerLookup& lookup,
                  const std::optional<KoraConfigType>& koraConfigType) {
  std::vector<std::string> versions;
  for (const auto& member : drivers) versions.emplace_back(member.key());
  // Starts with every listed version; those found to have no compatible firmware are erased in the
  // loop below.
  controller.driverVersionsOnHcl = versions;
  controller.driversOnHcl = std::vector<KoraHclDriverInfo>();

  // An index is kept instead of a pointer or reference because driversOnHcl grows inside the loop,
  // and growth may move its elements.
  std::optional<std::size_t> best;
  for (const auto& member : drivers) {
    std::string version(member.key());
    if (!member.value().is_object()) throwWrongKind(version, "an object", member.value());
    const json::object& driverEntry = member.value().get_object();
    FirmwareChoice choice = chooseFirmware(driverEntry, controller, koraConfigType);
    if (choice.skipVersion) continue;
    if (!choice.item) {
      logger().warn("No compatible fw for driver {}", version);
      std::erase(controller.driverVersionsOnHcl.items(), version);
      continue;
    }
    controller.driversOnHcl.push_back(
        listedDriver(version, driverEntry, *choice.item, controller, lookup));
    const KoraHclDriverInfo& added = controller.driversOnHcl.back();
    if (!best ||
        KoraHclUtil::_isBetterHclDriverInfo(controller.driversOnHcl[*best], added, controller)) {
      best = controller.driversOnHcl.size() - 1;
    }
  }

  removeDuplicates(controller.fwVersionOnHcl);
  // With no usable pair, the driver and firmware verdicts stay at the false set by resetVerdicts.
  if (!best) return;
  const KoraHclDriverInfo& chosen = controller.driversOnHcl[*best];
  // Without a host firmware version the verdict keeps the false from resetVerdicts. That reset is
  // also why fwVersionSupported can be dereferenced below.
  if (controller.fwVersion) {
    controller.fwVersionSupported = matchFirmwareVersion(controller, chosen.fwVersion);
  }
  controller.driverVersionSupported =
      KoraHclUtil::matchDriverVersion(controller.driverVersion, chosen.driverVersion);
  // The pair's disk modes count only when the host runs exactly this pair. Otherwise the list
  // stays empty, and checkAgainstEntry falls back to the modes of the release.
  if (*controller.driverVersionSupported && *controller.fwVersionSupported) {
    controller.diskModeOnHcl = chosen.diskModes;
  }
}

// Sets the verdicts to false and the lists to empty rather than null, so an early return further
// on leaves a definite negative answer instead of results from a previous check.
void resetVerdicts(KoraHclControllerInfo& controller) {
  controller.deviceOnHcl = false;
  controller.releaseSupported = false;
  controller.driverVersionSupported = false;
  controller.fwVersionSupported = false;
  controller.cacheConfigSupported = false;
  controller.raidConfigSupported = false;
  controller.queueDepthSupported = false;
  controller.driverVersionsOnHcl = std::vector<std::string>();
  controller.cacheConfigOnHcl = std::vector<std::string>();
  controller.raidConfigOnHcl = std::vector<std::string>();
  controller.fwVersionOnHcl = std::vector<std::string>();
  controller.diskModeOnHcl = std::vector<std::string>();
  controller.koraCompatibility = std::vector<KoraConfigType>();
  controller.queueDepthOnHcl.reset();
}

void addExtraInfo(const json::object& entry, KoraHclControllerInfo& controller) {
  if (controller.extraInfo.isNull()) controller.extraInfo = std::vector<KeyValue>();
  for (std::string_view key : {"hwglink", "releases", "queueDepth"}) {
    if (const json::value* value = entry.if_contains(key)) {
      KeyValue info;
      info.key = key;
      info.value = jsonText(*value);
      controller.extraInfo.push_back(std::move(info));
    }
  }
}

void checkAgainstEntry(KoraHclControllerInfo& controller, const json::object& entry,
                       const std::optional<std::string>& release, bool includeExtraInfo,
                       const HclControllerLookup& lookup,
                       const std::optional<KoraConfigType>& koraConfigType) {
  controller.deviceOnHcl = true;
  const json::object* releases = optionalObject(entry, "releases");
  std::vector<std::string> names;
  if (releases) {
    for (const auto& member : *releases) names.emplace_back(member.key());
  }
  controller.releasesOnHcl = std::move(names);
  if (const json::object* support = optionalObject(entry, "koraSupport")) {
    if (const json::array* modes = optionalArray(*support, "mode")) {
      for (const json::value& mode : *modes) {
        controller.koraCompatibility.push_back(KoraHclCompatibleMode::ConvertHclToMode(
            mode.is_string() ? std::string_view(mode.get_string()) : std::string_view()));
      }
    }
  }
  if (includeExtraInfo) addExtraInfo(entry, controller);

  // Without a requested release, or when the entry does not list it, the check stops just below.
  // The device verdict, release names and configuration modes are filled in by then, and
  // releaseSupported stays false.
  const json::value* releaseValue = release && releases ? releases->if_contains(*release) : nullptr;
  if (!releaseValue) return;
  controller.releaseSupported = true;
  if (!releaseValue->is_object()) throwWrongKind(*release, "an object", *releaseValue);
  const json::object& releaseInfo = releaseValue->get_object();
  const KoraControllerType controllerType = *controller.controllerType;

  // Driver names are direct members of the release object. If the host's driver is not among them,
  // the driver and firmware verdicts stay false and the disk modes are still checked.
  const json::value* drivers =
      controller.driverName ? releaseInfo.if_contains(*controller.driverName) : nullptr;
  if (drivers) {
    if (!drivers->is_object()) throwWrongKind(*controller.driverName, "an object", *drivers);
    checkDrivers(drivers->get_object(), controller, lookup, koraConfigType);
  }
  if (controller.diskModeOnHcl.empty()) {
    controller.diskModeOnHcl = _getDiskModeInHcl(releaseInfo, controllerType);
  }
  removeDuplicates(controller.diskModeOnHcl);
  const auto& modes = controller.diskModeOnHcl;
  const bool ssdEntry = optionalString(entry, "type") == std::optional<std::string_view>("ssd");
  // A mode of "N/A" passes at once, and otherwise the mode must be listed: "Hybrid" against only
  // "All Flash" fails. When no modes are listed at all, an entry of type "ssd" still passes, even
  // if the controller has no disk mode.
  controller.diskModeSupported =
      controller.diskMode == "N/A" ||
      (controller.diskMode &&
       std::find(modes.begin(), modes.end(), *controller.diskMode) != modes.end()) ||
      (modes.empty() && ssdEntry);
}

}  // namespace

// Reduces a driver version to the part that is compared. The last "hnw" is tried first and kept:
// "1.2-1hnw.700" becomes "1.2-1hnw". Otherwise the text is cut before the last "-1OEM", so
// "7.70-1OEM.700" becomes "7.70". Any other text is only trimmed.
std::string KoraHclUtil::getDriverVersion(std::string_view version) {
  if (auto at = version.rfind("hnw"); at != std::string_view::npos) {
    return std::string(version.substr(0, at + 3));
  }
  if (auto at = version.rfind("-1OEM"); at != std::string_view::npos) {
    return std::string(version.substr(0, at));
  }
  return trimmed(version);
}

bool KoraHclUtil::matchDriverVersion(const std::optional<std::string>& a,
                                     const std::optional<std::string>& b) {
  // A missing version is an error here, not a mismatch, so callers must be ready for the
  // exception.
  if (!a || !b) throw KoraError("A driver version to compare is missing");
  return getDriverVersion(*a) == getDriverVersion(*b);
}

// A null entry, a missing or non-text `devicetype` and any value other than "nvme" in any letter
// case all give SCSI, so callers always get a type.
KoraControllerType KoraHclUtil::_getControllerTypeFromHcl(const json::object* entry) {
  const json::value* type = entry ? entry->if_contains("devicetype") : nullptr;
  if (type && type->is_string() && toLowerAscii(type->get_string()) == "nvme") {
    return KoraControllerType::NVMe;
  }
  return KoraControllerType::SCSI;
}

const json::object* KoraHclUtil::_findTheHclEntry(const HclEntryList& entries,
                                                  KoraHclControllerInfo& controller) {
  if (entries.empty()) {
    logger().info("Find no matched hcl entry for controller {}", controller.deviceName);
    return nullptr;
  }
  // The guide record is filled only for a unique match. With several entries the first one is
  // still returned and used for the check, but hwgEntryInfo is left as it was.
  if (entries.size() == 1) {
    const json::object& entry = *entries.front();
    const json::value* id = entry.if_contains("id");
    std::optional<std::int64_t> hwgId = id ? jsonInt(*id) : std::nullopt;
    // The guide record needs an id; without one the entry is still the device's entry, it only
    // cannot be named by its guide id.
    if (hwgId && *hwgId >= INT32_MIN && *hwgId <= INT32_MAX) {
      KoraHwgDeviceInfo info;
      info.hwgId = static_cast<std::int32_t>(*hwgId);
      if (auto model = optionalString(entry, "model")) info.hwgModelName = std::string(*model);
      controller.hwgEntryInfo = std::vector{std::move(info)};
    } else {
      logger().info("The hcl entry for controller {} has no usable id: {}", controller.deviceName,
                    id ? jsonText(*id) : std::string("None"));
    }
    logger().info("Find the unique matched hcl entry for controller {}", controller.deviceName);
  }
  return entries.front();
}

// Missing information counts as compatible: no requested type, a `koraSupport` that is absent or
// not an object, or no mode list. A list that is present must name the wanted mode exactly, so an
// empty one rejects the item.
bool KoraHclUtil::fwCompatibleToKoraMode(const json::object& firmwareItem,
                                         const std::optional<KoraConfigType>& koraConfigType) {
  if (!koraConfigType) return true;
  const json::value* support = firmwareItem.if_contains("koraSupport");
  if (!support || !support->is_object()) return true;
  const json::array* modes = optionalArray(support->get_object(), "mode");
  if (!modes) return true;
  const std::string wanted = KoraHclCompatibleMode::ConvertModeToHcl(*koraConfigType);
  return std::any_of(modes->begin(), modes->end(), [&](const json::value& mode) {
    return mode.is_string() && mode.get_string() == wanted;
  });
}

std::vector<KoraDiskCompatibilityType> KoraHclUtil::getDiskCompatibleType(
    const json::value* koraSupport) {
  std::vector<KoraDiskCompatibilityType> types;
  if (!koraSupport || koraSupport->is_null()) return types;
  if (!koraSupport->is_object()) {
    // Values that are not objects are judged by whether they are empty: an empty array or string,
    // false and 0 give no type, while true or a non-empty array gives diskGroup.
    const bool empty = (koraSupport->is_array() && koraSupport->get_array().empty()) ||
                       (koraSupport->is_string() && koraSupport->get_string().empty()) ||
                       (koraSupport->is_bool() && !koraSupport->get_bool()) ||
                       (koraSupport->is_number() && koraSupport->to_number<double>() == 0);
    if (!empty) types.push_back(KoraDiskCompatibilityType::diskGroup);
    return types;
  }
  const json::array* tiers = optionalArray(koraSupport->get_object(), "tier");
  if (!tiers) return types;
  for (const json::value& tier : *tiers) {
    std::string tag = tier.is_string() ? toLowerAscii(trimView(tier.get_string())) : "";
    // The single-tier tag has to be tested first because a tier may contain both tags:
    // "AF-SingleTier" is lowered to "af-singletier" and must give singleTier, while "AF-Cache"
    // gives diskGroup.
    if (tag.find(KORA_HCL_TAG_SINGLE_TIER) != std::string::npos) {
      appendUnique(types, KoraDiskCompatibilityType::singleTier);
    } else if (tag.find(ALL_FLASH_PREFIX) != std::string::npos) {
      appendUnique(types, KoraDiskCompatibilityType::diskGroup);
    } else {
      logger().info("Unrecognized tier : {}", jsonText(tier));
    }
  }
  return types;
}

void KoraHclUtil::CheckAgainstHcl(KoraHclControllerInfo& controller,
                                  const std::optional<std::string>& release, bool includeExtraInfo,
                                  const std::optional<KoraConfigType>& koraConfigType) {
  KORA_THREAD_EXEC_SCOPE("KoraHclUtil");
  resetVerdicts(controller);
  if (!controller.vendorId) return;
  HclControllerLookup lookup = lookupController(
      controller.vendorId, controller.deviceId, controller.subVendorId, controller.subDeviceId,
      controller.diskCapacity, controller.productId, controller.userSelectedHwgId);
  // A type already on the controller is kept. Otherwise it is derived even when nothing was found,
  // in which case it is SCSI. It must be set before checkAgainstEntry, which dereferences it.
  if (!controller.controllerType) {
    controller.controllerType =
        _getControllerTypeFromHcl(lookup.exact.empty() ? nullptr : lookup.exact.front());
  }
  if (lookup.exact.empty()) {
    logger().info("Find no matching HCl entry for the controller {}", controller.deviceName);
    return;
  }
  const json::object* entry = _findTheHclEntry(lookup.exact, controller);
  if (!entry) return;
  checkAgainstEntry(controller, *entry, release, includeExtraInfo, lookup, koraConfigType);
  // Tested explicitly so that the whole controller is turned into JSON text only when that message
  // will be written.
  if (logger().should_log(spdlog::level::info)) {
    const json::value* id = entry->if_contains("id");
    logger().info("Found {} on HCL, ID {}", toJsonText(controller),
                  id ? jsonText(*id) : std::string("None"));
  }
  logger().info("Skip generating update items...");
}

// Returns one record per listed driver version and firmware item of the release, in the order of
// the JSON. No host or configuration type is involved, so nothing is filtered by compatibility,
// and an unlisted release gives an empty list.
std::vector<KoraHclDriverInfo> KoraHclUtil::ListedPairs(const json::object& entry,
                                                        std::string_view release,
                                                        const json::object* eula) {
  std::vector<KoraHclDriverInfo> out;
  const json::object* releases = optionalObject(entry, "releases");
  const json::value* releaseValue = releases ? releases->if_contains(release) : nullptr;
  if (!releaseValue) return out;
  const KoraControllerType controllerType = _getControllerTypeFromHcl(&entry);
  for (const auto& driver : objectOf(release, *releaseValue)) {
    // A release's disk modes sit beside its driver names.
    if (driver.key() == "koraSupport") continue;
    for (const auto& version : objectOf(driver.key(), driver.value())) {
      const json::object& driverEntry = objectOf(version.key(), version.value());
      const std::string name(version.key());
      auto add = [&](const json::object& firmware) {
        KoraHclDriverInfo& record =
            out.emplace_back(listedPair(name, driverEntry, firmware, controllerType, eula));
        record.driverName = std::string(driver.key());
      };
      // The items the check chooses among: those naming a firmware, or the driver version
      // itself when it lists none.
      const json::value* firmwares = driverEntry.if_contains("firmwares");
      if (!firmwares) {
        // An entry with neither `firmwares` nor `firmware` adds nothing here, whereas listedDriver
        // throws for it.
        if (driverEntry.contains("firmware")) add(driverEntry);
        continue;
      }
      if (!firmwares->is_array()) continue;
      for (const json::value& element : firmwares->get_array()) {
        const json::object* item = element.if_object();
        const json::value* firmware = item ? item->if_contains("firmware") : nullptr;
        if (firmware && firmware->is_string()) add(*item);
      }
    }
  }
  return out;
}

KoraHostHclInfo& KoraHclUtil::CheckAllAgainstHcl(KoraHostHclInfo& host,
                                                 const std::optional<std::string>& release,
                                                 bool includeExtraInfo) {
  KORA_THREAD_EXEC_SCOPE("KoraHclUtil");
  if (host.controllers.isNull()) host.controllers = std::vector<KoraHclControllerInfo>();
  // A release passed by the caller takes precedence; the host's own release is used only when none
  // is given.
  const std::optional<std::string>& checkedRelease = release ? release : host.releaseName;
  for (KoraHclControllerInfo& controller : host.controllers) {
    // Catching per controller keeps one malformed entry or missing version from stopping the
    // others. The failed controller keeps whatever was written before the exception, and
    // hclChecked is still set to true afterwards.
    try {
      CheckAgainstHcl(controller, checkedRelease, includeExtraInfo);
    } catch (const std::exception& e) {
      logger().error("HCL check exception:{}", e.what());
      logger().debug("Checking {} failed: {}", controller.deviceName, describeException(e));
    }
  }
  host.hclChecked = true;
  return host;
}

}  // namespace kora
