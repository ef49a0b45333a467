/*
 * Builds, reads, changes and compares wire values, each a variant for the data beside a shared
 * pointer to its type name. The kind is the index of the variant's alternative, so the order of
 * Kind and the order of the alternatives must stay the same. The factories pair data with a type
 * name, and those given the name as text resolve it through typeName() first. Typed reads check
 * the kind before touching the variant and end in wrongKind() on a mismatch. Records are ordered
 * lists of fields searched from the front, so lookups take time in proportion to their length.
 */
#include "binding/WireValue.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

// The words carry their article because wrongKind() puts them straight into its sentence.
const char* kindName(WireValue::Kind kind) {
  switch (kind) {
    case WireValue::Kind::Unset:
      return "nothing";
    case WireValue::Kind::Boolean:
      return "a boolean";
    case WireValue::Kind::Integer:
      return "an integer";
    case WireValue::Kind::Real:
      return "a number";
    case WireValue::Kind::String:
      return "a text";
    case WireValue::Kind::Reference:
      return "a managed object";
    case WireValue::Kind::Array:
      return "an array";
    case WireValue::Kind::Object:
      return "a record";
  }
  return "a value";
}

// The names of the types every answer is full of, never freed, so that sharing them needs no
// count.
const std::array<std::string, 11>& builtinTypes() {
  static const std::array<std::string, 11> types = {
      "xsd:string",   "xsd:boolean", "xsd:int",   "xsd:long",     "xsd:short",
      "xsd:byte",     "xsd:double",  "xsd:float", "xsd:dateTime", "ManagedObjectReference",
      "ArrayOfString"};
  return types;
}

}  // namespace

// An answer holds millions of values; each byte here is megabytes there.
static_assert(sizeof(WireValue) <= 56, "a value is a type name and one text or vector");

WireValue::TypeName WireValue::typeName(std::string_view type) {
  for (const auto& builtin : builtinTypes()) {
    // Shares the address of the static string with an empty owner: copies touch no reference count
    // and nothing is ever deleted, yet the pointer is not null, so wireType() still finds the
    // name.
    if (builtin == type) return TypeName(TypeName(), &builtin);
  }
  // Each call allocates a new string, even for a name seen before. Values share it only when the
  // caller keeps the returned TypeName and passes it on.
  return std::make_shared<const std::string>(type);
}

const std::string& WireValue::wireType() const {
  // A default-constructed value has no type name; the static gives it an empty one that can be
  // returned by reference.
  static const std::string none;
  return type_ ? *type_ : none;
}

WireValue WireValue::boolean(bool value) {
  static const TypeName type = typeName("xsd:boolean");
  return WireValue(type, value);
}

WireValue WireValue::integer(std::int64_t value, std::string type) {
  // The TypeName argument selects the other overload; passing the text on would call this function
  // again.
  return integer(value, typeName(type));
}

WireValue WireValue::integer(std::int64_t value, TypeName type) {
  return WireValue(std::move(type), value);
}

WireValue WireValue::real(double value) {
  static const TypeName type = typeName("xsd:double");
  return WireValue(type, value);
}

WireValue WireValue::string(std::string value, std::string type) {
  return string(std::move(value), typeName(type));
}

WireValue WireValue::string(std::string value, TypeName type) {
  return WireValue(std::move(type), std::move(value));
}

WireValue WireValue::reference(ManagedObjectRef ref) {
  static const TypeName type = typeName("ManagedObjectReference");
  // Copies of the value share this one object, which is const, so no copy can change it for the
  // others.
  return WireValue(type, std::make_shared<const ManagedObjectRef>(std::move(ref)));
}

WireValue WireValue::array(std::string type, Array items) {
  return array(typeName(type), std::move(items));
}

WireValue WireValue::array(TypeName type, Array items) {
  return WireValue(std::move(type), std::move(items));
}

WireValue WireValue::object(std::string type, Fields fields) {
  return object(typeName(type), std::move(fields));
}

WireValue WireValue::object(TypeName type, Fields fields) {
  return WireValue(std::move(type), std::move(fields));
}

void WireValue::wrongKind(std::string_view expected) const {
  // Reading a text with asInt() gives "Expected an integer in the answer, got a text
  // (xsd:string)".
  std::string held = isUnset() ? "nothing" : fmt::format("{} ({})", kindName(kind()), wireType());
  throw MalformedAnswerError(fmt::format("Expected {} in the answer, got {}", expected, held));
}

