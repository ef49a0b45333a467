/*
 * Steps down the inventory by reading reference properties; a folder's children stay plain
 * ManagedObjects, as they can be of several types.
 */
#include "binding/InventoryObjects.h"

namespace kora {

std::vector<ManagedObject> Folder::childEntity() const { return objectListProperty("childEntity"); }

Folder Datacenter::hostFolder() const { return Folder(objectProperty("hostFolder")); }

std::vector<HostSystem> ComputeResource::host() const {
  std::vector<HostSystem> hosts;
  for (auto& object : objectListProperty("host")) hosts.emplace_back(std::move(object));
  return hosts;
}

}  // namespace kora
