#pragma once

#include <vector>

#include "binding/HostSystem.h"
#include "binding/ManagedObject.h"

namespace kora {

/// A folder of the inventory.
class Folder : public ManagedObject {
 public:
  explicit Folder(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// The folder's children in the host's order (datacenters, compute resources, folders).
  std::vector<ManagedObject> childEntity() const;
};

class Datacenter : public ManagedObject {
 public:
  explicit Datacenter(ManagedObject object) : ManagedObject(std::move(object)) {}
  Folder hostFolder() const;
};

/// A compute resource (a stand-alone host or a cluster).
class ComputeResource : public ManagedObject {
 public:
  explicit ComputeResource(ManagedObject object) : ManagedObject(std::move(object)) {}
  std::vector<HostSystem> host() const;
};

}  // namespace kora
