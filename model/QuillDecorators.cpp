/*
 * Collects type declarations in a process-wide pending table and later turns them into registered
 * types. A data, managed or enum type is declared first; attributes and methods are then added to
 * their pending parent, and a method's signature must be filled by Param and Return before Method
 * takes it. Each declaration is checked before it is stored, and a failed check is logged and
 * thrown. RegisterQuillTypes creates the types through the type manager, registers them in one
 * call and normally empties the table, after which no members can be added to them.
 */
#include "model/QuillDecorators.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "binding/VersionRegistry.h"
#include "model/asyncQuillEmitterLib.h"
#include "support/Log.h"

namespace kora {

namespace {

using PendingTable = std::vector<std::pair<std::string, PendingDeclaration>>;

// A vector rather than a map, because registration without names follows declaration order. The
// local static also lets declarations run during static initialization.
PendingTable& pending() {
  static PendingTable instance;
  return instance;
}

// The pointer refers to an element of the vector, so it is valid only until the next type is
// declared or the table is flushed.
PendingDeclaration* findPending(std::string_view name) {
  for (auto& [pendingName, declaration] : pending())
    if (pendingName == name) return &declaration;
  return nullptr;
}

[[noreturn]] void fail(const std::string& text) {
  logger().error(text);
  throw QuillDecoratorException(text);
}

// A failure inside a member declaration: "@Tag name " and the text with a lower-case start.
[[noreturn]] void failMember(std::string_view tag, std::string_view name, std::string text) {
  // The cast is needed because std::tolower is undefined for negative char values. "Unknown
  // version x" becomes "@Attribute size unknown version x".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  fail(fmt::format("{} {} {}", tag, name, text));
}

// The version of a member whose parent has version `parent`; `given` empty means the parent's.
std::string resolveVersion(std::string_view given, std::string_view parent, std::string_view tag,
                           std::string_view name) {
  if (given.empty()) return std::string(parent);
  if (!VersionRegistry::IsKnownVersion(given))
    failMember(tag, name, fmt::format("Unknown version {}", given));
  // An explicit version must descend from the version of the enclosing declaration; an inherited
  // one needs no check, as it is the same version.
  if (!VersionRegistry::IsChildVersion(given, parent))
    failMember(tag, name, fmt::format("Version {} is not child of {}", given, parent));
  return std::string(given);
}

// Runs before anything is added, so a rejected declaration leaves the pending table as it was. The
// name must be free among both registered and pending types.
void checkNewType(std::string_view tag, std::string_view name, std::string_view version) {
  if (TypeExists(name)) fail(fmt::format("{} {} already exists", tag, name));
  if (!VersionRegistry::IsKnownVersion(version))
    fail(fmt::format("{} unknown version {}", tag, version));
}

std::string wireName(std::string_view wsdlName, std::string_view name) {
  return wsdlName.empty() ? GenerateWsdlName(name) : std::string(wsdlName);
}

std::string quotedList(std::span<const std::string_view> names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += fmt::format("{}'{}'", i ? ", " : "", names[i]);
  return out + "]";
}

// The argument check of a method: parameters match the operation's arguments one by one.
void matchArguments(const Operation& operation, std::vector<ParamDescriptor>& params) {
  std::vector<std::string_view> args;
  bool selfPassed = false;
  for (std::string_view arg : operation.args) {
    // Only the first "self" is dropped, wherever it stands; a second one counts as an ordinary
    // argument and needs its own parameter.
    if (arg == "self" && !selfPassed) {
      selfPassed = true;
      continue;
    }
    args.push_back(arg);
  }
  // Names are compared position by position. With arguments self, a, b, the single parameter a
  // fails with ['b'] as the missing list, while the order b, a fails at the first position and
  // names b.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i >= params.size())
      fail("No @Param for fn arguments " + quotedList(std::span(args).subspan(i)));
    if (params[i].name != args[i])
      fail(fmt::format("@Param {} name/order does not match fn arguments", params[i].name));
  }
  // Parameters beyond the argument list are tolerated, with a warning, only when the operation
  // accepts named arguments.
  for (std::size_t i = args.size(); i < params.size(); ++i) {
    std::string text = fmt::format("@Param {} missing from fn arguments", params[i].name);
    if (!operation.acceptsNamedArgs) fail(text);
    logger().warn(text);
  }
}

// A declaration that came from an existing Type is created from that Type; otherwise the collected
// fields are used. The final std::get throws std::bad_variant_access for a kind that is not
// handled here.
const Type& create(const PendingDeclaration& declaration) {
  DynTypeMgr& mgr = GetDynTypeMgr();
  if (auto* data = std::get_if<DataTypeContainer>(&declaration))
    return data->described ? mgr.CreateDescribedType(*data->described)
                           : mgr.CreateDataType(data->name, data->wsdlName, data->base,
                                                data->version, data->properties);
  if (auto* managed = std::get_if<ManagedTypeContainer>(&declaration))
    return mgr.CreateManagedType(managed->name, managed->wsdlName, managed->base, managed->version,
                                 managed->properties, managed->methods);
  const auto& enumType = std::get<EnumTypeContainer>(declaration);
  return enumType.described ? mgr.CreateDescribedType(*enumType.described)
                            : mgr.CreateEnumType(enumType.name, enumType.wsdlName, enumType.version,
                                                 enumType.values);
}

}  // namespace

