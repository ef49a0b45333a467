/*
 * Finds the disks Kora uses on the local host and answers two questions about it: whether the
 * single-tier architecture is on, and whether the CLI types are imported. Host access goes through
 * one installed services object, shared by the process under a mutex, and a default that throws
 * takes its place when none is installed. The disk map is built from either the storage pool query
 * or the disk groups of the Kora system, with the local CLI as a fallback for the latter. Two pure
 * converters turn those answers into the same map type, so callers need not know which source was
 * read.
 */
#include "inventory/KoraHealthUtilHost.h"

#include <fmt/format.h>

#include "binding/DynamicTypeImporter.h"
#include "binding/MoManager.h"
#include "support/Errors.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace kora::KoraHealthUtil {

namespace {

/// What a process sees where it does not run on a Tovra host.
class AbsentHostServices : public KoraHostServices {
 public:
  HostSystem localHost() override { fail("the local management agent"); }
  std::vector<WireValue> QueryStoragePoolDisks() override { fail("the storage pool"); }
  std::optional<WireValue> diskGroupFromLocalCli() override { fail("the local CLI"); }
  bool koraPexEnabled() override { fail("the internal Kora system"); }

 private:
  // Being noreturn, this lets the overrides above that have a return type end in a call to it
  // without a return statement.
  [[noreturn]] static void fail(const char* what) {
    throw KoraError(fmt::format("Cannot reach {}: it exists only on a Tovra host", what));
  }
};

// Guards installedServices. Readers take a copy of the shared pointer under the lock, so services
// that are replaced stay alive until their last user lets go.
std::mutex servicesMutex;
std::shared_ptr<KoraHostServices> installedServices;

// The UUID from the disk's koraDiskInfo. A disk without that object, or with a UUID that is
// missing, empty or not a string, gives nullopt, which the callers take to mean that Kora does not
// use the disk.
std::optional<std::string> koraUuidOf(const WireValue& disk) {
  const WireValue& info = disk.field("koraDiskInfo");
  if (info.kind() != WireValue::Kind::Object) return std::nullopt;
  const WireValue& uuid = info.field("koraUuid");
  if (uuid.kind() != WireValue::Kind::String || uuid.asString().empty()) return std::nullopt;
  return uuid.asString();
}

KoraDiskEntry groupDisk(const WireValue& disk, bool isCap, std::optional<std::string> groupUuid) {
  KoraDiskEntry entry;
  entry.disk = disk;
  entry.isCap = isCap;
  entry.groupUuid = std::move(groupUuid);
  return entry;
}

}  // namespace

std::shared_ptr<KoraHostServices> koraHostServices() {
  std::lock_guard lock(servicesMutex);
  if (installedServices) return installedServices;
  static const auto absent = std::make_shared<AbsentHostServices>();
  return absent;
}

void setKoraHostServices(std::shared_ptr<KoraHostServices> services) {
  std::lock_guard lock(servicesMutex);
  installedServices = std::move(services);
}

std::mutex TovraCliImportor::_lock;
bool TovraCliImportor::_hasImportedType = false;

const std::vector<std::string>& TovraCliImportor::typeNames() {
  static const std::vector<std::string> names = {"tal.TovraCLI.CLIFault",
                                                 "tal.TovraCLI.kora.network",
                                                 "tal.TovraCLI.network.firewall.ruleset",
                                                 "tal.TovraCLI.network.firewall",
                                                 "tal.TovraCLI.kora.cluster",
                                                 "tal.TovraCLI.system.version",
                                                 "tal.TovraCLI.software.zib",
                                                 "tal.TovraCLI.nvme.device",
                                                 "tal.TovraCLI.vm.process",
                                                 "tal.TovraCLI.rdma.device"};
  return names;
}

bool TovraCliImportor::HasImportTovracliTypes() {
  std::lock_guard lock(_lock);
  return _hasImportedType;
}

void TovraCliImportor::importTovracliTypes(const HostSystem* host) {
  // Held for the whole import: a second caller waits here, then finds the flag set and returns.
  // HasImportTovracliTypes takes the same lock, so it also waits while an import runs.
  std::lock_guard lock(_lock);
  if (_hasImportedType) return;
  HostSystem target = host ? *host : GetLocalHostSystem();
  logger().info("Begin to import tovracli types");
  DynamicTypeImporter importer(target.stub(), target);
  for (const std::string& name : typeNames()) importer.ImportTypes(name);
  // Set after the last name, so an exception part way leaves it false and the next call starts
  // again from the first name.
  _hasImportedType = true;
}

HostSystem GetLocalHostSystem() { return koraHostServices()->localHost(); }

std::shared_ptr<ManagedObject> GetLocalKoraSystem() {
  return GetMoManager().LookupObject("koraSystem");
}

