/*
 * Converts records to JSON and back, guided by the registry's type descriptions. Writing goes from
 * toJson through recordJson and jsonOf, which call each other for nested records and carry the
 * declared type down, so that a type name is written only where the declaration does not already
 * give it. Reading goes from setFromJson through valueFromJson, which picks a conversion by the
 * declared type, and recordValue, which builds nested records by way of setFromJson again. Where
 * the declaration says nothing about the shape, naturalValue goes by the JSON kind alone.
 */
#include "binding/RecordJson.h"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <limits>

namespace kora {

namespace {

constexpr std::string_view kTypeMember = "_type";

boost::json::value jsonOf(const Value& value, const Type* declared);

boost::json::object recordJson(const DataObject& record, const Type* declared) {
  boost::json::object out;
  // Types are compared by address. A field declared as A that holds a B derived from A gets
  // "_type" with B's name, while one holding exactly an A gets none; the reader then falls back to
  // the declared type.
  if (declared != &record.dataType()) out[kTypeMember] = record.dataType().name();
  for (const Property& property : record.dataType().properties()) {
    // Unset optionals and empty arrays are left out, and so is an array explicitly set to null,
    // since isSet is false for it too.
    if (!record.isSet(property)) continue;
    // For an array field the element type is passed on, because jsonOf compares each item, not the
    // array, with the declared type.
    const Type* element = property.type->elementType();
    out[property.name] = jsonOf(record.get(property), element ? element : property.type);
  }
  return out;
}

boost::json::value jsonOf(const Value& value, const Type* declared) {
  return std::visit(
      [&](const auto& held) -> boost::json::value {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return boost::json::string(formatDateTime(held));
        } else if constexpr (std::is_same_v<T, ManagedObjectRef>) {
          return boost::json::object{{"type", held.type}, {"value", held.value}};
        } else if constexpr (std::is_same_v<T, AnyRecord>) {
          return held ? boost::json::value(recordJson(*held, declared)) : nullptr;
        } else if constexpr (std::is_same_v<T, ValueArray>) {
          boost::json::array out;
          for (const Value& item : held) out.push_back(jsonOf(item, declared));
          return out;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return boost::json::string(held);
        } else {
          return held;
        }
      },
      value.variant());
}

Value naturalValue(const boost::json::value& json, UnknownFields unknown);

// Without "_type" the record is built as the declared type. With it, the named type must be a
// subtype of the declared one, and the record is created from the named type so that the fields
// the subtype adds have a place.
Value recordValue(const Type& declared, const boost::json::object& fields, UnknownFields unknown) {
  const Type* type = &declared;
  if (const boost::json::value* named = fields.if_contains(kTypeMember)) {
    if (!named->is_string()) throw ValueError("\"_type\" must name a type");
    type = &TypeRegistry::GetQuillType(std::string_view(named->get_string()));
    if (!type->isSubtypeOf(declared))
      throw ValueError(
          fmt::format("expected {}, got a record of {}", declared.name(), type->name()));
  }
  AnyRecord record(type->createRecord());
  setFromJson(*record, fields, unknown);
  return Value(std::move(record));
}

Value naturalValue(const boost::json::value& json, UnknownFields unknown) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return Value(json.get_bool());
    case boost::json::kind::int64:
      return Value(json.get_int64());
    case boost::json::kind::uint64:
      // Value's integers are limited here to the signed 64-bit range: 9223372036854775807 passes,
      // 9223372036854775808 throws.
      if (json.get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw ValueError(fmt::format("{} is out of range", json.get_uint64()));
      return Value(json.get_uint64());
    case boost::json::kind::double_:
      return Value(json.get_double());
    case boost::json::kind::string:
      return Value(std::string_view(json.get_string()));
    case boost::json::kind::array: {
      ValueArray items;
      for (const boost::json::value& item : json.get_array())
        items.push_back(naturalValue(item, unknown));
      return Value(std::move(items));
    }
    case boost::json::kind::object:
      if (!json.get_object().contains(kTypeMember))
        throw ValueError("an object needs \"_type\" where any type may stand");
      // The base of all record types serves as the declared type, so "_type" may name any record
      // type here.
      return recordValue(TypeRegistry::GetQuillType("quill.DynamicData"), json.get_object(),
                         unknown);
  }
  return Value();
}

