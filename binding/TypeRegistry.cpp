#include "binding/TypeRegistry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "binding/VersionRegistry.h"

namespace kora {

namespace {

// Reserved for the wire names finish() makes. add() refuses other types that start with it, so a
// record called "ArrayOfDisk" cannot take the place of the array type of "Disk".
constexpr std::string_view kArrayPrefix = "ArrayOf";

// Together with std::equal_to<> the is_transparent mark lets find() take a string_view without
// building a std::string for each lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

template <class T>
using NameMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

using WireKey = std::pair<std::string, std::string>;

struct Builtins {
  // A deque keeps its elements in place while it grows. Base pointers, byName and the array types'
  // element pointers all hold addresses of these elements, which a vector would invalidate.
  std::deque<Type> types;
  NameMap<const Type*> byName;

  Builtins() {
    for (const char* name : {"string", "boolean", "int", "long", "short", "byte", "double", "float",
                             "anyType", "void"})
      add(TypeKind::Primitive, name, name, nullptr);
    add(TypeKind::Primitive, "quill.DateTime", "dateTime", nullptr);
    // Bases come before the types derived from them, because each add() needs the address of its
    // base.
    const Type& object = add(TypeKind::Managed, "quill.ManagedObject", "ManagedObject", nullptr);
    const Type& entity = add(TypeKind::Managed, "tal.ManagedEntity", "ManagedEntity", &object);
    const Type& compute = add(TypeKind::Managed, "tal.ComputeResource", "ComputeResource", &entity);
    add(TypeKind::Managed, "tal.ClusterComputeResource", "ClusterComputeResource", &compute);
    add(TypeKind::Managed, "tal.HostSystem", "HostSystem", &entity);
    add(TypeKind::Managed, "tal.Task", "Task", &object);
  }

  // Only the plain name goes into byName. The array type that finish() makes is reachable through
  // arrayType(), and by name once State has entered it.
  const Type& add(TypeKind kind, const char* name, const char* wsdlName, const Type* base) {
    Type& type = types.emplace_back(kind, name, wsdlName, std::string(kBuiltinTypeVersion), base);
    type.finish();
    byName.emplace(type.name(), &type);
    return type;
  }
};

// Built on first use, so it does not depend on the order in which static objects of other source
// files are initialised.
const Builtins& builtins() {
  static const Builtins instance;
  return instance;
}

std::string namespaceOf(const Type& type) {
  // Tested beforehand so that a bad version in a definition surfaces as TypeDefinitionError, with
  // the type's name in the message.
  if (!VersionRegistry::IsKnownVersion(type.version()))
    throw TypeDefinitionError(
        fmt::format("Unknown version {} of type {}", type.version(), type.name()));
  return VersionRegistry::GetVersionInfo(type.version()).ns;
}

}  // namespace

// The names one thread's host types hold, above the process-wide table: its own definitions,
// and the process-wide names it freed for them.
struct ThreadTypeTable {
  NameMap<const Type*> byName;
  std::map<WireKey, const Type*> byWsdl;
  // Consulted after byName, so a name can be hidden and defined anew at once: the thread then
  // finds its own type, and after unloading that one it finds nothing, not the process-wide type.
  std::set<std::string, std::less<>> hiddenNames;
  std::set<WireKey> hiddenWsdl;
};

namespace {

// Null outside any ThreadScope; definitions and unloads then act on the process-wide maps.
thread_local ThreadTypeTable* threadTable = nullptr;

class State {
 public:
  // Not recursive: the methods below call each other, so the lock has to be taken once, outside
  // them.
  std::shared_mutex mutex;

  // The built-in types go first, since add() demands that the base and field types of a record are
  // already known.
  State() {
    for (const Type& type : builtins().types) add(type);
    for (const Type* type : builtinRecordTypes()) add(*type);
  }

  const Type* find(std::string_view name) const {
    if (const ThreadTypeTable* own = threadTable) {
      if (auto it = own->byName.find(name); it != own->byName.end()) return it->second;
      if (own->hiddenNames.find(name) != own->hiddenNames.end()) return nullptr;
    }
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
  }

  const Type* findWsdl(std::string_view ns, std::string_view wsdlName) const {
    // The map compares whole pairs of strings, so a lookup needs an owned key.
    WireKey key{std::string(ns), std::string(wsdlName)};
    if (const ThreadTypeTable* own = threadTable) {
      if (auto it = own->byWsdl.find(key); it != own->byWsdl.end()) return it->second;
      if (own->hiddenWsdl.count(key)) return nullptr;
    }
    auto it = byWsdl_.find(key);
    return it == byWsdl_.end() ? nullptr : it->second;
  }

