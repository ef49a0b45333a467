// The assembly half of KoraTovraHclUtil: from a system-information record to the host record.

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/serialize.hpp>

#include "binding/RecordJson.h"
#include "inventory/KoraTovraHclUtil.h"
#include "inventory/VendorToolAbstraction.h"
#include "model/HostMeasures.h"
#include "support/Errors.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"
#include "support/Quib.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace {

// Builds the host record from what one inventory run read. GetHardwareInfo runs the collector and
// passes its record to GetHardwareInfoFromSysInfo, which fills one controller per adapter name,
// applies the stress options to the finished list, then adds network adapters, processors and
// memory. GetControllerInformation supplies the firmware, issue and disk fields, from a vendor
// tool when one knows the adapter and from the path rows otherwise. Controllers are filled in
// place, so a read that fails leaves its fields unset and keeps what was set before. The JSON
// readers keep an absent or null member apart from an empty one.
template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

/// A text member of a tool's answer; null when absent or null.
std::optional<std::string> toolText(const boost::json::object& info, std::string_view key) {
  const boost::json::value* value = info.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  // Text is returned as it is, because serializing it would add quotes; other kinds become their
  // JSON text, so the number 7 reads as "7".
  if (value->is_string()) return std::string(value->get_string());
  return boost::json::serialize(*value);
}

/// A present key of a tool's answer; throws KoraError when the tool left it out.
std::optional<std::string> requiredToolText(const boost::json::object& info, std::string_view key) {
  // Only the key's presence is checked: a key holding null passes and reads as null, so a tool can
  // state that it has no value.
  if (!info.contains(key)) throw KoraError(fmt::format("The tool's answer lacks '{}'", key));
  return toolText(info, key);
}

// An absent or null member gives a null array, an empty list gives an empty one. A member that is
// not a list throws.
Array<Fault> faults(const boost::json::object& info, std::string_view key) {
  Array<Fault> issues;
  const boost::json::value* value = info.if_contains(key);
  if (!value || value->is_null()) {
    issues.setNull();
    return issues;
  }
  for (const auto& item : value->as_array()) {
    AnyRecord record = recordFromJson("quill.MethodFault", item.as_object(), UnknownFields::Ignore);
    // Ownership moves from the record to the unique_ptr within this one expression. The cast is
    // not checked at run time; it relies on the record having been made under the type name
    // "quill.MethodFault".
    issues.push_back(
        Fault(std::unique_ptr<MethodFault>(static_cast<MethodFault*>(record.release().release()))));
  }
  return issues;
}

Array<std::string> texts(const boost::json::object& info, std::string_view key) {
  Array<std::string> items;
  const boost::json::value* value = info.if_contains(key);
  if (!value || value->is_null()) {
    items.setNull();
    return items;
  }
  // One item that is not text throws, so the caller gets the whole list or none of it.
  for (const auto& item : value->as_array()) items.push_back(std::string(item.as_string()));
  return items;
}

std::optional<bool> toolFlag(const boost::json::object& info, std::string_view key) {
  const boost::json::value* value = info.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  // Accepts JSON booleans only; a number such as 1 throws instead of counting as true.
  return value->as_bool();
}

/// The disk record of a path as the host reports it.
KoraHclDiskInfo pathDisk(const SourceRecord& path, const AdapterEntry& entry) {
  KoraHclDiskInfo disk;
  disk.deviceName = textField(path, "Device").value_or("");
  disk.koraDisk = contains(entry.koraDisks, disk.deviceName);
  // No tool described this disk, so both lists are null; empty lists would say that a tool looked
  // and found nothing.
  disk.issues.setNull();
  disk.remediableIssues.setNull();
  disk.model = textField(path, "Model");
  disk.isSsd = boolField(path, "IsSSD");
  return disk;
}

/// Runs one read of an adapter's source records; a value of the wrong kind is logged and leaves
/// the fields of that read unset, so the other reads and adapters still count.
void guardedRead(const std::string& adapter, std::string_view what,
                 const std::function<void()>& read) {
  // The qualified name reaches the two-argument function of the header. Unqualified, the lookup
  // would stop at this three-argument one, which hides it inside the unnamed namespace.
  kora::guardedRead(fmt::format("{} of adapter {}", what, adapter), read);
}

