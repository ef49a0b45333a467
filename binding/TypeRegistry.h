#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/DataObject.h"
#include "support/Errors.h"

namespace kora {

/// The version of the types the binding ships with.
inline constexpr std::string_view kBuiltinTypeVersion = "tal.version.version1";

/// Field and parameter flags; combined with bitwise or, 0 means none.
inline constexpr std::uint32_t F_OPTIONAL = 1;
inline constexpr std::uint32_t F_LINK = 2;
inline constexpr std::uint32_t F_LINKABLE = 4;
inline constexpr std::uint32_t F_SECRET = 8;

/// A type name the registry does not know, or one it knows already.
class TypeLookupError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// A type definition that cannot be registered (unknown version, bad base, repeated field).
class TypeDefinitionError : public KoraError {
 public:
  using KoraError::KoraError;
};

enum class TypeKind { Primitive, Enum, Data, Managed, Array };

/// How the fields of one kind of record are read and written.
struct FieldAccess {
  Value (*get)(const DataObject&, const Property&);
  void (*set)(DataObject&, const Property&, Value&&);
  bool (*isSet)(const DataObject&, const Property&);
};

/// A field of a data or managed type, or a parameter of a method.
struct Property {
  std::string name;
  const Type* type = nullptr;
  std::string version;
  std::uint32_t flags = 0;
  std::string privId;
  /// Position among the type's properties.
  std::size_t index = 0;
  /// Null for managed types and parameters.
  const FieldAccess* access = nullptr;

  bool isOptional() const { return (flags & F_OPTIONAL) != 0; }
};

struct MethodInfo {
  std::string name;
  std::string wsdlName;
  std::string version;
  std::vector<Property> params;
  std::uint32_t returnFlags = 0;
  const Type* returnType = nullptr;
  const Type* declaredReturnType = nullptr;
  std::string privId;
  std::optional<std::vector<std::string>> faults;
};

/// A field or parameter named by its type's dotted name, as definitions give it. An empty
/// version means the version of the type (or method) it belongs to.
struct PropertyDef {
  std::string name;
  std::string type;
  std::string version;
  std::uint32_t flags = 0;
  std::string privId;
};

struct MethodDef {
  std::string name;
  std::string wsdlName;
  std::string version;
  std::vector<PropertyDef> params;
  std::uint32_t returnFlags = 0;
  std::string returnType = "void";
  std::string declaredReturnType = "void";
  std::string privId;
  std::optional<std::vector<std::string>> faults;
};

/// One type of the management API's type system. Built once, then only read; every type but an
/// array type owns its array type ("[]" after the name, wire name "ArrayOf" + name).
class Type {
 public:
  using Factory = std::unique_ptr<DataObject> (*)(const Type&);

  Type(TypeKind kind, std::string name, std::string wsdlName, std::string version,
       const Type* base = nullptr);
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;
  ~Type();

  TypeKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& wsdlName() const { return wsdlName_; }
  const std::string& version() const { return version_; }
  const Type* base() const { return base_; }
  /// The element type of an array type, else null.
  const Type* elementType() const { return element_; }
  /// Throws TypeLookupError for an array type (arrays of arrays do not exist).
  const Type& arrayType() const;

  /// Every field, the base type's first, in declaration order.
  std::span<const Property> properties() const { return properties_; }
  /// Null when the type has no such field.
  const Property* findProperty(std::string_view name) const;

  const std::vector<std::string>& enumValues() const { return enumValues_; }
  /// The version that introduces each value, parallel to enumValues().
  const std::vector<std::string>& enumValueVersions() const { return enumValueVersions_; }
  /// The value that stands in for one too new for a caller; empty when the enum has none.
  const std::string& enumFallback() const { return enumFallback_; }
  bool hasEnumValue(std::string_view value) const;

  std::span<const MethodInfo> methods() const { return methods_; }

  /// Whether this is `other` or derives from it.
  bool isSubtypeOf(const Type& other) const;

  /// A new record with every field unset. Throws TypeLookupError for a type that is no record.
  std::unique_ptr<DataObject> createRecord() const;

  // Building; only before the type is registered.
  void addProperty(Property property);
  void setEnumValues(std::vector<std::string> values, std::vector<std::string> versions,
                     std::string fallback);
  void addMethod(MethodInfo method);
  void setFactory(Factory factory) { factory_ = factory; }
  /// Indexes the fields and makes the array type; the type is complete afterwards.
  void finish();

