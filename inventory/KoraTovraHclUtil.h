#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/DataObject.h"
#include "binding/HostSystem.h"
#include "binding/StubAdapter.h"
#include "binding/WireValue.h"
#include "inventory/HostNetworkInfo.h"
#include "model/KoraHclHostTypes.h"
#include "support/Profiler.h"

namespace kora {

class VendorToolAbstraction;

/// One row a host source answered (a device, path, adapter, PCI function or version), its
/// fields named after the output columns without blanks; a field the row lacks reads as null.
using SourceRecord = Object;

/// One storage adapter as the vendor tools and the assembly see it.
struct AdapterEntry {
  std::string adapterName;
  std::vector<std::string> disks;      ///< device names, one per path through the adapter
  std::vector<std::string> koraDisks;  ///< the Kora disks among them
  std::vector<SourceRecord> paths;     ///< per device name, the path listed last for it
};

/// Everything one inventory run read from a host, keyed for the per-adapter steps.
struct SysInfo {
  std::optional<std::vector<WireValue>> kernelModuleInfo;  ///< null: versions from the quib
  std::vector<std::string> koraDisks;
  std::vector<SourceRecord> disks;
  std::vector<SourceRecord> paths;
  std::vector<std::pair<std::string, SourceRecord>> adapters;  ///< by name, in list order
  std::map<std::string, SourceRecord> pcidevices;
  std::optional<std::string> version;
  std::shared_ptr<VendorToolAbstraction> toolAbstraction;
  std::vector<std::string> deviceAdapters;
  std::map<std::string, std::vector<std::string>> devicesAdapterMap;
  std::vector<std::string> adaptersUsedByKora;
  std::map<std::string, SourceRecord> pathMap;
  std::map<std::string, SourceRecord> disksMap;
  std::map<std::string, AdapterEntry> adapterInfo;
  std::vector<std::string> nvmeAdapters;
  std::vector<KoraHclCpuInfo> cpus;

  /// The adapter record of that name, or null.
  const SourceRecord* adapter(const std::string& name) const;
};

/// Controllers by adapter name, in insertion order.
using ControllerMap = std::vector<KoraHclControllerInfo>;

/// Fake controllers of the stress options and the PCI records of those that give an address.
struct FakeControllers {
  ControllerMap controllers;
  std::map<std::string, SourceRecord> pcidevices;
};

/// Collects one Tovra host's storage controllers, disks, network adapters and memory into a host
/// record, through the host's management API. Every per-adapter, per-tool and per-source step
/// is guarded, so one odd adapter never costs the others.
class KoraTovraHclUtil {
 public:
  /// The derived release name under which the compatibility list files it.
  static const std::map<std::string, std::string> HclVersionMap;

  /// The console inventory of one host: always reads every adapter; `hostname` and `pwd` are
  /// not used. Throws when the types, kernel modules, version or PCI list cannot be read.
  static KoraHostHclInfo GetHardwareInfoFromTovracli(
      const HostSystem& host, bool onlyKora = true, bool driverInfoFromQuib = true,
      bool vendorInfo = false, bool fetchPnics = true, Profiler* profiler = nullptr,
      const std::optional<std::string>& hostname = std::nullopt,
      const std::optional<std::string>& pwd = std::nullopt);

  /// Collects a system-information record (on the host: from the kernel information tree).
  using SysInfoCollector = std::function<SysInfo(const HostSystem* host, bool onlyKora,
                                                 bool driverInfoFromQuib, Profiler& profiler)>;
  /// The same shape for the on-host service, with the collector that reads the system.
  static KoraHostHclInfo GetHardwareInfo(const HostSystem* host, const SysInfoCollector& collector,
                                         bool onlyKora = true, bool driverInfoFromQuib = true,
                                         bool vendorInfo = false, bool fetchPnics = true,
                                         Profiler* profiler = nullptr, bool fetchComputeRes = true);

  /// Makes the host CLI namespaces the inventory calls known; throws the binding's failures.
  static void ImportDynamicTypes(const HostSystem& host);

  /// Reads the host's sources into a system-information record.
  static SysInfo GetDataFromTovracli(const HostSystem& host, bool onlyKora = true,
                                     bool driverInfoFromQuib = true, Profiler* profiler = nullptr);

  /// Builds the system-information record from the rows read. Throws KoraError without a
  /// version record and the binding's failures when the PCI list cannot be read.
  static SysInfo GetSysInfoFromData(
      std::vector<SourceRecord> paths, const std::vector<SourceRecord>& adapters,
      const std::optional<SourceRecord>& version, std::vector<SourceRecord> disks,
      std::vector<std::string> nvmeAdapters, std::vector<KoraHclCpuInfo> cpus,
      std::optional<std::vector<WireValue>> kernelModuleInfo, bool onlyKora,
      std::shared_ptr<StubAdapter> conn, Profiler& profiler);

