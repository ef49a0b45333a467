#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "binding/DataObject.h"

namespace kora {

/// One value as it travels in a SOAP envelope. Every value knows its wire type: "xsd:string",
/// "xsd:boolean", "xsd:int", "xsd:long", "xsd:double", "xsd:dateTime", "ManagedObjectReference",
/// "ArrayOf..." for arrays, or the wire name of a record type. An unset value stands for an
/// element that was left out.
class WireValue {
 public:
  struct Field;
  using Array = std::vector<WireValue>;
  using Fields = std::vector<Field>;
  enum class Kind { Unset, Boolean, Integer, Real, String, Reference, Array, Object };
  /// A wire type shared by the values that carry it: a large answer holds many values of few
  /// types, and each keeps only a pointer to its type's name.
  using TypeName = std::shared_ptr<const std::string>;

  WireValue() = default;

  /// The shared name of a wire type; the built-in types' names cost nothing.
  static TypeName typeName(std::string_view type);

  static WireValue boolean(bool value);
  /// `type` is the integer's wire type ("xsd:long", "xsd:int", "xsd:short" or "xsd:byte").
  static WireValue integer(std::int64_t value, std::string type = "xsd:long");
  static WireValue real(double value);
  /// `type` is "xsd:string" or another type carried as text (such as "xsd:dateTime").
  static WireValue string(std::string value, std::string type = "xsd:string");
  static WireValue reference(ManagedObjectRef ref);
  /// `type` is the array's wire type, such as "ArrayOfString".
  static WireValue array(std::string type, Array items);
  static WireValue array(std::string type);
  /// A record of the given wire type with its fields in order.
  static WireValue object(std::string type, Fields fields);
  static WireValue object(std::string type);
  /// The same, for a type already named: readers of large answers name each type once.
  static WireValue integer(std::int64_t value, TypeName type);
  static WireValue string(std::string value, TypeName type);
  static WireValue array(TypeName type, Array items);
  static WireValue object(TypeName type, Fields fields);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  const std::string& wireType() const;
  bool isUnset() const { return kind() == Kind::Unset; }

  /// Typed reads. Each throws MalformedAnswerError naming both types when the value is of
  /// another kind, since a value of the wrong kind means the host sent something unexpected.
  bool asBool() const;
  std::int64_t asInt() const;
  double asDouble() const;
  const std::string& asString() const;
  /// The text, or `fallback` when the value is unset.
  std::string stringOr(std::string_view fallback) const;
  const ManagedObjectRef& asRef() const;
  const Array& asArray() const;
  const Fields& fields() const;

  /// A record's field by name; an unset value when the record has no such field. Throws
  /// MalformedAnswerError when this value is not a record.
  const WireValue& field(std::string_view name) const;
  /// Follows a dotted path of field names ("summary.hardware.memorySize").
  const WireValue& path(std::string_view dotted) const;
  /// Sets or replaces a record's field, keeping the position of a field that was already there.
  WireValue& set(std::string_view name, WireValue value);
  /// Appends to an array.
  WireValue& append(WireValue item);

  friend bool operator==(const WireValue&, const WireValue&);

 private:
  // A reference is kept apart so that it does not make every value as large as two texts.
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                            std::shared_ptr<const ManagedObjectRef>, Array, Fields>;
  WireValue(TypeName type, Data data);
  [[noreturn]] void wrongKind(std::string_view expected) const;

  TypeName type_;
  Data data_;
};

struct WireValue::Field {
  std::string name;
  WireValue value;
  friend bool operator==(const Field&, const Field&) = default;
};

// Defined here rather than in the class (and overloads rather than default arguments): there
// they would need Field complete, which clang insists on.
inline WireValue::WireValue(TypeName type, Data data)
    : type_(std::move(type)), data_(std::move(data)) {}
inline WireValue WireValue::array(std::string type) { return array(std::move(type), Array()); }
inline WireValue WireValue::object(std::string type) { return object(std::move(type), Fields()); }

/// The wire name of an array of the given element wire type: "xsd:string" gives "ArrayOfString",
/// "HostSystemInfo" gives "ArrayOfHostSystemInfo".
std::string arrayTypeOf(std::string_view elementType);

}  // namespace kora
