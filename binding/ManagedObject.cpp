#include "binding/ManagedObject.h"

#include <fmt/format.h>

#include "binding/BindingErrors.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

ManagedObject::ManagedObject(std::shared_ptr<StubAdapter> stub, ManagedObjectRef ref)
    : stub_(std::move(stub)), ref_(std::move(ref)) {}

WireValue ManagedObject::property(std::string_view path) const {
  KORA_THREAD_EXEC_SCOPE("ManagedObject");
  return stub_->InvokeAccessor(ref_, path);
}

WireValue ManagedObject::invoke(std::string_view method, const WireValue::Fields& args) const {
  KORA_THREAD_EXEC_SCOPE("ManagedObject");
  return stub_->InvokeMethod(ref_, method, args);
}

std::shared_ptr<const WireValue> ManagedObject::invokeShared(std::string_view method,
                                                             const WireValue::Fields& args) const {
  KORA_THREAD_EXEC_SCOPE("ManagedObject");
  return stub_->InvokeShared(ref_, method, args);
}

ManagedObject ManagedObject::related(ManagedObjectRef ref) const {
  return ManagedObject(stub_, std::move(ref));
}

ManagedObject ManagedObject::objectProperty(std::string_view path) const {
  WireValue value = property(path);
  // For the reference HostSystem ha-host the text reads "HostSystem ha-host has no
  // configManager.storageSystem".
  if (value.isUnset()) {
    throw MalformedAnswerError(fmt::format("{} {} has no {}", ref_.type, ref_.value, path));
  }
  return related(value.asRef());
}

std::vector<ManagedObject> ManagedObject::objectListProperty(std::string_view path) const {
  WireValue value = property(path);
  std::vector<ManagedObject> objects;
  if (value.isUnset()) return objects;
  // The references come from the one read above; wrapping them sends nothing to the host.
  for (const auto& item : value.asArray()) objects.push_back(related(item.asRef()));
  return objects;
}

}  // namespace kora
