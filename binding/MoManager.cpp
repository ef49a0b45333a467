/*
 * Keeps one map of objects and one of factories, both guarded by a single mutex. Registration
 * checks its arguments, then inserts only if the key is free; lookup finds the exact key or
 * throws. An object lookup does not fall back to the factories: calling one and registering what
 * it makes is left to the caller.
 */
#include "binding/MoManager.h"

#include <fmt/format.h>

#include "support/Log.h"

namespace kora {

namespace {

// Used for refused registrations; the lookups throw directly, so a miss is not logged here.
template <class Error>
[[noreturn]] void fail(const std::string& message) {
  logger().error("{}", message);
  throw Error(message);
}

}  // namespace

std::shared_ptr<ManagedObject> ManagedObjectsManager::LookupObject(
    const std::string& moId, const std::optional<std::string>& serverGuid) const {
  std::lock_guard lock(mutex_);
  // The GUID is part of the key: {"a", nullopt} and {"a", "g1"} are separate entries, and neither
  // stands in for the other.
  auto found = objects_.find({moId, serverGuid});
  if (found == objects_.end()) throw LookupError(moId);
  return found->second;
}

std::shared_ptr<ManagedObjectFactory> ManagedObjectsManager::LookupMoFactory(
    const Type& moType, const std::optional<std::string>& serverGuid) const {
  std::lock_guard lock(mutex_);
  auto found = factories_.find({moType.wsdlName(), serverGuid});
  if (found == factories_.end()) throw LookupError(moType.wsdlName());
  return found->second;
}

void ManagedObjectsManager::RegisterObject(std::shared_ptr<ManagedObject> obj,
                                           const std::optional<std::string>& moId,
                                           const std::optional<std::string>& serverGuid) {
  if (!obj) {
    fail<TypeError>(moId ? fmt::format("{}:None is not a managed object", *moId)
                         : "None is not a managed object");
  }
  // Taken before obj is moved into the map, since the error text below still needs it.
  const std::string id = moId.value_or(obj->id());
  std::lock_guard lock(mutex_);
  if (!objects_.emplace(Key{id, serverGuid}, std::move(obj)).second) {
    fail<LookupError>(fmt::format("{} already exists", id));
  }
}

void ManagedObjectsManager::RegisterMoFactory(std::shared_ptr<ManagedObjectFactory> moFactory,
                                              const Type& moType,
                                              const std::optional<std::string>& serverGuid) {
  if (moType.kind() != TypeKind::Managed) {
    fail<TypeError>(fmt::format("{} is not a ManagedObject", moType.name()));
  }
  if (!moFactory) fail<TypeError>("None is not a MoFactory");
  std::lock_guard lock(mutex_);
  if (!factories_.emplace(Key{moType.wsdlName(), serverGuid}, std::move(moFactory)).second) {
    fail<LookupError>(fmt::format("{} already exists", moType.wsdlName()));
  }
}

void ManagedObjectsManager::RegisterObjects(
    const std::vector<std::shared_ptr<ManagedObject>>& objects) {
  // The lock is taken per object. A refused one ends the loop by exception, and those before it
  // stay registered.
  for (const auto& obj : objects) {
    RegisterObject(obj);
  }
}

void ManagedObjectsManager::UnregisterObject(const std::string& moId,
                                             const std::optional<std::string>& serverGuid) {
  std::lock_guard lock(mutex_);
  objects_.erase({moId, serverGuid});
}

std::map<ManagedObjectsManager::Key, std::shared_ptr<ManagedObject>>
ManagedObjectsManager::GetObjects() const {
  std::lock_guard lock(mutex_);
  // The map is copied under the lock, so the caller can iterate while other threads register; the
  // objects themselves are shared.
  return objects_;
}

ManagedObjectsManager& GetMoManager() {
  static ManagedObjectsManager manager;
  return manager;
}

}  // namespace kora
