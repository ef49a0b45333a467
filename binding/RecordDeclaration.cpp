/*
 * Builds the registry types of the base record and of enums, each on first use of its static
 * holder.
 */
#include "binding/RecordDeclaration.h"

namespace kora {

const Type& DynamicData::staticType() {
  // The type is built once and keeps one address, which lets recordJson compare types by pointer.
  static const std::unique_ptr<const Type> described =
      describeRecord<DynamicData>("quill.DynamicData", nullptr, kBuiltinTypeVersion);
  return *described;
}

std::unique_ptr<const Type> describeEnum(std::string_view name, std::string_view version,
                                         std::string_view fallback,
                                         std::initializer_list<EnumValueDef> values) {
  auto type = std::make_unique<Type>(TypeKind::Enum, std::string(name),
                                     std::string(lastNameComponent(name)), std::string(version));
  std::vector<std::string> names;
  std::vector<std::string> versions;
  for (const EnumValueDef& def : values) {
    names.emplace_back(def.value);
    // Keeps versions parallel to names: in an enum of version "v2", a row without its own gets
    // "v2".
    versions.emplace_back(def.since.empty() ? version : def.since);
  }
  type->setEnumValues(std::move(names), std::move(versions), std::string(fallback));
  type->finish();
  return type;
}

}  // namespace kora