  const Type& lookup(std::string_view name, const PropertyDef& field,
                     std::string_view owner) const {
    const Type* type = find(name);
    if (!type)
      throw TypeLookupError(
          fmt::format("Unknown type '{}' of field '{}' in {}", name, field.name, owner));
    return *type;
  }

  const Type& lookupBase(std::string_view name, TypeKind kind) const {
    const Type* base = find(name);
    if (!base) throw TypeLookupError(fmt::format("Unknown type '{}'", name));
    // The kind must match exactly, which keeps a record from deriving from a managed type and the
    // other way round.
    if (base->kind() != kind)
      throw TypeDefinitionError(fmt::format("Type '{}' cannot serve as this base", name));
    return *base;
  }

  /// Enters a complete type and its array type; nothing is entered when a check fails. A type
  /// defined from a host's description goes into the thread's own table when it has one.
  void add(const Type& type, bool defined = false) {
    // Entering the same object twice is harmless; a different type under a visible name is an
    // error. The name is judged in the calling thread's view, so one hidden there is free again.
    if (const Type* known = find(type.name())) {
      if (known == &type) return;
      throw TypeLookupError(fmt::format("Type '{}' already exists", type.name()));
    }
    std::string ns = namespaceOf(type);
    if (type.wsdlName().starts_with(kArrayPrefix))
      throw TypeDefinitionError(
          fmt::format("Wire name '{}' is reserved for array types", type.wsdlName()));
    // Different dotted names can share a wire name: "a.Disk" and "b.Disk" both become "Disk" by
    // default and collide within one namespace, where an answer could not tell them apart.
    if (findWsdl(ns, type.wsdlName()))
      throw TypeLookupError(fmt::format("Type '{}' already exists", type.wsdlName()));
    // Compares addresses, not just names: a base that was unloaded, or replaced by another type of
    // the same name, is refused.
    if (type.base() && find(type.base()->name()) != type.base())
      throw TypeLookupError(fmt::format("Unknown type '{}'", type.base()->name()));
    checkOwnProperties(type);
    // Types registered from C++ pass false and go into the process-wide maps even inside a
    // ThreadScope.
    ThreadTypeTable* own = defined ? threadTable : nullptr;
    auto& byName = own ? own->byName : byName_;
    auto& byWsdl = own ? own->byWsdl : byWsdl_;
    byName.emplace(type.name(), &type);
    byWsdl.emplace(WireKey(ns, type.wsdlName()), &type);
    if (type.kind() != TypeKind::Array && type.name() != "void") {
      // Requires finish() to have run on the type, as that is what creates the array type.
      const Type& array = type.arrayType();
      byName.emplace(array.name(), &array);
      byWsdl.emplace(WireKey(ns, array.wsdlName()), &array);
    }
  }

  /// Enters a type made from a definition. A definition equal to one made before (same names,
  /// version, base, fields of the same types and, for a managed type, methods) enters that type
  /// again instead: every host of a fleet describes its records and CLI namespaces anew, and most
  /// describe them alike, so a fleet's types do not grow with its hosts. `type` is finished here,
  /// once it is known to be new.
  const Type& adopt(std::unique_ptr<Type> type) {
    std::string shape = shapeOf(*type);
    if (!shape.empty()) {
      if (auto it = alike_.find(shape); it != alike_.end()) {
        add(*it->second, true);
        return *it->second;
      }
    }
    type->finish();
    add(*type, true);
    const Type& kept = *owned_.emplace_back(std::move(type));
    defined_.insert(&kept);
    if (!shape.empty()) alike_.emplace(std::move(shape), &kept);
    return kept;
  }

  /// Frees the names of a type made from a definition (and of its array type); the type itself
  /// stays alive for the records and references that still point at it. False for any other.
  /// With a thread table, the process-wide names are hidden from this thread only.
  bool unload(std::string_view name) {
    const Type* type = find(name);
    // An array type's names go away with those of its element type, not by themselves.
    if (!type || type->kind() == TypeKind::Array) return false;
    // Types built in or registered from C++ are not in this set, which is what protects them from
    // being unloaded.
    if (!defined_.count(type)) return false;
    std::string ns = namespaceOf(*type);
    const Type& array = type->arrayType();
    ThreadTypeTable* own = threadTable;
    // The name was found but not in the thread's own table, so it is process-wide and other
    // threads may be using it. It is masked here rather than erased.
    if (own && !own->byName.count(type->name())) {
      // All four names are hidden together. Were a wire name left visible, add() would refuse the
      // new definition even though its dotted name was free.
      own->hiddenWsdl.insert({ns, array.wsdlName()});
      own->hiddenWsdl.insert({ns, type->wsdlName()});
      own->hiddenNames.insert(array.name());
      own->hiddenNames.insert(type->name());
      return true;
    }
    auto& byName = own ? own->byName : byName_;
    auto& byWsdl = own ? own->byWsdl : byWsdl_;
    byWsdl.erase({ns, array.wsdlName()});
    byWsdl.erase({ns, type->wsdlName()});
    byName.erase(array.name());
    byName.erase(type->name());
    return true;
  }

