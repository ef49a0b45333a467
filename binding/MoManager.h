#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/ManagedObject.h"
#include "binding/TypeRegistry.h"

namespace kora {

/// Makes the managed object of a given id when it is first asked for.
class ManagedObjectFactory {
 public:
  virtual ~ManagedObjectFactory() = default;
  virtual std::shared_ptr<ManagedObject> CreateInstance(const std::string& moId) = 0;
};

/// The managed objects this process serves and the factories that make them, by managed object
/// id (or managed type) and the GUID of the server they belong to (absent for this process's
/// own). Shared by all threads.
class ManagedObjectsManager {
 public:
  using Key = std::pair<std::string, std::optional<std::string>>;

  /// Throws LookupError (the id) when nothing is registered under the id and GUID.
  std::shared_ptr<ManagedObject> LookupObject(
      const std::string& moId, const std::optional<std::string>& serverGuid = std::nullopt) const;
  /// The factory of the managed type; throws LookupError (its wire name) when there is none.
  std::shared_ptr<ManagedObjectFactory> LookupMoFactory(
      const Type& moType, const std::optional<std::string>& serverGuid = std::nullopt) const;

  /// Registers the object under moId (default: its own id). Throws TypeError for a missing
  /// object and LookupError ("<id> already exists") for a taken id; both are logged.
  void RegisterObject(std::shared_ptr<ManagedObject> obj,
                      const std::optional<std::string>& moId = std::nullopt,
                      const std::optional<std::string>& serverGuid = std::nullopt);
  /// Registers the factory for the type's wire name. Throws TypeError when the type is not a
  /// managed type or the factory is missing, LookupError when one is registered already.
  void RegisterMoFactory(std::shared_ptr<ManagedObjectFactory> moFactory, const Type& moType,
                         const std::optional<std::string>& serverGuid = std::nullopt);
  /// Registers each object under its own id, for this process.
  void RegisterObjects(const std::vector<std::shared_ptr<ManagedObject>>& objects);
  /// Removes the object if it is registered.
  void UnregisterObject(const std::string& moId,
                        const std::optional<std::string>& serverGuid = std::nullopt);
  std::map<Key, std::shared_ptr<ManagedObject>> GetObjects() const;

 private:
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<ManagedObject>> objects_;
  std::map<Key, std::shared_ptr<ManagedObjectFactory>> factories_;
};

/// The process's one registry.
ManagedObjectsManager& GetMoManager();

}  // namespace kora