bool WireValue::asBool() const {
  if (kind() != Kind::Boolean) wrongKind("a boolean");
  return std::get<bool>(data_);
}

std::int64_t WireValue::asInt() const {
  if (kind() != Kind::Integer) wrongKind("an integer");
  return std::get<std::int64_t>(data_);
}

double WireValue::asDouble() const {
  // Integers are accepted as numbers, but asInt() does not accept a real in return. Beyond 2^53
  // the conversion may round.
  if (kind() == Kind::Integer) return static_cast<double>(std::get<std::int64_t>(data_));
  if (kind() != Kind::Real) wrongKind("a number");
  return std::get<double>(data_);
}

const std::string& WireValue::asString() const {
  if (kind() != Kind::String) wrongKind("a text");
  return std::get<std::string>(data_);
}

std::string WireValue::stringOr(std::string_view fallback) const {
  // Only an unset value yields the fallback: an empty text is returned as it is, and a value of
  // another kind still throws.
  return isUnset() ? std::string(fallback) : asString();
}

const ManagedObjectRef& WireValue::asRef() const {
  if (kind() != Kind::Reference) wrongKind("a managed object");
  return *std::get<std::shared_ptr<const ManagedObjectRef>>(data_);
}

const WireValue::Array& WireValue::asArray() const {
  if (kind() != Kind::Array) wrongKind("an array");
  return std::get<Array>(data_);
}

const WireValue::Fields& WireValue::fields() const {
  if (kind() != Kind::Object) wrongKind("a record");
  return std::get<Fields>(data_);
}

const WireValue& WireValue::field(std::string_view name) const {
  // Static, so that the reference returned for a missing field stays valid after the call.
  static const WireValue unset;
  for (const auto& f : fields()) {
    if (f.name == name) return f.value;
  }
  return unset;
}

const WireValue& WireValue::path(std::string_view dotted) const {
  const WireValue* at = this;
  while (true) {
    size_t dot = dotted.find('.');
    // For "summary.hardware" this reads "summary", then "hardware"; at the last name `dot` is npos
    // and substr takes all that is left. A missing last field gives an unset value, but a missing
    // one before it throws on the next round, since an unset value is not a record.
    at = &at->field(dotted.substr(0, dot));
    if (dot == std::string_view::npos) return *at;
    dotted.remove_prefix(dot + 1);
  }
}

WireValue& WireValue::set(std::string_view name, WireValue value) {
  if (kind() != Kind::Object) wrongKind("a record");
  auto& fields = std::get<Fields>(data_);
  for (auto& f : fields) {
    if (f.name == name) {
      f.value = std::move(value);
      return *this;
    }
  }
  // Growing the vector may move its fields, so references obtained earlier from field() or path()
  // must not be used after this.
  fields.push_back({std::string(name), std::move(value)});
  return *this;
}

WireValue& WireValue::append(WireValue item) {
  if (kind() != Kind::Array) wrongKind("an array");
  // The item's type is not compared with the array's; matching them is up to the caller.
  std::get<Array>(data_).push_back(std::move(item));
  return *this;
}

bool operator==(const WireValue& a, const WireValue& b) {
  // The type name counts as well as the data: 5 as "xsd:int" differs from 5 as "xsd:long".
  if (a.wireType() != b.wireType()) return false;
  if (a.kind() == WireValue::Kind::Reference && b.kind() == WireValue::Kind::Reference) {
    // The variant would compare the two pointers, making equal references held in separate objects
    // differ, so the objects themselves are compared.
    return a.asRef() == b.asRef();
  }
  return a.data_ == b.data_;
}

std::string arrayTypeOf(std::string_view elementType) {
  size_t colon = elementType.rfind(':');
  // Keeps what follows the last colon: "xsd:dateTime" becomes "dateTime", then "DateTime", and the
  // result is "ArrayOfDateTime". An empty name gives just "ArrayOf".
  std::string local(colon == std::string_view::npos ? elementType : elementType.substr(colon + 1));
  if (!local.empty())
    local[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(local[0])));
  return "ArrayOf" + local;
}

}  // namespace kora
