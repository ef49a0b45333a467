#include "binding/DynamicTypeImporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binding/BindingErrors.h"
#include "binding/TypeRegistry.h"
#include "binding/WireRecords.h"
#include "support/ThreadExecProfiler.h"

namespace kora {

namespace {

// The wire form of a type description: records of "DynamicType..." types whose type names are
// wire names; the registry takes dotted names.
std::string dottedName(const WireValue& wireType, std::string_view ns) {
  return typeOfWire(wireType.asString(), ns).name();
}

std::vector<PropertyDef> propertyDefs(const WireValue& infos, std::string_view ns) {
  std::vector<PropertyDef> defs;
  if (infos.isUnset()) return defs;
  for (const auto& info : infos.asArray()) {
    bool optional = !info.field("optional").isUnset() && info.field("optional").asBool();
    defs.push_back({info.field("name").asString(), dottedName(info.field("type"), ns), "",
                    optional ? F_OPTIONAL : 0, ""});
  }
  return defs;
}

// Whether `name` is free for the host's own definition. A type an earlier host defined gives
// way, since each host describes its records as its release has them; types of the binding
// itself stay.
bool takeName(const std::string& name) {
  return !TypeRegistry::TypeDefExists(name) || TypeRegistry::Unload(name);
}

void registerTypes(const WireValue& info) {
  const WireValue& dataInfos = info.field("dataTypeInfo");
  const WireValue& managedInfos = info.field("managedTypeInfo");
  // Every name is freed before any is defined, so no new type refers to an earlier host's one.
  std::vector<std::string> defined;
  for (const WireValue* infos : {&dataInfos, &managedInfos}) {
    for (const auto& type : infos->asArray()) {
      const std::string& name = type.field("name").asString();
      if (takeName(name)) defined.push_back(name);
    }
  }
  auto isDefined = [&](const std::string& name) {
    return std::find(defined.begin(), defined.end(), name) != defined.end();
  };
  // Records first: the commands of a namespace return them.
  for (const auto& data : dataInfos.asArray()) {
    const std::string& name = data.field("name").asString();
    if (!isDefined(name)) continue;
    const std::string& version = data.field("version").asString();
    std::string ns = TypeRegistry::GetWsdlNamespace(version);
    TypeRegistry::CreateAndLoadDataType(name, data.field("wsdlName").asString(),
                                        data.field("base").stringOr(""), version,
                                        propertyDefs(data.field("property"), ns));
  }
  for (const auto& managed : managedInfos.asArray()) {
    const std::string& name = managed.field("name").asString();
    if (!isDefined(name)) continue;
    const std::string& version = managed.field("version").asString();
    std::string ns = TypeRegistry::GetWsdlNamespace(version);
    std::vector<MethodDef> methods;
    // A managed type without commands has none listed; the listed ones are read in place.
    static const WireValue::Array kNoMethods;
    const WireValue& methodInfos = managed.field("method");
    for (const auto& method : methodInfos.isUnset() ? kNoMethods : methodInfos.asArray()) {
      MethodDef def;
      def.name = method.field("name").asString();
      def.wsdlName = method.field("wsdlName").asString();
      def.version = method.field("version").stringOr("");
      def.params = propertyDefs(method.field("paramTypeInfo"), ns);
      const WireValue& result = method.field("returnTypeInfo");
      def.returnType = result.isUnset() ? "void" : dottedName(result.field("type"), ns);
      def.declaredReturnType = def.returnType;
      def.returnFlags = F_OPTIONAL;
      methods.push_back(std::move(def));
    }
    TypeRegistry::CreateAndLoadManagedType(name, managed.field("wsdlName").asString(),
                                           managed.field("base").stringOr(""), version, {},
                                           methods);
  }
}

}  // namespace

DynamicTypeImporter::DynamicTypeImporter(std::shared_ptr<StubAdapter> stub, HostSystem host)
    : stub_(std::move(stub)), host_(std::move(host)) {}

void DynamicTypeImporter::ImportTypes(std::string_view typeName) {
  KORA_THREAD_EXEC_SCOPE("DynamicTypeImporter");
  if (!manager_) {
    ManagedObject manager(stub_, host_.ref());
    manager_ = manager.related(manager.invoke("RetrieveDynamicTypeManager").asRef());
  }
  std::shared_ptr<const WireValue> info = manager_->invokeShared(
      "QueryTypeInfo", {{"typeName", WireValue::string(std::string(typeName))}});
  try {
    if (info->isUnset()) throw MalformedAnswerError("no description");
    registerTypes(*info);
  } catch (const KoraError& e) {
    throw MalformedAnswerError(
        fmt::format("The host's description of {} is unusable: {}", typeName, e.what()));
  }
  if (!TypeRegistry::TypeDefExists(typeName)) {
    throw MalformedAnswerError(fmt::format("The host's description lacks {}", typeName));
  }
}

}  // namespace kora