  /// Adapter name -> PCI record of the function its description names, from one PCI listing.
  static std::map<std::string, SourceRecord> GetPciDeviceInfo(
      const std::shared_ptr<StubAdapter>& conn,
      const std::vector<std::pair<std::string, SourceRecord>>& adapters);

  /// Assembles the host record from a system-information record.
  static KoraHostHclInfo GetHardwareInfoFromSysInfo(SysInfo& sysInfo, Profiler& profiler,
                                                    bool onlyKora = true, bool vendorInfo = false,
                                                    const HostSystem* host = nullptr,
                                                    bool fetchPnics = true,
                                                    bool fetchComputeRes = true);

  /// Fills firmware, tool, issue and disk fields of the controller from the vendor tools.
  static void GetControllerInformation(KoraHclControllerInfo& controllerOut,
                                       const std::string& adapterName, const SysInfo& sysInfo,
                                       bool vendorInfo = false);

  /// The driver's version from the module list (or the quib without one); null on failure.
  static std::optional<std::string> LookupDriverVersion(
      const std::string& driver, const std::optional<std::vector<WireValue>>& kernelModuleInfo);

  /// "Tovra 7.0 U3" from the product, version and update texts; null when not derivable.
  static std::optional<std::string> VersionString(const Value& product, const Value& version,
                                                  const Value& update);

  /// "N/A" without disks, "Hybrid" when one is not solid state, else "All Flash".
  static std::string GetDiskMode(const std::vector<SourceRecord>& disks);

  /// Appends one key/value entry to the controller's extra information.
  static void addExtraInfo(KoraHclControllerInfo& controllerOut, const std::string& key,
                           const std::string& value);

  /// A registry of the present vendor tools, each having taken its listing over `conn`.
  static std::shared_ptr<VendorToolAbstraction> GetVendorToolAbstraction(
      std::shared_ptr<StubAdapter> conn);

  /// The physical network adapters: the stress option's fakes, else the host's list.
  static std::vector<KoraHclNicInfo> GetPhysicalNicInfo(const SysInfo& sysInfo, Profiler* profiler,
                                                        const HostSystem* host);

  /// Fills driver, firmware and link speed of one adapter from the quib; throws on failure.
  static void PopulatePnicProps(const std::string& device, KoraHclNicInfo& nicInfo);

  /// Fills the RDMA and DCB state of one adapter from the quib; never throws.
  static void PopulatePnicDcbConfig(const std::string& device, KoraNicRdmaInfo& rdmaConfig);

  /// The fake controllers of the stress options; `host` answers their driver versions.
  static FakeControllers GetControllerInfoFromStressOptions(const HostSystem* host = nullptr);

  /// Hides and adds controllers as the stress options say.
  static ControllerMap ManipulateControllersWithStressOptions(ControllerMap controllers,
                                                              SysInfo* sysInfo = nullptr,
                                                              const HostSystem* host = nullptr);

  /// The fake network adapters of the stress options; faulty entries end the list.
  static std::vector<KoraHclNicInfo> GetFakePnicWithStressOption();

  /// The fake processors of the stress options. Throws RecordError for an unknown field.
  static std::vector<KoraHclCpuInfo> GetFakeCpuWithStressOption();

  /// The fake processors when any, else the packages of the system-information record.
  static std::vector<KoraHclCpuInfo> GetCpuInfo(const SysInfo& sysInfo);

  /// The processor packages under the quib node "/hardware/cpu/"; fails off the host.
  static std::vector<KoraHclCpuInfo> GetCpuListFromQuib();

  /// The adapter entry of `sysInfo` for an adapter name, as the data step builds it.
  static AdapterEntry makeAdapterEntry(const SysInfo& sysInfo, const std::string& adapterName);

  /// The parsed JSON output of "/bin/localcli --formatter=json" followed by the command's words,
  /// run with the given logging, time-out (seconds, 0 for none) and resource group. Throws
  /// KoraError "localcli %s failed: rc = %d" for a non-zero status, and off the host.
  static boost::json::value LocalCli(const std::string& cmd, bool log_enable = true,
                                     double timeout = 0, bool use_host_tmp = true);
  static boost::json::value RunLocalcli(const std::string& cmd, bool log_enable = true,
                                        double timeout = 0, bool use_host_tmp = true);
  /// The same with the command given as words: each word is one argument, whatever it holds.
  static boost::json::value LocalCli(const std::vector<std::string>& words, bool log_enable = true,
                                     double timeout = 0, bool use_host_tmp = true);

  /// "storage core device list --skip-slow-fields" (120-second time-out), parsed.
  static boost::json::value GetStorageDeviceInfoFromLocalcli(bool use_host_tmp = true);
  /// The SMART statistics of one device (15-second time-out); throws KoraError with the
  /// command's error text when it fails.
  static boost::json::value GetSmartStatsFromLocalcli(const std::string& device,
                                                      bool use_host_tmp = true);
  /// The on-host inventory through the local CLI and the kernel information tree: every
  /// adapter, raw vendor data kept, no network adapters or compute resource (no host object).
  static KoraHostHclInfo GetHardwareInfoFromLocalcli(bool use_host_tmp = true);
  /// The system-information record GetHardwareInfoFromLocalcli assembles from.
  static SysInfo GetDataFromLocalcli(bool use_host_tmp, Profiler& profiler);