// A failing quib, a missing "cur" and a value that is not text all end in "localhost", so the host
// record always has a name.
std::string hostnameFromQuib() {
  try {
    boost::json::value node = quib()->get("/config/Misc/strOpts/HostName");
    return std::string(node.as_object().at("cur").as_string());
  } catch (const std::exception&) {
    return "localhost";
  }
}

}  // namespace

KoraHostHclInfo KoraTovraHclUtil::GetHardwareInfo(const HostSystem* host,
                                                  const SysInfoCollector& collector, bool onlyKora,
                                                  bool driverInfoFromQuib, bool vendorInfo,
                                                  bool fetchPnics, Profiler* profiler,
                                                  bool fetchComputeRes) {
  // Holds a profiler only when the caller passed none. It is declared at function level because
  // the pointer taken from it is used until the assembly has returned.
  std::optional<Profiler> own;
  if (!profiler) {
    profiler = &own.emplace();
    profiler->reset();
  }
  // The collector is asked for every adapter whatever onlyKora says; the filter is applied later,
  // in the adapter loop of the assembly.
  SysInfo sysInfo = collector(host, false, driverInfoFromQuib, *profiler);
  return GetHardwareInfoFromSysInfo(sysInfo, *profiler, onlyKora, vendorInfo, host, fetchPnics,
                                    fetchComputeRes);
}

