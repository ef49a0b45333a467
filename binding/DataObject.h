#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/Errors.h"

namespace kora {

class Type;
struct Property;
struct FieldAccess;

/// A point in time (UTC) as "quill.DateTime" fields hold it.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

/// "2024-01-31T18:30:05Z", with six fraction digits before the "Z" when the time has a fraction.
std::string formatDateTime(DateTime time);

/// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and an optional "Z", "+hh:mm" or
/// "-hh:mm" (UTC when none). Throws ValueError for anything else.
DateTime parseDateTime(std::string_view text);

/// A reference to a managed object on the server: its wire type name and its id.
struct ManagedObjectRef {
  std::string type;
  std::string value;

  bool operator==(const ManagedObjectRef&) const = default;
};

/// A value that does not fit the type it is meant for.
class ValueError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// A field name a record's type lacks, or a value a field cannot take.
class RecordError : public KoraError {
 public:
  using KoraError::KoraError;
};

class Value;

/// Base of every record: the records described in C++ and the dynamic records of types learned at
/// run time. Fields are reached by name through the record's type, in declaration order.
class DataObject {
 public:
  virtual ~DataObject() = default;

  virtual const Type& dataType() const = 0;
  virtual std::unique_ptr<DataObject> clone() const = 0;

  /// The field's value: null when unset, an empty array for an unset array field.
  /// Throws RecordError when the type has no such field.
  Value get(std::string_view field) const;
  Value get(const Property& property) const;

  /// Checks the value against the field's type and stores it; null clears the field (an array
  /// field then reads as null). Throws RecordError for an unknown field or a value that does not
  /// fit, leaving the field as it was.
  void set(std::string_view field, Value value);
  void set(const Property& property, Value value);

  /// The field of that name; throws RecordError ("No field 'x' in T") when the type has none.
  const Property& property(std::string_view field) const;

  /// Whether the field holds something: not null, and for an array not empty.
  bool isSet(const Property& property) const;
  bool hasField(std::string_view field) const;

 protected:
  DataObject() = default;
  DataObject(const DataObject&) = default;
  DataObject(DataObject&&) = default;
  DataObject& operator=(const DataObject&) = default;
  DataObject& operator=(DataObject&&) = default;

 private:
  const Property& own(const Property& property) const;
};

/// An owned record of type T or of a type derived from it; a copy copies the record.
template <class T>
class PolyRecord {
 public:
  PolyRecord() = default;
  template <class U>
  requires std::derived_from<U, T> &&(!std::is_abstract_v<U>)PolyRecord(U record)
      : ptr_(std::make_unique<U>(std::move(record))) {}
  explicit PolyRecord(std::unique_ptr<T> record) : ptr_(std::move(record)) {}
  PolyRecord(const PolyRecord& other) : ptr_(copy(other.ptr_.get())) {}
  PolyRecord(PolyRecord&&) noexcept = default;
  PolyRecord& operator=(const PolyRecord& other) {
    if (this != &other) ptr_ = copy(other.ptr_.get());
    return *this;
  }
  PolyRecord& operator=(PolyRecord&&) noexcept = default;

  /// A copy of any record of type T, whatever its dynamic type.
  static PolyRecord copyOf(const T& record) { return PolyRecord(copy(&record)); }

  explicit operator bool() const { return ptr_ != nullptr; }
  T* get() const { return ptr_.get(); }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_.get(); }
  std::unique_ptr<T> release() { return std::move(ptr_); }

 private:
  static std::unique_ptr<T> copy(const T* record) {
    return record ? std::unique_ptr<T>(static_cast<T*>(record->clone().release())) : nullptr;
  }

  std::unique_ptr<T> ptr_;
};

using AnyRecord = PolyRecord<DataObject>;
using ValueArray = std::vector<Value>;

/// A field value as the by-name interface carries it. Integers of every width travel as int64,
/// enum values as their strings, records as owned copies.
class Value {
 public:
  using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime,
                               ManagedObjectRef, AnyRecord, ValueArray>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : v_(value) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I value) : v_(toInt64(value)) {}
  Value(double value) : v_(value) {}
  Value(std::string value) : v_(std::move(value)) {}
  Value(std::string_view value) : v_(std::string(value)) {}
  Value(const char* value) : v_(std::string(value)) {}
  Value(DateTime value) : v_(value) {}
  Value(ManagedObjectRef value) : v_(std::move(value)) {}
  Value(AnyRecord value) : v_(std::move(value)) {}
  Value(ValueArray value) : v_(std::move(value)) {}
  template <class R>
  requires std::derived_from<R, DataObject> Value(const R& record)
      : v_(AnyRecord::copyOf(record)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }

  /// The held value; throws ValueError when it holds another kind.
  template <class T>
  const T& as() const {
    if (const T* held = std::get_if<T>(&v_)) return *held;
    throwKindMismatch(kindName(Variant(std::in_place_type<T>)));
  }
  template <class T>
  T& as() {
    if (T* held = std::get_if<T>(&v_)) return *held;
    throwKindMismatch(kindName(Variant(std::in_place_type<T>)));
  }

  const std::string& asString() const { return as<std::string>(); }
  bool asBool() const { return as<bool>(); }
  std::int64_t asInt() const { return as<std::int64_t>(); }
  const ValueArray& asArray() const { return as<ValueArray>(); }
  /// The held record; throws ValueError when the value holds no record.
  const DataObject& asRecord() const;

  /// "null", "boolean", "integer", "double", "string", "dateTime", "managed object reference",
  /// "record" or "array": for messages.
  std::string_view kindName() const { return kindName(v_); }

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }

 private:
  template <class I>
  static std::int64_t toInt64(I value) {
    if (!std::in_range<std::int64_t>(value)) throw ValueError("integer out of range");
    return static_cast<std::int64_t>(value);
  }
  static std::string_view kindName(const Variant& v);
  [[noreturn]] void throwKindMismatch(std::string_view wanted) const;

  Variant v_;
};

/// A plain object with named values, kept in the order the names were first set.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<std::pair<std::string, Value>> fields);

  void set(std::string_view name, Value value);
  /// Null when the name was never set.
  Value get(std::string_view name) const;
  const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, Value>> fields_;
};

/// A new record of the registered type `typeName` with the given fields set by name.
/// Throws TypeLookupError for an unknown or non-record type, RecordError for a bad field.
AnyRecord CreateRecord(std::string_view typeName,
                       std::initializer_list<std::pair<std::string_view, Value>> fields = {});

/// Checks `value` (not null) against `type` and brings it to the form fields of that type hold
/// (an integer for a double field becomes a double). Throws ValueError.
void coerceValue(const Type& type, Value& value);

/// The message of a failure to set a field: "Cannot set field 'x' of T: " and the reason.
std::string fieldErrorMessage(const DataObject& record, const Property& property,
                              std::string_view reason);

/// For type definitions: a record that keeps its fields as values, and the access to them.
std::unique_ptr<DataObject> createDynamicRecord(const Type& type);
const FieldAccess& dynamicFieldAccess();

}  // namespace kora