KoraDiskMap koraDisksFromStoragePool(const std::vector<WireValue>& poolDisks) {
  KoraDiskMap disks;
  for (const WireValue& entry : poolDisks) {
    const WireValue& uuid = entry.field("koraUuid");
    const WireValue& disk = entry.field("disk");
    if (uuid.kind() != WireValue::Kind::String || uuid.asString().empty() || disk.isUnset())
      continue;
    KoraDiskEntry record;
    record.disk = disk;
    // Storage pool disks have no separate cache tier here, so they are all marked as capacity
    // disks and groupUuid stays unset.
    record.isCap = true;
    record.koraUuid = uuid;
    record.error = entry.field("error");
    record.isMounted = entry.field("isMounted");
    record.isEncrypted = entry.field("isEncrypted");
    record.dekId = entry.field("dekId");
    record.diskType = entry.field("diskType");
    // Nothing checks for a UUID already present: two pool entries with the same UUID give two
    // records.
    disks.emplace_back(uuid.asString(), std::move(record));
  }
  return disks;
}

KoraDiskMap koraDisksFromStorageInfo(const WireValue& storageInfo) {
  KoraDiskMap disks;
  const WireValue& mapping = storageInfo.field("diskMapping");
  if (mapping.kind() != WireValue::Kind::Array) return disks;
  for (const WireValue& group : mapping.asArray()) {
    const WireValue& cache = group.field("ssd");
    std::optional<std::string> groupUuid;
    // The cache disk's UUID doubles as the UUID of its group. With cache disk A and capacity disks
    // B and C, the map gets A with isCap false, then B and C with isCap true, all three with
    // groupUuid A. If the cache disk has no UUID it is left out, but B and C are still listed,
    // without a groupUuid.
    if (!cache.isUnset()) groupUuid = koraUuidOf(cache);
    if (groupUuid) disks.emplace_back(*groupUuid, groupDisk(cache, false, groupUuid));
    const WireValue& capacity = group.field("nonSsd");
    if (capacity.kind() != WireValue::Kind::Array) continue;
    for (const WireValue& disk : capacity.asArray())
      if (std::optional<std::string> uuid = koraUuidOf(disk))
        disks.emplace_back(*uuid, groupDisk(disk, true, groupUuid));
  }
  return disks;
}

KoraDiskMap GetAllKoraDisksMapping(std::optional<bool> isKoraMaxEnabledInHost) {
  // An explicit true or false from the caller skips this question to the host.
  if (!isKoraMaxEnabledInHost) isKoraMaxEnabledInHost = IsKoraMaxEnabledInHost();
  if (*isKoraMaxEnabledInHost) {
    try {
      return koraDisksFromStoragePool(koraHostServices()->QueryStoragePoolDisks());
    } catch (const std::exception&) {
      // A failed pool query ends in an empty map. It does not fall through to the disk groups, so
      // callers cannot tell a failure from a host without disks except by the log.
      logWithTrace(logger(), spdlog::level::err,
                   "Failed to query API QueryStoragePoolDisks or spec is changed.");
      return {};
    }
  }
  WireValue storageInfo;
  try {
    // The object lookup and the property read share this try block, so a failure of either leads
    // to the CLI fallback.
    storageInfo = GetLocalKoraSystem()->property("config.storageInfo");
  } catch (const std::exception& e) {
    logger().error("Failed to fetch Kora storage info : {}", e.what());
    // Starts from an empty mapping in the shape of the real property. If the CLI reports no group
    // or fails too, the converter below then returns an empty map.
    storageInfo =
        WireValue::object("KoraHostConfigInfoStorageInfo",
                          {{"diskMapping", WireValue::array("ArrayOfKoraHostDiskMapping")}});
    try {
      if (std::optional<WireValue> group = koraHostServices()->diskGroupFromLocalCli()) {
        WireValue mapping = WireValue::array("ArrayOfKoraHostDiskMapping");
        // The CLI reports at most one group, so it is wrapped in an array for
        // koraDisksFromStorageInfo to read like the configured mapping.
        mapping.append(*group);
        storageInfo.set("diskMapping", std::move(mapping));
      }
    } catch (const std::exception& cli) {
      logger().error("Failed to fetch Kora storage info : {}", cli.what());
    }
  }
  return koraDisksFromStorageInfo(storageInfo);
}

bool GetKoraMaxEnabled(const WireValue* koraConfig) {
  // Tested first, so with the feature off or unset neither the configuration nor the host is
  // consulted.
  if (!featureState()->get("KORA2_Configure").value_or(false)) return false;
  try {
    if (!koraConfig) return koraHostServices()->koraPexEnabled();
    const WireValue& enabled = koraConfig->field("koraPexEnabled");
    // A field that is absent or not a boolean counts as disabled rather than as an error.
    return enabled.kind() == WireValue::Kind::Boolean && enabled.asBool();
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Fail to get koraPexEnabled in host");
  }
  return false;
}

bool IsKoraMaxEnabledInHost(const WireValue* koraConfig) { return GetKoraMaxEnabled(koraConfig); }

}  // namespace kora::KoraHealthUtil