 private:
  void checkOwnProperties(const Type& type) const {
    // Relies on the base's fields having been copied in first. With 2 inherited fields out of 5,
    // only the last 3 are checked; the others passed when the base was entered.
    std::size_t inherited = type.base() ? type.base()->properties().size() : 0;
    for (const Property& property : type.properties().subspan(inherited)) {
      // The field must point at the very type now visible under that name, so a type reused by
      // adopt() is refused where its field types are not visible.
      if (find(property.type->name()) != property.type)
        throw TypeLookupError(fmt::format("Unknown type '{}' of field '{}' in {}",
                                          property.type->name(), property.name, type.name()));
      if (!VersionRegistry::IsChildVersion(property.version, type.version()))
        throw TypeDefinitionError(fmt::format("Version {} of field '{}' in {} is not child of {}",
                                              property.version, property.name, type.name(),
                                              type.version()));
    }
  }

  // These maps own nothing; they point at built-in types, types registered from C++ and those kept
  // in owned_.
  NameMap<const Type*> byName_;
  std::map<WireKey, const Type*> byWsdl_;
  /// What a record, enum or managed type is made of, as one text; empty for the other kinds.
  static std::string shapeOf(const Type& type) {
    if (type.kind() != TypeKind::Data && type.kind() != TypeKind::Enum &&
        type.kind() != TypeKind::Managed)
      return {};
    // The base and field types enter by address, because two threads may each have a different
    // type under the same name. Their names alone would make unlike definitions look equal.
    // Addresses stay unique as defined types are not freed while the registry lives.
    std::string shape =
        fmt::format("{}\n{}\n{}\n{}\n{}\n", static_cast<int>(type.kind()), type.name(),
                    type.wsdlName(), type.version(), static_cast<const void*>(type.base()));
    auto addProperty = [&shape](const Property& property) {
      fmt::format_to(std::back_inserter(shape), "{}\n{}\n{}\n{}\n{}\n", property.name,
                     static_cast<const void*>(property.type), property.version, property.flags,
                     property.privId);
    };
    for (const Property& property : type.properties()) addProperty(property);
    for (const MethodInfo& method : type.methods()) {
      // The marker and the parameter count fix where a method's parameters end, so that methods
      // with differently divided parameters do not give the same text.
      fmt::format_to(std::back_inserter(shape), "method\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n",
                     method.name, method.wsdlName, method.version, method.returnFlags,
                     static_cast<const void*>(method.returnType),
                     static_cast<const void*>(method.declaredReturnType), method.privId,
                     method.params.size());
      for (const Property& param : method.params) addProperty(param);
      // A method without a fault list adds nothing, while one with an empty list adds "faults" and
      // 0, so the two stay distinct.
      if (!method.faults) continue;
      fmt::format_to(std::back_inserter(shape), "faults\n{}\n", method.faults->size());
      for (const std::string& fault : *method.faults)
        fmt::format_to(std::back_inserter(shape), "{}\n", fault);
    }
    for (std::size_t i = 0; i < type.enumValues().size(); ++i)
      fmt::format_to(std::back_inserter(shape), "{}\n{}\n", type.enumValues()[i],
                     type.enumValueVersions()[i]);
    shape += type.enumFallback();
    return shape;
  }

