/*
 * Defines types at run time from descriptors and keeps a table of registered ones. The Create
 * methods first check that the wire name is free, then convert the descriptors to the registry's
 * definitions and hand them to TypeRegistry, whose type they return. RegisterTypes is a separate
 * step: it fills types_ with types and their array forms, which the Create methods do not do.
 */
#include "model/DynTypeMgr.h"

#include <fmt/format.h>

#include "support/Log.h"

namespace kora {

namespace {

constexpr std::string_view kArrayPrefix = "ArrayOf";

// Call it before anything is handed to the registry, so that a refused name leaves no half-made
// type behind.
void checkWireNameIsFree(std::string_view wsdlName, std::string_view version) {
  // GetWsdlArrayName builds array names with this same prefix, so an ordinary type using it could
  // collide with one. The test is case-sensitive.
  if (wsdlName.starts_with(kArrayPrefix))
    throw TypeDefinitionError(fmt::format("Wire name '{}' is reserved for array types", wsdlName));
  // Success of the lookup is the bad case here. The flag carries it out of the try, so the error
  // below is thrown where the handler cannot swallow it.
  bool known = false;
  try {
    TypeRegistry::GetWsdlType(TypeRegistry::GetWsdlNamespace(version), wsdlName);
    known = true;
  } catch (const KoraError&) {
    // An unknown version or wire name: the name is free here, and the registry judges the version.
  }
  if (known) {
    std::string text = fmt::format("Type '{}' already exists", wsdlName);
    logger().error(text);
    throw TypeLookupError(text);
  }
}

// Leaves the last field, the privilege id, empty even if the descriptor has one; managedProperty
// passes it on.
PropertyDef dataProperty(const PropertyDescriptor& p) {
  return {p.name, p.type, p.version, p.flags, {}};
}

PropertyDef managedProperty(const PropertyDescriptor& p) {
  return {p.name, p.type, p.version, p.flags, p.privId};
}

MethodDef methodDef(const MethodDescriptor& m) {
  MethodDef def;
  def.name = m.name;
  def.wsdlName = m.wsdlName;
  def.version = m.version;
  for (const ParamDescriptor& p : m.params)
    def.params.push_back({p.name, p.type, p.version, p.flags, p.privId});
  def.returnFlags = m.returns.flags;
  // A task method returns the task object while its declared type is kept beside it: with isTask
  // set and type "int", returnType is "tal.Task" and declaredReturnType is "int". Without isTask
  // both are "int".
  def.returnType = m.isTask ? "tal.Task" : m.returns.type;
  def.declaredReturnType = m.returns.type;
  def.privId = m.privId;
  def.faults = m.faults;
  return def;
}

}  // namespace

const Type& DynTypeMgr::CreateDataType(std::string_view name, std::string_view wsdlName,
                                       std::string_view base, std::string_view version,
                                       const std::vector<PropertyDescriptor>& properties) {
  checkWireNameIsFree(wsdlName, version);
  std::vector<PropertyDef> defs;
  for (const PropertyDescriptor& p : properties) defs.push_back(dataProperty(p));
  return TypeRegistry::CreateAndLoadDataType(name, wsdlName, base, version, defs);
}

const Type& DynTypeMgr::CreateManagedType(std::string_view name, std::string_view wsdlName,
                                          std::string_view base, std::string_view version,
                                          const std::vector<PropertyDescriptor>& properties,
                                          const std::vector<MethodDescriptor>& methods) {
  checkWireNameIsFree(wsdlName, version);
  std::vector<PropertyDef> defs;
  for (const PropertyDescriptor& p : properties) defs.push_back(managedProperty(p));
  std::vector<MethodDef> methodDefs;
  for (const MethodDescriptor& m : methods) methodDefs.push_back(methodDef(m));
  return TypeRegistry::CreateAndLoadManagedType(name, wsdlName, base, version, defs, methodDefs);
}

const Type& DynTypeMgr::CreateEnumType(std::string_view name, std::string_view wsdlName,
                                       std::string_view version,
                                       const std::vector<std::string>& values) {
  checkWireNameIsFree(wsdlName, version);
  return TypeRegistry::CreateAndLoadEnumType(name, wsdlName, version, values);
}

// The type is already built, so it is registered as it stands and the caller gets back the same
// reference.
const Type& DynTypeMgr::CreateDescribedType(const Type& described) {
  checkWireNameIsFree(described.wsdlName(), described.version());
  TypeRegistry::RegisterType(described);
  return described;
}

void DynTypeMgr::RegisterType(const Type& type) {
  const Type* one[] = {&type};
  RegisterTypes(one);
}

void DynTypeMgr::RegisterTypes(std::span<const Type* const> types) {
  // New entries are staged here and merged only after the whole batch has passed, so a duplicate
  // or failed lookup leaves types_ unchanged. Checking this map too catches a name given twice in
  // one batch.
  std::map<std::string, const Type*> added;
  for (const Type* type : types) {
    std::string name = TypeRegistry::GetQuillName(*type);
    if (types_.count(name) || added.count(name)) {
      std::string text = fmt::format("Type '{}' already exists", name);
      logger().error(text);
      throw TypeLookupError(text);
    }
    // Each type brings its array form along: registering "X" also enters the type looked up as
    // "X[]". The table stores pointers, so the types must outlive their entries.
    const Type& array = TypeRegistry::GetQuillType(name + "[]");
    added.emplace(name, type);
    added.emplace(array.name(), &array);
  }
  types_.merge(added);
}

// Built on the first call and shared by all callers, so a type registered through one is known to
// the others.
DynTypeMgr& GetDynTypeMgr() {
  static DynTypeMgr instance;
  return instance;
}

// An empty name has no array form and gives nullopt, not the bare prefix.
std::optional<std::string> GetWsdlArrayName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return std::string(kArrayPrefix) + Capitalize(name);
}

}  // namespace kora
