#pragma once

#include <string_view>

#include "binding/DataObject.h"
#include "binding/TypeRegistry.h"
#include "binding/WireValue.h"

namespace kora {

/// The registered type of a wire type name ("xsd:long", "ArrayOfString", a record's wire name)
/// among the types of namespace `ns`. Throws MalformedAnswerError naming the type when it is
/// unknown.
const Type& typeOfWire(std::string_view wireType, std::string_view ns);

/// A value off the wire as the by-name interface carries it: records become records of their
/// registered types, looked up in namespace `ns`. Fields the registered type lacks are left out,
/// since a host of another release may list more. Throws MalformedAnswerError for an unknown
/// record type or a field value that does not fit.
Value valueFromWire(const WireValue& wire, std::string_view ns);

/// The wire form of a value of `type` (enum values travel as texts). Throws ValueError when the
/// value does not fit the type.
WireValue valueToWire(const Value& value, const Type& type);

}  // namespace kora
