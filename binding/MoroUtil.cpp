/*
 * Stateless helpers for objects, records and types of the binding. They differ in how they treat
 * failure: listing a record's fields and naming an object's type absorb KoraError and give what
 * they can, while rebinding an object to a connection and waiting for a task report failure by
 * exception.
 */
#include "binding/MoroUtil.h"

#include <fmt/format.h>

#include "binding/ServiceInstance.h"

namespace kora {

ManagedObject CreateOrvelManagedEntityStub(const ManagedObject& entity,
                                           std::shared_ptr<StubAdapter> conn) {
  if (!conn) {
    throw KoraError(fmt::format("No connection given for {} {}", entity.type(), entity.id()));
  }
  // conn is moved away here, so the new object takes its stub from the instance.
  ServiceInstance instance("ServiceInstance", std::move(conn));
  return ManagedObject(instance.stub(), entity.ref());
}

std::vector<std::pair<std::string, Value>> IterProperties(const DataObject& obj) {
  std::vector<std::pair<std::string, Value>> out;
  for (const Property& property : obj.dataType().properties()) {
    try {
      out.emplace_back(property.name, obj.get(property));
    } catch (const KoraError&) {
      // A field that cannot be read is passed over, as if the record did not have it.
    }
  }
  return out;
}

std::vector<std::pair<std::string, Value>> IterProperties(const Object& obj) {
  return obj.fields();
}

std::string GetManagedObjectQuillName(const Type& moType) {
  for (const Type* type = &moType; type; type = type->base()) {
    // Compares addresses, so a type that merely shares a registered name does not match and the
    // walk goes on to its base.
    if (TypeRegistry::FindQuillType(type->name()) == type) return type->name();
  }
  return moType.name();
}

std::string GetManagedObjectQuillName(const ManagedObject& mo) {
  try {
    if (mo.stub()) {
      const std::string ns = TypeRegistry::GetWsdlNamespace(mo.stub()->version());
      return GetManagedObjectQuillName(TypeRegistry::GetWsdlType(ns, mo.type()));
    }
  } catch (const KoraError&) {
    // Unknown version or type: the object's own name is all there is.
  }
  return mo.type();
}

WireValue WaitForTask(const ManagedObject& task, Clock& clock, double pollSeconds) {
  while (true) {
    // Read before any sleep, so a task that has already ended returns without delay.
    const WireValue info = task.property("info");
    const std::string state = info.isUnset() ? "" : info.field("state").stringOr("");
    if (state == "success") return info.field("result");
    if (state == "error") {
      const WireValue& error = info.field("error");
      std::string text = error.kind() == WireValue::Kind::Object
                             ? error.field("localizedMessage").stringOr("")
                             : std::string();
      if (text.empty()) text = fmt::format("Task {} failed", task.id());
      throw TaskFailedError(text);
    }
    // An unset info or state arrives here as "" and ends the wait instead of being polled again.
    if (state != "queued" && state != "running") {
      throw MalformedAnswerError(
          fmt::format("Task {} is in no state a task has: '{}'", task.id(), state));
    }
    clock.sleep(pollSeconds);
  }
}

}  // namespace kora