std::string_view jsonKindName(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::string:
      return "string";
    default:
      return "scalar";
  }
}

[[noreturn]] void jsonMismatch(const Type& type, const boost::json::value& json) {
  throw ValueError(fmt::format("expected {}, got JSON {}", type.name(), jsonKindName(json)));
}

}  // namespace

boost::json::object toJson(const DataObject& record) {
  return recordJson(record, &record.dataType());
}

std::string toJsonText(const DataObject& record) { return boost::json::serialize(toJson(record)); }

Value valueFromJson(const Type& type, const boost::json::value& json, UnknownFields unknown) {
  // Null becomes an empty Value whatever the type; whether the field may be null is decided when
  // it is stored, where a plain required member throws.
  if (json.is_null()) return Value();
  switch (type.kind()) {
    case TypeKind::Data:
      if (!json.is_object()) jsonMismatch(type, json);
      return recordValue(type, json.get_object(), unknown);
    case TypeKind::Array: {
      if (!json.is_array()) jsonMismatch(type, json);
      ValueArray items;
      for (const boost::json::value& item : json.get_array())
        items.push_back(valueFromJson(*type.elementType(), item, unknown));
      return Value(std::move(items));
    }
    case TypeKind::Managed: {
      const boost::json::object* ref = json.if_object();
      const boost::json::value* refType = ref ? ref->if_contains("type") : nullptr;
      const boost::json::value* refValue = ref ? ref->if_contains("value") : nullptr;
      if (!refType || !refType->is_string() || !refValue || !refValue->is_string())
        throw ValueError(
            fmt::format("expected {} as an object with \"type\" and \"value\"", type.name()));
      return Value(ManagedObjectRef{std::string(refType->get_string()),
                                    std::string(refValue->get_string())});
    }
    case TypeKind::Primitive:
      if (type.name() == "quill.DateTime") {
        if (!json.is_string()) jsonMismatch(type, json);
        return Value(parseDateTime(json.get_string()));
      }
      // Only the shape is checked: [1] for an "int" throws "expected int, got JSON array", but a
      // string passes on as a string Value. An "anyType" takes arrays and objects as well.
      if (type.name() != "anyType" && (json.is_array() || json.is_object()))
        jsonMismatch(type, json);
      return naturalValue(json, unknown);
    case TypeKind::Enum:
      // The text is not compared with the enum's values here; EnumValue::fromString does that when
      // a typed member is set.
      return naturalValue(json, unknown);
  }
  return Value();
}

// Sets only the fields named in the JSON and leaves the others as they were. If one fails, those
// before it stay set.
void setFromJson(DataObject& record, const boost::json::object& fields, UnknownFields unknown) {
  for (const auto& member : fields) {
    std::string_view name = member.key();
    if (name == kTypeMember) continue;
    if (unknown == UnknownFields::Ignore && !record.hasField(name)) continue;
    const Property& property = record.property(name);
    Value value;
    // Conversion errors are rethrown with the record and field they belong to; errors from
    // record.set below pass through as they are.
    try {
      value = valueFromJson(*property.type, member.value(), unknown);
    } catch (const KoraError& e) {
      throw RecordError(fieldErrorMessage(record, property, e.what()));
    }
    record.set(property, std::move(value));
  }
}

AnyRecord recordFromJson(std::string_view typeName, const boost::json::object& fields,
                         UnknownFields unknown) {
  // The type comes from typeName alone: a "_type" at the top level is skipped by setFromJson and
  // not checked against it.
  AnyRecord record(TypeRegistry::GetQuillType(typeName).createRecord());
  setFromJson(*record, fields, unknown);
  return record;
}

}  // namespace kora
