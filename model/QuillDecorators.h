#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/DynTypeMgr.h"
#include "support/Errors.h"

// Declaring types of the management API in a component's own code. Each declaration is checked
// the moment it is made and kept pending, in declaration order; RegisterQuillTypes then creates
// the pending types in the binding in one step. A component states a type first, then its
// members in member order:
//
//   DataType("tal.host.KoraHclDiskInfo", {.version = KORA_VER3});
//   Attribute("deviceName", {.parent = "tal.host.KoraHclDiskInfo", .typ = "string"});
//   Attribute("capacity", {.parent = "tal.host.KoraHclDiskInfo", .typ = "long",
//                          .version = KORA_VER_SINGLE_TIER, .flags = F_OPTIONAL});
//   ...
//   RegisterQuillTypes();

namespace kora {

/// A declaration the framework refuses; the text is in `message` (and what()).
class QuillDecoratorException : public KoraError {
 public:
  explicit QuillDecoratorException(const std::string& text) : KoraError(text), message(text) {}
  std::string message;
};

/// The version of a type declared without one.
inline constexpr std::string_view VERSION1 = "tal.version.version9";

struct DataTypeContainer {
  std::string name;
  std::string wsdlName;
  std::string base;
  std::string version;
  std::vector<PropertyDescriptor> properties;
  /// The type built in C++ from a record's table, when the declaration came from one.
  const Type* described = nullptr;
};

struct ManagedTypeContainer {
  std::string name;
  std::string wsdlName;
  std::string base;
  std::string version;
  std::vector<PropertyDescriptor> properties;
  std::vector<MethodDescriptor> methods;
};

struct EnumTypeContainer {
  std::string name;
  std::string wsdlName;
  std::string version;
  std::vector<std::string> values;
  const Type* described = nullptr;
};

using PendingDeclaration = std::variant<DataTypeContainer, ManagedTypeContainer, EnumTypeContainer>;

/// How a type is declared; an empty text stands for the default.
struct TypeDecl {
  std::string_view wsdlName = {};  // GenerateWsdlName(name)
  std::string_view base = {};      // "quill.DynamicData" or "quill.ManagedObject"
  std::string_view version = VERSION1;
};

struct AttributeDecl {
  std::string_view parent = {};
  std::string_view typ = {};
  std::string_view version = {};  // the type's
  std::uint32_t flags = 0;
  std::string_view privId = {};
  std::string_view msgIdFormat = {};
};

struct ParamDecl {
  std::string_view name = {};
  std::string_view typ = {};
  std::string_view version = {};  // the method's
  std::uint32_t flags = 0;
  std::string_view privId = {};
};

/// The parameters (in argument order) and return described for one method, before Method.
struct MethodSignature {
  std::vector<ParamDescriptor> params;
  std::optional<ReturnDescriptor> returns;
};

/// The operation a method declaration is applied to: its name and argument names ("self" for
/// the instance), and whether it also takes arbitrary named arguments.
struct Operation {
  std::string_view name = {};
  std::vector<std::string_view> args = {};
  bool acceptsNamedArgs = false;
};

struct MethodDecl {
  std::string_view parent = {};
  std::string_view wsdlName = {};
  std::string_view version = {};
  std::optional<std::vector<std::string>> faults = std::nullopt;
  std::string_view privId = {};
  bool isTask = false;
};

// Each operation below throws QuillDecoratorException at its first failure; what was declared
// before stays pending.
void DataType(std::string_view name, const TypeDecl& decl = {});
void ManagedType(std::string_view name, const TypeDecl& decl = {});
void EnumType(std::string_view name, std::vector<std::string> values,
              std::string_view wsdlName = {}, std::string_view version = VERSION1);
/// Declares property `member` as the next one of its parent.
void Attribute(std::string_view member, const AttributeDecl& decl);
void Param(MethodSignature& method, const ParamDecl& decl);
void Return(MethodSignature& method, std::string_view typ, std::uint32_t flags = 0);
/// Declares the next method of the managed type decl.parent for `operation`.
void Method(const Operation& operation, const MethodDecl& decl,
            const MethodSignature& signature = {});

/// Declares a record or enum type built in C++ from its table (RecordDeclaration.h) with the
/// operations above: the type, then each field the type adds to its base; an enum's value
/// versions and fallback go to the enum value filter. Registration then makes that very type
/// known to the binding.
void DeclareDescribedType(const Type& type);

/// Whether the binding knows the type or a declaration of that name is pending ("[]" at the end
/// is ignored for the pending check).
bool TypeExists(std::string_view name);

/// Creates the pending types named (all pending ones, in declaration order, when `names` is
/// empty) and registers them with the dynamic type manager; then drops every pending
/// declaration unless `doNotFlush`. Returns the registered names in order. When creating one
/// fails, the types created before stay known to the binding, none is registered with the
/// manager and nothing is flushed.
std::vector<std::string> RegisterQuillTypes(std::span<const std::string> names = {},
                                            bool doNotFlush = false);
void FlushQuillTypes();

/// The pending declaration of that name, or null.
const PendingDeclaration* FindPendingDeclaration(std::string_view name);

/// The default wire name: the dotted parts, each capitalized, joined ("tal.host.KoraHclDiskInfo"
/// gives "TalHostKoraHclDiskInfo").
std::string GenerateWsdlName(std::string_view dottedName);

}  // namespace kora
