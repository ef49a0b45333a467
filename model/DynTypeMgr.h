#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/TypeRegistry.h"

namespace kora {

/// A property of a declared data or managed type; its version is resolved when declared.
struct PropertyDescriptor {
  std::string name;
  std::string type;
  std::string version;
  std::uint32_t flags = 0;
  std::string privId;  // empty: none
  std::string msgIdFormat;
};

/// A parameter of a declared method; an empty version stands for the method's own.
struct ParamDescriptor {
  std::string name;
  std::string type;
  std::string version;
  std::uint32_t flags = 0;
  std::string privId;
};

/// What a declared method returns; a method declared without one returns "void".
struct ReturnDescriptor {
  std::string name = "return";
  std::string type = "void";
  std::uint32_t flags = 0;
};

struct MethodDescriptor {
  std::string name;
  std::string wsdlName;
  std::string version;
  std::vector<ParamDescriptor> params;
  ReturnDescriptor returns;
  std::optional<std::vector<std::string>> faults;
  std::string privId;
  bool isTask = false;
};

/// Creates declared types in the binding's type registry and keeps, by dotted name, every type
/// registered through the declaration framework and its array type. One per process.
class DynTypeMgr {
 public:
  /// Each Create operation throws TypeDefinitionError for a wire name of the "ArrayOf" form and
  /// TypeLookupError ("Type 'W' already exists") when the version's namespace knows the wire
  /// name W already; otherwise what the registry's CreateAndLoad operation throws.
  const Type& CreateDataType(std::string_view name, std::string_view wsdlName,
                             std::string_view base, std::string_view version,
                             const std::vector<PropertyDescriptor>& properties);
  const Type& CreateManagedType(std::string_view name, std::string_view wsdlName,
                                std::string_view base, std::string_view version,
                                const std::vector<PropertyDescriptor>& properties,
                                const std::vector<MethodDescriptor>& methods);
  const Type& CreateEnumType(std::string_view name, std::string_view wsdlName,
                             std::string_view version, const std::vector<std::string>& values);
  /// Makes a type built in C++ from a record's or enum's table known to the registry, with the
  /// same checks as the operations above.
  const Type& CreateDescribedType(const Type& described);

  /// Throws TypeLookupError ("Type 'x' already exists") for a name already kept.
  void RegisterType(const Type& type);
  /// All or none: nothing is kept when one of them fails.
  void RegisterTypes(std::span<const Type* const> types);
  std::map<std::string, const Type*> GetTypes() const { return types_; }

 private:
  std::map<std::string, const Type*> types_;
};

DynTypeMgr& GetDynTypeMgr();

/// The wire name of the array type of wire name `name`: "ArrayOf" + Capitalize(name); none for
/// an empty name.
std::optional<std::string> GetWsdlArrayName(std::string_view name);

}  // namespace kora