// The property list starts empty and is filled by later Attribute calls. Without a base the type
// derives from quill.DynamicData.
void DataType(std::string_view name, const TypeDecl& decl) {
  checkNewType("@DataType", name, decl.version);
  pending().emplace_back(
      std::string(name),
      DataTypeContainer{std::string(name),
                        wireName(decl.wsdlName, name),
                        decl.base.empty() ? "quill.DynamicData" : std::string(decl.base),
                        std::string(decl.version),
                        {},
                        nullptr});
}

void ManagedType(std::string_view name, const TypeDecl& decl) {
  checkNewType("@ManagedType", name, decl.version);
  pending().emplace_back(
      std::string(name),
      ManagedTypeContainer{std::string(name),
                           wireName(decl.wsdlName, name),
                           decl.base.empty() ? "quill.ManagedObject" : std::string(decl.base),
                           std::string(decl.version),
                           {},
                           {}});
}

void EnumType(std::string_view name, std::vector<std::string> values, std::string_view wsdlName,
              std::string_view version) {
  checkNewType("@EnumType", name, version);
  if (values.empty()) fail(fmt::format("@EnumType {} missing enum values", name));
  pending().emplace_back(std::string(name),
                         EnumTypeContainer{std::string(name), wireName(wsdlName, name),
                                           std::string(version), std::move(values), nullptr});
}

void Attribute(std::string_view member, const AttributeDecl& decl) {
  // The parent must still be pending; a type that is registered and flushed is not found here.
  PendingDeclaration* parent = findPending(decl.parent);
  if (!parent) fail(fmt::format("@Attribute {} parent {} does not exist", member, decl.parent));
  auto* data = std::get_if<DataTypeContainer>(parent);
  auto* managed = std::get_if<ManagedTypeContainer>(parent);
  if (!data && !managed)
    fail(fmt::format("@Attribute {} parent {} is not managed / data type", member, decl.parent));
  // Both are references into the pending entry, so the push_back below changes the declaration
  // itself.
  auto& properties = data ? data->properties : managed->properties;
  const std::string& parentVersion = data ? data->version : managed->version;
  if (std::any_of(properties.begin(), properties.end(),
                  [&](const PropertyDescriptor& p) { return p.name == member; }))
    fail(fmt::format("@Attribute {} already defined", member));
  if (data && !decl.privId.empty())
    fail(fmt::format("@Attribute for DataObject {} cannot specify privId", member));
  // The parent is already pending, so a property may have its own parent's type or an array of it.
  if (!TypeExists(decl.typ)) fail(fmt::format("@Attribute {} unknown type {}", member, decl.typ));
  std::string version = resolveVersion(decl.version, parentVersion, "@Attribute", member);
  properties.push_back({std::string(member), std::string(decl.typ), std::move(version), decl.flags,
                        std::string(decl.privId), std::string(decl.msgIdFormat)});
  asyncQuillEmitterLib::Privilege(decl.parent, member, decl.privId);
}

void Param(MethodSignature& method, const ParamDecl& decl) {
  if (std::any_of(method.params.begin(), method.params.end(),
                  [&](const ParamDescriptor& p) { return p.name == decl.name; }))
    fail(fmt::format("@Param duplicated name {}", decl.name));
  if (!TypeExists(decl.typ)) fail(fmt::format("@Param unknown type {}", decl.typ));
  // An omitted version stays empty, since the method's version is not known yet. Method fills it
  // in and makes the parent check.
  if (!decl.version.empty() && !VersionRegistry::IsKnownVersion(decl.version))
    fail(fmt::format("@Param unknown version {}", decl.version));
  method.params.push_back({std::string(decl.name), std::string(decl.typ), std::string(decl.version),
                           decl.flags, std::string(decl.privId)});
}

void Return(MethodSignature& method, std::string_view typ, std::uint32_t flags) {
  if (!TypeExists(typ)) fail(fmt::format("@Return unknown type {}", typ));
  // A second call replaces the earlier return.
  method.returns = ReturnDescriptor{"return", std::string(typ), flags};
}

