#pragma once

#include <cstdint>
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

  WireValue() = default;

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

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  const std::string& wireType() const { return type_; }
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
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                            ManagedObjectRef, Array, Fields>;
  WireValue(std::string type, Data data);
  [[noreturn]] void wrongKind(std::string_view expected) const;

  std::string type_;
  Data data_;
};

struct WireValue::Field {
  std::string name;
  WireValue value;
  friend bool operator==(const Field&, const Field&) = default;
};

// Defined here rather than in the class (and overloads rather than default arguments): there
// they would need Field complete, which clang insists on.
inline WireValue::WireValue(std::string type, Data data)
    : type_(std::move(type)), data_(std::move(data)) {}
inline WireValue WireValue::array(std::string type) { return array(std::move(type), Array()); }
inline WireValue WireValue::object(std::string type) { return object(std::move(type), Fields()); }

/// The wire name of an array of the given element wire type: "xsd:string" gives "ArrayOfString",
/// "HostSystemInfo" gives "ArrayOfHostSystemInfo".
std::string arrayTypeOf(std::string_view elementType);

}  // namespace kora