KoraHostHclInfo KoraTovraHclUtil::GetHardwareInfoFromSysInfo(SysInfo& sysInfo, Profiler& profiler,
                                                             bool onlyKora, bool vendorInfo,
                                                             const HostSystem* host,
                                                             bool fetchPnics,
                                                             bool fetchComputeRes) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  // Rows of the host's Kora disks, gathered once; a name without a row is dropped. Each controller
  // with an adapter row gets its disk mode from this host-wide list, not from its own disks.
  std::vector<SourceRecord> koraDisks;
  for (const std::string& disk : sysInfo.koraDisks)
    if (auto it = sysInfo.disksMap.find(disk); it != sysInfo.disksMap.end())
      koraDisks.push_back(it->second);
  ControllerMap controllers;
  for (const std::string& name : sysInfo.deviceAdapters) {
    KoraHclControllerInfo controller;
    controller.deviceName = name;
    controller.usedByKora = contains(sysInfo.adaptersUsedByKora, name);
    // Skipping here, before any read, also spares the vendor tool calls for adapters that would
    // not be reported.
    if (onlyKora && !*controller.usedByKora) continue;
    if (const SourceRecord* adapter = sysInfo.adapter(name)) {
      guardedRead(name, "driver", [&] { controller.driverName = textField(*adapter, "Driver"); });
      {
        // The block ends this measurement before the disk mode's begins. A driver name that could
        // not be read is looked up as an empty text.
        auto scope = profiler.run("cls._LookupDriverVersion");
        controller.driverVersion =
            LookupDriverVersion(controller.driverName.value_or(""), sysInfo.kernelModuleInfo);
      }
      auto scope = profiler.run("cls.checkDiskMode");
      controller.diskMode = GetDiskMode(koraDisks);
    }
    if (auto pci = sysInfo.pcidevices.find(name); pci != sysInfo.pcidevices.end()) {
      // All four ids or none: a controller without a vendor id is not looked up.
      guardedRead(name, "PCI ids", [&] {
        auto vendorId = intField(pci->second, "VendorID");
        auto deviceId = intField(pci->second, "DeviceID");
        auto subVendorId = intField(pci->second, "SubVendorID");
        auto subDeviceId = intField(pci->second, "SubDeviceID");
        // Assigned only after all four reads have returned: if SubDeviceID holds text, intField
        // throws first and none of the ids is set. A field that is merely unset does not throw and
        // arrives as null.
        controller.vendorId = vendorId;
        controller.deviceId = deviceId;
        controller.subVendorId = subVendorId;
        controller.subDeviceId = subDeviceId;
      });
      guardedRead(name, "PCI names", [&] {
        // An unset part is written as "None", so a row with only the device name "X1" gives "None
        // X1".
        controller.deviceDisplayName =
            fmt::format("{} {}", textField(pci->second, "VendorName").value_or("None"),
                        textField(pci->second, "DeviceName").value_or("None"));
      });
      // Runs only for adapters with a PCI record; the others get neither a disk list nor the
      // "vendorToolAvailable" entry.
      GetControllerInformation(controller, name, sysInfo, vendorInfo);
    }
    if (contains(sysInfo.nvmeAdapters, name)) {
      auto entry = sysInfo.adapterInfo.find(name);
      // The first disk stands for the whole NVMe adapter, so an entry without disks leaves the
      // product, capacity and type unset.
      if (entry != sysInfo.adapterInfo.end() && !entry->second.disks.empty()) {
        if (auto disk = sysInfo.disksMap.find(entry->second.disks.front());
            disk != sysInfo.disksMap.end()) {
          guardedRead(name, "NVMe drive", [&] {
            auto productId = textField(disk->second, "Model");
            auto diskCapacity = intField(disk->second, "Size");
            controller.productId = productId;
            controller.diskCapacity = diskCapacity;
            controller.controllerType = KoraControllerType::NVMe;
          });
        }
      }
    }
    controllers.push_back(std::move(controller));
  }
  {
    auto scope = profiler.run("cls.ManipulateControllersWithStressOptions");
    // Works on the complete list, after the onlyKora filter, so controllers added here are not
    // filtered. It gets the record through a non-const pointer, and the steps below read the
    // record as this call leaves it.
    controllers = ManipulateControllersWithStressOptions(std::move(controllers), &sysInfo, host);
  }
  std::vector<KoraHclNicInfo> pnics;
  if (fetchPnics) {
    auto scope = profiler.run("cls._GetPhysicalNicInfo");
    try {
      // Throws when there are neither fakes nor a host; the host record then goes out with an
      // empty adapter list.
      pnics = GetPhysicalNicInfo(sysInfo, &profiler, host);
    } catch (const std::exception&) {
      logWithTrace(logger(), spdlog::level::err, "Failed to get pnics");
    }
  }
  std::optional<KoraHclComputeResource> computeResource;
  if (fetchComputeRes) {
    std::vector<KoraHclCpuInfo> cpus;
    if (isKoraCpuCheckEnabled()) {
      auto scope = profiler.run("cls._GetCpuInfo");
      cpus = GetCpuInfo(sysInfo);
    }
    try {
      // Joins the failure path below: without a host there is no compute resource, and the
      // processors read above are dropped with it.
      if (!host) throw KoraError("No host to read the memory size from");
      KoraHclMemInfo memory;
      const std::int64_t size = host->memorySize();
      // A negative or absurd figure is a misreading: the memory counts as unreadable.
      if (IsMemorySize(size))
        memory.memorySize = size;
      else
        logger().warn("The host gives a memory size of {} bytes, which is no size", size);
      // Also reached after a refused size: the resource then carries the processors and a memory
      // entry without a size.
      KoraHclComputeResource resource;
      resource.memory = std::move(memory);
      resource.cpus = std::move(cpus);
      computeResource = std::move(resource);
    } catch (const std::exception&) {
      logger().info("Unable to get compute resoruce");
    }
  }
  profiler.log();
  KoraHostHclInfo info;
  info.hostname = hostnameFromQuib();
  info.hclChecked = false;
  info.releaseName = sysInfo.version;
  info.controllers = std::move(controllers);
  info.pnics = std::move(pnics);
  info.computeResource = std::move(computeResource);
  return info;
}