void Method(const Operation& operation, const MethodDecl& decl, const MethodSignature& signature) {
  std::string_view name = operation.name;
  PendingDeclaration* parent = findPending(decl.parent);
  if (!parent) fail(fmt::format("@Method {} parent {} does not exist", name, decl.parent));
  auto* managed = std::get_if<ManagedTypeContainer>(parent);
  if (!managed) fail(fmt::format("@Method {} parent {} is not managed type", name, decl.parent));
  if (std::any_of(managed->methods.begin(), managed->methods.end(),
                  [&](const MethodDescriptor& m) { return m.name == name; }))
    fail(fmt::format("@Method {} already defined", name));
  MethodDescriptor method;
  method.name = name;
  method.version = resolveVersion(decl.version, managed->version, "@Method", name);
  // The generated name includes the parent, so methods of the same name on different types get
  // different wire names.
  method.wsdlName = decl.wsdlName.empty()
                        ? GenerateWsdlName(fmt::format("{}.{}", decl.parent, name))
                        : std::string(decl.wsdlName);
  // Applies to an explicitly given wire name as well.
  if (decl.isTask) method.wsdlName += "_Task";
  // Works on a copy, so resolving the versions below leaves the caller's signature unchanged.
  method.params = signature.params;
  // Parameters resolve against the method's version, not the managed type's, so the method's
  // version has to be settled first.
  for (ParamDescriptor& param : method.params)
    param.version = resolveVersion(param.version, method.version, "@Param", param.name);
  matchArguments(operation, method.params);
  method.returns = signature.returns.value_or(ReturnDescriptor{});
  method.faults = decl.faults;
  method.privId = decl.privId;
  method.isTask = decl.isTask;
  // The method is stored only after all checks have passed; a failure above leaves the managed
  // type without it.
  managed->methods.push_back(std::move(method));
  asyncQuillEmitterLib::Privilege(decl.parent, name, decl.privId);
}

void DeclareDescribedType(const Type& type) {
  if (type.kind() == TypeKind::Enum) {
    EnumType(type.name(), type.enumValues(), type.wsdlName(), type.version());
    // EnumType has just appended its entry, so the last element is this type. Setting described
    // makes create build from the original Type.
    std::get<EnumTypeContainer>(pending().back().second).described = &type;
    std::map<std::string, std::string> versions;
    // The two lists are read by the same index, so there must be a version for every value.
    for (std::size_t i = 0; i < type.enumValues().size(); ++i)
      versions.emplace(type.enumValues()[i], type.enumValueVersions()[i]);
    asyncQuillEmitterLib::EnumValueVersions(type.name(), std::move(versions), type.enumFallback());
    return;
  }
  if (type.kind() != TypeKind::Data) fail(fmt::format("Unknown container type {}", type.name()));
  DataType(type.name(), {.wsdlName = type.wsdlName(),
                         .base = type.base() ? std::string_view(type.base()->name()) : "",
                         .version = type.version()});
  // properties() must list inherited fields first, because they are skipped by count: with 2 in
  // the base and 5 in total, the last 3 are declared.
  std::size_t inherited = type.base() ? type.base()->properties().size() : 0;
  for (const Property& field : type.properties().subspan(inherited))
    Attribute(field.name, {.parent = type.name(),
                           .typ = field.type->name(),
                           .version = field.version,
                           .flags = field.flags});
  // Attribute adds to an existing entry and never appends one, so the last element is still this
  // type.
  std::get<DataTypeContainer>(pending().back().second).described = &type;
}

bool TypeExists(std::string_view name) {
  if (TypeRegistry::TypeDefExists(name)) return true;
  // The registry was asked for the full name; pending types are stored without a suffix. One "[]"
  // is removed, so "Foo[]" finds a pending Foo but "Foo[][]" does not.
  if (name.ends_with("[]")) name.remove_suffix(2);
  return findPending(name) != nullptr;
}

std::vector<std::string> RegisterQuillTypes(std::span<const std::string> names, bool doNotFlush) {
  // Holds copies of the names, because the result is returned after the flush has destroyed the
  // pending entries.
  std::vector<std::string> order;
  if (names.empty())
    for (const auto& entry : pending()) order.push_back(entry.first);
  else
    order.assign(names.begin(), names.end());
  std::vector<const Type*> created;
  for (const std::string& name : order) {
    const PendingDeclaration* declaration = findPending(name);
    if (!declaration) fail(name + " does not exist");
    created.push_back(&create(*declaration));
  }
  // Reached only when every name was found and created. An earlier failure registers nothing and
  // keeps the pending table, so all types of one call are handed over together.
  GetDynTypeMgr().RegisterTypes(created);
  // Clears the whole table, including pending types that were not among the given names. Pass
  // doNotFlush to register the declarations in several calls.
  if (!doNotFlush) FlushQuillTypes();
  return order;
}

void FlushQuillTypes() { pending().clear(); }

// The pointer becomes invalid with the next type declaration or flush, so use it at once or copy
// the declaration.
const PendingDeclaration* FindPendingDeclaration(std::string_view name) {
  return findPending(name);
}

std::string GenerateWsdlName(std::string_view dottedName) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = dottedName.find('.', start);
    // For the last part dot is npos, and substr cuts the oversized count at the end of the string.
    // "ab.cd" is handled as "ab" and then "cd", joined without the dot.
    out += Capitalize(dottedName.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace kora
