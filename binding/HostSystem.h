#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/ManagedObject.h"

namespace kora {

/// The host's kernel module system.
class HostKernelModuleSystem : public ManagedObject {
 public:
  explicit HostKernelModuleSystem(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// The loaded kernel modules: KernelModuleInfo records with `name` and `version`.
  std::vector<WireValue> QueryModules() const;
};

/// The host's storage system.
class HostStorageSystem : public ManagedObject {
 public:
  explicit HostStorageSystem(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// What Kora may do with the named disks: KoraDiskResult records with `disk.canonicalName`,
  /// `disk.uuid` and `storagePoolDiskState` ("eligible", "inUse", ...).
  std::vector<WireValue> QueryDisksForKora(const std::vector<std::string>& diskNames) const;
};

/// System vendor and model.
struct HostSystemInfo {
  std::string vendor;
  std::string model;
};

/// A hypervisor host.
class HostSystem : public ManagedObject {
 public:
  explicit HostSystem(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// `hardware.systemInfo`; texts the host left out are empty.
  HostSystemInfo systemInfo() const;
  /// `summary.hardware.memorySize` in bytes. Throws MalformedAnswerError when the host gives none.
  std::int64_t memorySize() const;
  HostKernelModuleSystem kernelModuleSystem() const;
  HostStorageSystem storageSystem() const;
  /// The object that describes the host's run-time types (its CLI namespaces).
  ManagedObject RetrieveDynamicTypeManager() const;
};

}  // namespace kora