  // Grows by one for each distinct definition and does not shrink, which is why pointers handed
  // out stay valid after Unload.
  std::deque<std::unique_ptr<Type>> owned_;
  std::unordered_set<const Type*> defined_;
  // Entries survive Unload, so defining the same shape again later brings back the first object
  // instead of a copy.
  std::unordered_map<std::string, const Type*> alike_;
};

// The State constructor calls builtins(), so the built-in types are complete before this object is
// and are destroyed after it.
State& state() {
  static State instance;
  return instance;
}

// Without an explicit wire name, "tal.host.Disk" gets "Disk".
std::string wireNameOr(std::string_view wsdlName, std::string_view name) {
  return std::string(wsdlName.empty() ? lastNameComponent(name) : wsdlName);
}

// Needs the registry lock held by the caller. It leaves index and access at their defaults:
// addProperty() sets the index, and record types fill in access themselves.
Property declaredProperty(const State& s, const PropertyDef& def, std::string_view owner,
                          std::string_view ownerVersion) {
  Property property;
  property.name = def.name;
  property.type = &s.lookup(def.type, def, owner);
  property.version = def.version.empty() ? std::string(ownerVersion) : def.version;
  property.flags = def.flags;
  property.privId = def.privId;
  return property;
}

}  // namespace

Type::Type(TypeKind kind, std::string name, std::string wsdlName, std::string version,
           const Type* base)
    : kind_(kind),
      name_(std::move(name)),
      wsdlName_(std::move(wsdlName)),
      version_(std::move(version)),
      base_(base) {}

Type::~Type() = default;

const Type& Type::arrayType() const {
  // Null for an array type and for any type before finish().
  if (!array_) throw TypeLookupError(fmt::format("Unknown type '{}[]'", name_));
  return *array_;
}

const Property* Type::findProperty(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &properties_[it->second];
}

bool Type::hasEnumValue(std::string_view value) const {
  for (const std::string& known : enumValues_)
    if (known == value) return true;
  return false;
}

bool Type::isSubtypeOf(const Type& other) const {
  // Walks up the bases comparing addresses: "tal.HostSystem" reaches "quill.ManagedObject" after
  // two steps. A redefined type with the same name does not count.
  for (const Type* type = this; type; type = type->base_)
    if (type == &other) return true;
  return false;
}

std::unique_ptr<DataObject> Type::createRecord() const {
  // Passing the type itself lets one factory function serve all types defined at run time.
  if (!factory_) throw TypeLookupError(fmt::format("Type '{}' is no record type", name_));
  return factory_(*this);
}

void Type::addProperty(Property property) {
  // Inherited fields are already in the list when a derived type adds its own, so redeclaring a
  // base field fails here too.
  for (const Property& known : properties_)
    if (known.name == property.name)
      throw TypeDefinitionError(
          fmt::format("Field '{}' of {} is defined twice", property.name, name_));
  // Overwrites any index copied from a base type, keeping it equal to the position in properties_.
  property.index = properties_.size();
  properties_.push_back(std::move(property));
}

void Type::setEnumValues(std::vector<std::string> values, std::vector<std::string> versions,
                         std::string fallback) {
  if (values.empty()) throw TypeDefinitionError(fmt::format("Enum {} has no values", name_));
  enumValues_ = std::move(values);
  enumValueVersions_ = std::move(versions);
  enumFallback_ = std::move(fallback);
  // Checked after the assignments because hasEnumValue() reads the stored values. An empty
  // fallback means none and is accepted.
  if (!enumFallback_.empty() && !hasEnumValue(enumFallback_))
    throw TypeDefinitionError(
        fmt::format("Fallback {} is not a value of {}", enumFallback_, name_));
}

void Type::addMethod(MethodInfo method) { methods_.push_back(std::move(method)); }

void Type::finish() {
  index_.clear();
  // The keys are views into the names held by properties_. Adding a field afterwards could move
  // those strings and leave the views dangling, so finish() has to follow the last addProperty().
  for (const Property& property : properties_) index_.emplace(property.name, property.index);
  // A second call rebuilds the index but keeps the array type, so pointers to it hold. An array
  // type gets none of its own.
  if (kind_ == TypeKind::Array || array_) return;
  // "string" gives the name "string[]" and the wire name "ArrayOfString"; the first letter is
  // raised only in the wire name.
  array_ = std::make_unique<Type>(TypeKind::Array, name_ + "[]",
                                  std::string(kArrayPrefix) + Capitalize(wsdlName_), version_);
  array_->element_ = this;
}

// Takes no lock, since the table does not change once built, and so can be used while the registry
// itself is being set up. Array names such as "string[]" are unknown here.
const Type& builtinType(std::string_view name) {
  const auto& byName = builtins().byName;
  auto it = byName.find(name);
  if (it == byName.end()) throw TypeLookupError(fmt::format("Unknown type '{}'", name));
  return *it->second;
}

std::string Capitalize(std::string_view text) {
  std::string out(text);
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for bytes outside ASCII.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The result points into the argument and must not outlive it. A name without a dot comes back
// whole.
std::string_view lastNameComponent(std::string_view dottedName) {
  auto dot = dottedName.rfind('.');
  return dot == std::string_view::npos ? dottedName : dottedName.substr(dot + 1);
}

bool TypeRegistry::TypeDefExists(std::string_view name) { return FindQuillType(name) != nullptr; }

const Type* TypeRegistry::FindQuillType(std::string_view name) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  // The pointer remains usable after the lock is released, because unloading removes names and not
  // types.
  return s.find(name);
}

const Type& TypeRegistry::GetQuillType(std::string_view name) {
  const Type* type = FindQuillType(name);
  if (!type) throw TypeLookupError(fmt::format("Unknown type '{}'", name));
  return *type;
}

std::string TypeRegistry::GetWsdlNamespace(std::string_view version) {
  return VersionRegistry::GetVersionInfo(version).ns;
}

const Type& TypeRegistry::GetWsdlType(std::string_view ns, std::string_view wsdlName) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  const Type* type = s.findWsdl(ns, wsdlName);
  if (!type) throw TypeLookupError(fmt::format("Unknown type '{}' in namespace {}", wsdlName, ns));
  return *type;
}

