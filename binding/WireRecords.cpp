/*
 * Converts between wire values and typed values in both directions. On the way in, the kind held
 * by the wire value decides the result, and the type registry is asked only for records; on the
 * way out, the declared type decides the wire form. Both directions call themselves for array
 * items and record fields, so nested data is converted from the inside out.
 */
#include "binding/WireRecords.h"

#include <fmt/format.h>

#include "binding/BindingErrors.h"
#include "support/Log.h"

namespace kora {

const Type& typeOfWire(std::string_view wireType, std::string_view ns) {
  std::string_view name = wireType;
  // Registry names carry no prefix: "xsd:long" is looked up as "long", while "ArrayOfString" is
  // looked up as it stands.
  if (name.rfind("xsd:", 0) == 0) name.remove_prefix(4);
  try {
    return TypeRegistry::GetWsdlType(ns, name);
  } catch (const TypeLookupError&) {
    throw MalformedAnswerError(
        fmt::format("The host sent a value of the unknown type {}", wireType));
  }
}

Value valueFromWire(const WireValue& wire, std::string_view ns) {
  switch (wire.kind()) {
    case WireValue::Kind::Unset:
      return {};
    case WireValue::Kind::Boolean:
      return wire.asBool();
    case WireValue::Kind::Integer:
      return wire.asInt();
    case WireValue::Kind::Real:
      return wire.asDouble();
    case WireValue::Kind::String:
      // A date arrives as text, and only its wire type tells it from other text. Any other text,
      // enum values included, stays a plain string here.
      if (wire.wireType() == "xsd:dateTime") {
        try {
          return parseDateTime(wire.asString());
        } catch (const ValueError& e) {
          throw MalformedAnswerError(fmt::format("The host sent a bad date: {}", e.what()));
        }
      }
      return wire.asString();
    case WireValue::Kind::Reference:
      return wire.asRef();
    case WireValue::Kind::Array: {
      ValueArray items;
      // Each item is converted by its own kind and wire type; the array's type name is not
      // consulted.
      for (const auto& item : wire.asArray()) items.push_back(valueFromWire(item, ns));
      return items;
    }
    case WireValue::Kind::Object:
      break;
  }
  const Type& type = typeOfWire(wire.wireType(), ns);
  // A name can be registered and still be no record type, such as an enum, so the kind is checked
  // before a record is created.
  if (type.kind() != TypeKind::Data) {
    throw MalformedAnswerError(fmt::format("The host sent {} as a record", wire.wireType()));
  }
  std::unique_ptr<DataObject> record = type.createRecord();
  for (const auto& field : wire.fields()) {
    const Property* property = type.findProperty(field.name);
    if (!property) {
      logger().debug("The host sent field {} of {}, which the type lacks; it is left out",
                     field.name, type.name());
      continue;
    }
    try {
      record->set(*property, valueFromWire(field.value, ns));
    } catch (const KoraError& e) {
      // A BindingError from a nested value passes on unchanged, keeping its own message; other
      // errors, such as one from set(), are reported under this record's type name.
      if (dynamic_cast<const BindingError*>(&e)) throw;
      throw MalformedAnswerError(fmt::format("The host sent a bad {}: {}", type.name(), e.what()));
    }
  }
  return AnyRecord(std::move(record));
}

WireValue valueToWire(const Value& value, const Type& type) {
  // Null becomes an unset value whatever the type, before the type is looked at. Null array items
  // and record fields thus keep their place as unset entries.
  if (value.isNull()) return {};
  switch (type.kind()) {
    case TypeKind::Array: {
      WireValue items = WireValue::array(type.wsdlName());
      for (const auto& item : value.asArray()) items.append(valueToWire(item, *type.elementType()));
      return items;
    }
    case TypeKind::Managed:
      return WireValue::reference(value.as<ManagedObjectRef>());
    case TypeKind::Enum:
      return WireValue::string(value.asString());
    case TypeKind::Data: {
      const DataObject& record = value.asRecord();
      WireValue::Fields fields;
      // The record's own type supplies the fields and the wire name, not the declared `type`, so a
      // record of a more specific type is sent as what it is.
      for (const Property& property : record.dataType().properties()) {
        fields.push_back({property.name, valueToWire(record.get(property), *property.type)});
      }
      return WireValue::object(record.dataType().wsdlName(), std::move(fields));
    }
    case TypeKind::Primitive:
      break;
  }
  const std::string& name = type.wsdlName();
  if (name == "string") return WireValue::string(value.asString());
  if (name == "boolean") return WireValue::boolean(value.asBool());
  if (name == "long" || name == "int" || name == "short" || name == "byte") {
    // Puts back the prefix that typeOfWire takes off, so an "int" travels as "xsd:int" and keeps
    // its width in the type name.
    return WireValue::integer(value.asInt(), "xsd:" + name);
  }
  if (name == "double" || name == "float") {
    // A floating-point property may hold an integer, which is widened first: 3 goes out as 3.0.
    // Both "double" and "float" are sent as "xsd:double", the one type that real() gives.
    return value.is<double>() ? WireValue::real(value.as<double>())
                              : WireValue::real(static_cast<double>(value.asInt()));
  }
  if (name == "dateTime") {
    // Without this type name, valueFromWire would read the date back as plain text.
    return WireValue::string(formatDateTime(value.as<DateTime>()), "xsd:dateTime");
  }
  throw ValueError(fmt::format("Values of type {} cannot be sent", type.name()));
}

}  // namespace kora