 private:
  TypeKind kind_;
  std::string name_;
  std::string wsdlName_;
  std::string version_;
  const Type* base_ = nullptr;
  const Type* element_ = nullptr;
  std::unique_ptr<Type> array_;
  std::vector<Property> properties_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string> enumValues_;
  std::vector<std::string> enumValueVersions_;
  std::string enumFallback_;
  std::vector<MethodInfo> methods_;
  Factory factory_ = nullptr;
};

/// A type built into the binding that needs no registry: "string", "boolean", "int", "long",
/// "short", "byte", "double", "float", "anyType", "void", "quill.DateTime" and the managed types
/// "quill.ManagedObject", "tal.ManagedEntity", "tal.ComputeResource",
/// "tal.ClusterComputeResource", "tal.HostSystem", "tal.Task". Throws TypeLookupError.
const Type& builtinType(std::string_view name);

/// The binding's own records built in C++ ("quill.DynamicData", "tal.KeyValue", ...), base types
/// first, which the registry knows from its start; defined with those records.
std::span<const Type* const> builtinRecordTypes();

/// "Capitalize" of the binding: the text with its first letter in upper case.
std::string Capitalize(std::string_view text);

/// The last dotted component of a type name: the wire name the model's types use.
std::string_view lastNameComponent(std::string_view dottedName);

struct ThreadTypeTable;

/// Process-wide table of the types the binding knows, by dotted name and by wire name within
/// the namespace of the type's version. A type is never destroyed; only a type made by a
/// CreateAndLoad operation can give up its names (Unload). Safe from several threads.
class TypeRegistry {
 public:
  /// Whether the type is known; "[]" names count when their element type is known.
  static bool TypeDefExists(std::string_view name);
  /// Throws TypeLookupError ("Unknown type 'x'").
  static const Type& GetQuillType(std::string_view name);
  static const Type* FindQuillType(std::string_view name);
  static std::string GetQuillName(const Type& type) { return type.name(); }

  /// The namespace of a version's types. Throws UnknownVersionError.
  static std::string GetWsdlNamespace(std::string_view version);
  /// Throws TypeLookupError when no type of that wire name is known in the namespace.
  static const Type& GetWsdlType(std::string_view ns, std::string_view wsdlName);

  /// Defines a record type whose records keep their fields as values; it is known at once by
  /// its dotted and its wire name. Throws TypeLookupError for a name already known or an unknown
  /// base or field type, TypeDefinitionError for other faults.
  static const Type& CreateAndLoadDataType(std::string_view name, std::string_view wsdlName,
                                           std::string_view base, std::string_view version,
                                           const std::vector<PropertyDef>& properties);
  static const Type& CreateAndLoadManagedType(std::string_view name, std::string_view wsdlName,
                                              std::string_view base, std::string_view version,
                                              const std::vector<PropertyDef>& properties,
                                              const std::vector<MethodDef>& methods);
  static const Type& CreateAndLoadEnumType(std::string_view name, std::string_view wsdlName,
                                           std::string_view version,
                                           const std::vector<std::string>& values);

  /// Makes the names of a type made by a CreateAndLoad operation (and of its array type) free for
  /// a new definition; records and references of the old type stay valid. False, and nothing
  /// changes, for an unknown name or a type built into the binding or in C++.
  static bool Unload(std::string_view name);

  /// Registers a type built in C++ (a described record or enum), with its array type.
  /// Registering the same object again does nothing. Its base and field types must be registered
  /// already. Throws as the CreateAndLoad operations do.
  static void RegisterType(const Type& type);

  /// While alive, the types CreateAndLoad operations define on this thread and the names Unload
  /// frees on it are this thread's own; other threads keep seeing the process-wide table. Hosts
  /// visited at once thus each read their answers with their own description of the records.
  /// The types stay alive after the scope, as every defined type does; a definition equal to
  /// an earlier one gives that earlier type, so a fleet keeps one type per distinct description.
  class ThreadScope {
   public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

   private:
    std::unique_ptr<ThreadTypeTable> table_;
    ThreadTypeTable* outer_;
  };
};

}  // namespace kora