const Type& TypeRegistry::CreateAndLoadDataType(std::string_view name, std::string_view wsdlName,
                                                std::string_view base, std::string_view version,
                                                const std::vector<PropertyDef>& properties) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const Type& baseType =
      s.lookupBase(base.empty() ? std::string_view("quill.DynamicData") : base, TypeKind::Data);
  auto type = std::make_unique<Type>(TypeKind::Data, std::string(name), wireNameOr(wsdlName, name),
                                     std::string(version), &baseType);
  for (Property property : baseType.properties()) {
    property.access = &dynamicFieldAccess();
    type->addProperty(std::move(property));
  }
  for (const PropertyDef& def : properties) {
    Property property = declaredProperty(s, def, name, version);
    property.access = &dynamicFieldAccess();
    type->addProperty(std::move(property));
  }
  type->setFactory(&createDynamicRecord);
  return s.adopt(std::move(type));
}

const Type& TypeRegistry::CreateAndLoadManagedType(std::string_view name, std::string_view wsdlName,
                                                   std::string_view base, std::string_view version,
                                                   const std::vector<PropertyDef>& properties,
                                                   const std::vector<MethodDef>& methods) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const Type& baseType = s.lookupBase(base.empty() ? std::string_view("quill.ManagedObject") : base,
                                      TypeKind::Managed);
  auto type = std::make_unique<Type>(TypeKind::Managed, std::string(name),
                                     wireNameOr(wsdlName, name), std::string(version), &baseType);
  for (const Property& property : baseType.properties()) type->addProperty(property);
  for (const PropertyDef& def : properties)
    type->addProperty(declaredProperty(s, def, name, version));
  for (const MethodDef& def : methods) {
    MethodInfo method;
    method.name = def.name;
    method.wsdlName = def.wsdlName.empty() ? Capitalize(def.name) : def.wsdlName;
    method.version = def.version.empty() ? std::string(version) : def.version;
    for (const PropertyDef& param : def.params)
      method.params.push_back(declaredProperty(s, param, name, method.version));
    PropertyDef returnDef{"return", def.returnType, {}, 0, {}};
    method.returnFlags = def.returnFlags;
    method.returnType = &s.lookup(def.returnType, returnDef, name);
    method.declaredReturnType = &s.lookup(def.declaredReturnType, returnDef, name);
    method.privId = def.privId;
    method.faults = def.faults;
    type->addMethod(std::move(method));
  }
  return s.adopt(std::move(type));
}

const Type& TypeRegistry::CreateAndLoadEnumType(std::string_view name, std::string_view wsdlName,
                                                std::string_view version,
                                                const std::vector<std::string>& values) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto type = std::make_unique<Type>(TypeKind::Enum, std::string(name), wireNameOr(wsdlName, name),
                                     std::string(version));
  type->setEnumValues(values, std::vector<std::string>(values.size(), std::string(version)), {});
  return s.adopt(std::move(type));
}

bool TypeRegistry::Unload(std::string_view name) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  return s.unload(name);
}

// A nested scope starts with an empty table and does not see the outer scope's definitions, only
// the process-wide ones. outer_ is read before the pointer is replaced.
TypeRegistry::ThreadScope::ThreadScope()
    : table_(std::make_unique<ThreadTypeTable>()), outer_(threadTable) {
  threadTable = table_.get();
}

// Must run on the thread that made the scope, and nested scopes must end innermost first, or a
// thread would be left pointing at a freed table.
TypeRegistry::ThreadScope::~ThreadScope() { threadTable = outer_; }

// Stores the address without taking ownership, so the caller's type has to live as long as the
// registry is used.
void TypeRegistry::RegisterType(const Type& type) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.add(type);
}

}  // namespace kora
