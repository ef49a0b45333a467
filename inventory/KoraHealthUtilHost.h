#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/HostSystem.h"
#include "binding/ManagedObject.h"
#include "binding/WireValue.h"

/// The host-object half of the health service's helpers: the local host and Kora system, the
/// one-time import of the host CLI types and the map of the disks Kora uses.
namespace kora::KoraHealthUtil {

/// What the service reaches only on the host itself: its own management agent, the storage
/// pool disk query, the disk group the local CLI reports and the internal Kora system
/// component. Off the host every call fails.
class KoraHostServices {
 public:
  virtual ~KoraHostServices() = default;
  /// The first host of the first host folder of the first datacenter of the local agent.
  virtual HostSystem localHost() = 0;
  /// "tal.kora.host.StoragePoolDiskInfo" records of the host's storage pool.
  virtual std::vector<WireValue> QueryStoragePoolDisks() = 0;
  /// The disk group the local CLI reports, if any.
  virtual std::optional<WireValue> diskGroupFromLocalCli() = 0;
  /// Whether the internal Kora system component runs the single-tier architecture.
  virtual bool koraPexEnabled() = 0;
};

/// The services in use; off the host, ones that fail. Null puts the default back.
std::shared_ptr<KoraHostServices> koraHostServices();
void setKoraHostServices(std::shared_ptr<KoraHostServices> services);

/// Imports the host CLI namespaces the service uses, once per process.
class TovraCliImportor {
 public:
  static bool HasImportTovracliTypes();
  /// Imports the types from `host` (null: the local host) unless done already. A failure is
  /// rethrown and leaves them not imported, so the next call tries again.
  static void importTovracliTypes(const HostSystem* host = nullptr);
  /// The namespaces, in import order.
  static const std::vector<std::string>& typeNames();

 private:
  static std::mutex _lock;
  static bool _hasImportedType;
};

/// The local host's managed object; fails off the host.
HostSystem GetLocalHostSystem();
/// The object registered as "koraSystem"; throws LookupError when none is.
std::shared_ptr<ManagedObject> GetLocalKoraSystem();

/// One disk that Kora uses.
struct KoraDiskEntry {
  WireValue disk;
  bool isCap = false;  ///< capacity disk, else cache disk
  std::optional<std::string> groupUuid;
  /// Set when the entry comes from the storage pool.
  std::optional<WireValue> koraUuid, error, isMounted, isEncrypted, dekId, diskType;
};
/// Kora disk UUID -> entry, in the order found.
using KoraDiskMap = std::vector<std::pair<std::string, KoraDiskEntry>>;

/// The disks of the storage pool entries that have both a Kora UUID and a disk.
KoraDiskMap koraDisksFromStoragePool(const std::vector<WireValue>& poolDisks);
/// The cache and capacity disks of every disk group ("diskMapping", each with "ssd" and
/// "nonSsd") that carry Kora disk information.
KoraDiskMap koraDisksFromStorageInfo(const WireValue& storageInfo);

/// The disks Kora uses on this host: from the storage pool in the single-tier architecture,
/// else from the disk groups of the local Kora system (null: ask IsKoraMaxEnabledInHost).
KoraDiskMap GetAllKoraDisksMapping(std::optional<bool> isKoraMaxEnabledInHost = std::nullopt);

/// False unless the "KORA2_Configure" feature is on; then the configuration's
/// `koraPexEnabled` (null: the internal Kora system's answer). Failures are logged as false.
bool GetKoraMaxEnabled(const WireValue* koraConfig = nullptr);
bool IsKoraMaxEnabledInHost(const WireValue* koraConfig = nullptr);

}  // namespace kora::KoraHealthUtil