  /// Device records (`Device`, `IsSSD`, `Model`, `Size`) from the quib; fails off the host.
  static std::vector<SourceRecord> GetCoreDeviceListFromQuib();
  /// Path records (`Adapter`, `Device`, `Target`, `Model`, `IsSSD` of the device whose name the
  /// path's device name contains); fails off the host.
  static std::vector<SourceRecord> GetCorePathListFromQuib(const std::vector<SourceRecord>& disks);
  /// Adapter records (`HBAName`, `Driver`); fails off the host.
  static std::vector<SourceRecord> GetCoreAdapterListFromQuib();
  /// The NVMe adapter names; fails off the host.
  static std::vector<std::string> GetNvmeAdapterAliasesFromQuib();
  /// The version record from the quib, else (logged) the one `conn` answers.
  static SourceRecord GetHostVersionFromQuib(const std::shared_ptr<StubAdapter>& conn);
  /// The adapter's maximum queue depth; null (logged) when it cannot be read.
  static std::optional<std::int64_t> LookupControllerQueueDepth(const std::string& controller);
  /// One map per PCI record with "Vendor ID", "Device ID", "SubVendor ID", "SubDevice ID",
  /// "Hnkernel Name", "Module Name" and "Device Name".
  static boost::json::array convertPciDeviceToMap(const std::vector<SourceRecord>& pcidevices);

  /// What one target's disk should be marked as.
  struct SsdMarking {
    bool isSsd = false;
    std::string diskUuid;
  };
  /// Starts one marking task per target on the storage system, then waits for each in order.
  static void RemediateSsdMarking(const HostStorageSystem& ss, const SysInfo& sysInfo,
                                  const std::map<std::string, SsdMarking>& targetToDisk);
  /// Adds ("true") or removes ("false") the tovraupdate firewall rule through the local CLI;
  /// nothing without one. Throws KoraError for another text and when the CLI cannot run.
  static void setTovraupdateFirewallRule(const std::string& enabled);
};

/// QUIB node under which every physical adapter has a child named after it.
inline constexpr const char* QUIB_NET_PNICS = "/net/pNics";

/// A record whose fields are the map's keys with every blank removed; values unchanged.
SourceRecord dictObject(const boost::json::object& map);

/// A map becomes one record, a sequence of maps a sequence of records; anything else stays.
std::vector<SourceRecord> convertToObjectsFromDict(const boost::json::value& value);

/// Virtual adapter keys, each with the port key, switch UUID or network id it uses, in order.
using VnicPortMap = std::vector<std::pair<std::string, std::string>>;
/// Kernel interface name -> physical adapter names behind it, both in the order found.
using KoraPnicMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// Maps each kernel interface of the three maps to the physical uplinks of its standard switch,
/// distributed switch or opaque network. Never throws: a failure is logged and what was mapped
/// before it is returned.
KoraPnicMap GetPnicFromHostNetInfo(const HostNetworkInfo* netInfo,
                                   const VnicPortMap& vsVnicPortMap = {},
                                   const VnicPortMap& dvsVnicPortMap = {},
                                   const VnicPortMap& opaqueVnicPortMap = {});

/// The SHA-1 digest of the file's bytes as 40 lowercase hex digits; throws std::system_error.
std::string sha1sum(const std::string& filename);

/// Disks are always fetched.
bool IsSkipFetchingDisks();

/// The row's field as text; null when unset. Throws KoraError when it holds something else.
std::optional<std::string> textField(const SourceRecord& record, std::string_view field);
/// The row's field as an integer; null when unset. Throws KoraError when it holds no integer.
std::optional<std::int64_t> intField(const SourceRecord& record, std::string_view field);
/// The row's field as a flag; null when unset. Throws KoraError when it holds no boolean.
std::optional<bool> boolField(const SourceRecord& record, std::string_view field);

/// A host CLI row as a source record.
SourceRecord sourceRecord(const DataObject& row);

/// Runs one read of source rows; a failure is logged as the warning "Failed to read the <what>:
/// <error>" and answered false, so that one malformed row costs that read and nothing more.
bool guardedRead(std::string_view what, const std::function<void()>& read);

/// Sectors of this size report their capacity in marketed gigabytes.
inline constexpr std::int64_t DISK_SECTOR_SIZE_512_BYTES = 512;
/// Bytes in one marketed gigabyte.
inline constexpr std::int64_t GBOnPackage = 1000000000;

/// A record field's value as JSON (texts, numbers, flags, null and sequences of them).
boost::json::value jsonOfValue(const Value& value);

}  // namespace kora
