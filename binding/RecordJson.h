#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "binding/DataObject.h"
#include "binding/TypeRegistry.h"

namespace kora {

/// What setting fields from a JSON object does with a name the record's type lacks.
enum class UnknownFields { Ignore, Fail };

/// The record's fields in declaration order; unset fields and empty arrays are left out. A record
/// held where a base type is declared carries its own type name in "_type"; a date and time is
/// its ISO text, a managed object reference an object with "type" and "value".
boost::json::object toJson(const DataObject& record);
std::string toJsonText(const DataObject& record);

/// Sets each member of `fields` as the field of that name, in the object's order. JSON null
/// clears a field. Throws RecordError for a value that does not fit its field and, with
/// UnknownFields::Fail, for a name the type lacks ("No field 'x' in T").
void setFromJson(DataObject& record, const boost::json::object& fields, UnknownFields unknown);

/// A new record of the registered type filled from `fields` as setFromJson does.
AnyRecord recordFromJson(std::string_view typeName, const boost::json::object& fields,
                         UnknownFields unknown);

/// The value a JSON value gives a field of `type`. Throws ValueError or RecordError.
Value valueFromJson(const Type& type, const boost::json::value& json, UnknownFields unknown);

}  // namespace kora