void KoraTovraHclUtil::GetControllerInformation(KoraHclControllerInfo& controllerOut,
                                                const std::string& adapterName,
                                                const SysInfo& sysInfo, bool vendorInfo) {
  KORA_THREAD_EXEC_SCOPE("KoraTovraHclUtil");
  // A record without a tool registry is treated like an adapter no tool knows: the index stays
  // null and the disks come from the path rows.
  auto [index, tool] = sysInfo.toolAbstraction
                           ? sysInfo.toolAbstraction->findController(sysInfo, adapterName)
                           : std::pair<boost::json::value, VendorTool*>{nullptr, nullptr};
  auto entry = sysInfo.adapterInfo.find(adapterName);
  if (index.is_null() || !tool) {
    addExtraInfo(controllerOut, "vendorToolAvailable", "False");
    try {
      if (entry == sysInfo.adapterInfo.end()) return;
      // Sets an empty list before filling it, so an adapter whose paths have no known disk reports
      // no disks, while one without an entry keeps the field untouched.
      controllerOut.disks = std::vector<KoraHclDiskInfo>{};
      for (const SourceRecord& path : entry->second.paths)
        if (sysInfo.disksMap.contains(textField(path, "Device").value_or("")))
          controllerOut.disks.push_back(pathDisk(path, entry->second));
    } catch (const std::exception& e) {
      logger().warn("Failed to collect disk info. {}", e.what());
    }
    return;
  }
  try {
    boost::json::object info = tool->getControllerInfo(index);
    // The four keys are read in order and the first missing one throws. An answer with both
    // firmware keys but no "toolName" keeps the two versions and gets no issues or disks. A null
    // value skips the assignment.
    if (auto v = requiredToolText(info, "firmwareVersion")) controllerOut.fwVersion = v;
    if (auto v = requiredToolText(info, "firmwareAuxVersion")) controllerOut.fwAuxVersion = v;
    if (auto v = requiredToolText(info, "toolName")) controllerOut.toolName = v;
    if (auto v = requiredToolText(info, "toolVersion")) controllerOut.toolVersion = v;
    const boost::json::value* raw = info.if_contains("rawData");
    // Null, an empty object, an empty list and an empty text count as no raw data; a number or a
    // boolean, even 0 or false, counts as set.
    bool rawSet = raw && !raw->is_null() && !(raw->is_object() && raw->get_object().empty()) &&
                  !(raw->is_array() && raw->get_array().empty()) &&
                  !(raw->is_string() && raw->get_string().empty());
    if (rawSet && vendorInfo) {
      logger().debug("Add extra info to controller result {}", boost::json::serialize(info));
      addExtraInfo(controllerOut, "controllerRawData", boost::json::serialize(*raw));
    }
    controllerOut.issues = faults(info, "issues");
    controllerOut.remediableIssues = texts(info, "remediableIssues");
    if (entry == sysInfo.adapterInfo.end()) return;
    controllerOut.disks = std::vector<KoraHclDiskInfo>{};
    for (const SourceRecord& path : entry->second.paths) {
      std::string device = textField(path, "Device").value_or("");
      auto disk = sysInfo.disksMap.find(device);
      if (disk == sysInfo.disksMap.end()) continue;
      // The solid-state mark handed to the tool comes from the disk's row, not the path's, and is
      // null when that row has none.
      std::optional<bool> mark = boolField(disk->second, "IsSSD");
      std::int64_t target = intField(path, "Target").value_or(0);
      logger().debug("disk {} is target {}", device, target);
      std::optional<boost::json::object> targetInfo = tool->getTargetInfo(index, target, mark);
      // Without an answer for the target, the path row describes the disk. An empty answer is
      // still an answer and gives a record whose model and flag are null.
      if (!targetInfo) {
        controllerOut.disks.push_back(pathDisk(path, entry->second));
        continue;
      }
      logger().debug("The info got from vendor tool: {}", boost::json::serialize(*targetInfo));
      KoraHclDiskInfo record;
      record.deviceName = device;
      record.koraDisk = contains(entry->second.koraDisks, device);
      record.issues = faults(*targetInfo, "issues");
      record.remediableIssues = texts(*targetInfo, "remediableIssues");
      // The model and the flag come from the tool alone here; gaps are not filled from the path
      // row.
      record.model = toolText(*targetInfo, "model");
      record.isSsd = toolFlag(*targetInfo, "isSsd");
      controllerOut.disks.push_back(std::move(record));
    }
  } catch (const std::exception&) {
    // Everything set before the failure stays, including the disks already appended.
    logWithTrace(logger(), spdlog::level::err,
                 "Get vendor controller information error: No valid controller information");
  }
}

std::string KoraTovraHclUtil::GetDiskMode(const std::vector<SourceRecord>& disks) {
  if (disks.empty()) return "N/A";
  // A null flag is not equal to false, so a disk without one does not make the mode hybrid: flags
  // true and null give "All Flash", true and false give "Hybrid".
  for (const SourceRecord& disk : disks)
    if (boolField(disk, "IsSSD") == false) return "Hybrid";
  return "All Flash";
}

void KoraTovraHclUtil::addExtraInfo(KoraHclControllerInfo& controllerOut, const std::string& key,
                                    const std::string& value) {
  // Entries are appended without looking for the key, so adding a key twice leaves two entries.
  KeyValue entry;
  entry.key = key;
  entry.value = value;
  controllerOut.extraInfo.push_back(std::move(entry));
}

}  // namespace kora
