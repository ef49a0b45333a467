/*
 * Turns property reads and method calls on a host into typed results. Each accessor asks the host
 * again through the ManagedObject base, and nothing is cached here. The sub-systems are found
 * through a reference held in a property and wrapped in their own class over the same connection.
 */
#include "binding/HostSystem.h"

#include <fmt/format.h>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

// An unset answer becomes an empty list, so callers can loop over the result without a check.
std::vector<WireValue> items(const WireValue& value) {
  if (value.isUnset()) return {};
  return value.asArray();
}

}  // namespace

std::vector<WireValue> HostKernelModuleSystem::QueryModules() const {
  return items(invoke("QueryModules"));
}

std::vector<WireValue> HostStorageSystem::QueryDisksForKora(
    const std::vector<std::string>& diskNames) const {
  WireValue names = WireValue::array("ArrayOfString");
  for (const auto& name : diskNames) names.append(WireValue::string(name));
  return items(invoke("QueryDisksForKora", {{"disk", std::move(names)}}));
}

HostSystemInfo HostSystem::systemInfo() const {
  WireValue info = property("hardware.systemInfo");
  if (info.isUnset()) return {};
  return {info.field("vendor").stringOr(""), info.field("model").stringOr("")};
}

std::int64_t HostSystem::memorySize() const {
  WireValue size = property("summary.hardware.memorySize");
  // Throws instead of returning 0, which a caller could take for a real size.
  if (size.isUnset()) {
    throw MalformedAnswerError(fmt::format("Host {} reports no memory size", id()));
  }
  return size.asInt();
}

HostKernelModuleSystem HostSystem::kernelModuleSystem() const {
  return HostKernelModuleSystem(objectProperty("configManager.kernelModuleSystem"));
}

HostStorageSystem HostSystem::storageSystem() const {
  return HostStorageSystem(objectProperty("configManager.storageSystem"));
}

ManagedObject HostSystem::RetrieveDynamicTypeManager() const {
  WireValue manager = invoke("RetrieveDynamicTypeManager");
  return related(manager.asRef());
}

}  // namespace kora
