#pragma once

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "binding/DataObject.h"
#include "binding/TypeRegistry.h"

// Records and enums are declared once, as a table, with KORA_RECORD and KORA_ENUM. The table makes
// the C++ struct with typed members and the type the registry knows, so by-name access, JSON and
// XML read the same declaration that the typed code uses. Each KORA_RECORD in a header has its
// KORA_RECORD_DEFINE(Name, FIELDS) in that header's source file.
//
// A record's table lists rows F(name, C++ type, req|opt[, since version]):
//   req field   -> a plain member (std::string, bool, std::int32_t, std::int64_t, a record ...)
//   opt field   -> std::optional<...>
//   Array<T>    -> an array field (req or opt), empty when unset, with an explicit null
//   PolyRecord<T> -> a record of type T or of a type derived from it, empty when unset
// An enum's table lists rows V(E, value[, since version]).

namespace kora {

enum class Presence { req, opt };

/// An array field: reads as empty when unset; a producer may still set it to null explicitly
/// (setNull), which reads as empty too but travels as null by name.
template <class T>
class Array {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  using size_type = typename std::vector<T>::size_type;

  Array() = default;
  Array(std::initializer_list<T> items) : items_(items) {}
  Array(std::vector<T> items) : items_(std::move(items)) {}
  Array& operator=(std::vector<T> items) {
    items_ = std::move(items);
    null_ = false;
    return *this;
  }

  bool isNull() const { return null_ && items_.empty(); }
  void setNull() {
    items_.clear();
    null_ = true;
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_type i) { return items_[i]; }
  const T& operator[](size_type i) const { return items_[i]; }
  T& front() { return items_.front(); }
  const T& front() const { return items_.front(); }
  T& back() { return items_.back(); }
  const T& back() const { return items_.back(); }
  void push_back(const T& item) { items_.push_back(item); }
  void push_back(T&& item) { items_.push_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  void clear() { items_.clear(); }
  void reserve(size_type n) { items_.reserve(n); }

  const std::vector<T>& items() const { return items_; }
  std::vector<T>& items() { return items_; }

 private:
  std::vector<T> items_;
  bool null_ = false;
};

/// A value of an enum type: one of the enum's value strings, compared as a string. Named
/// constants come from the enum's table; fromString makes a value from its text.
template <class E>
class EnumValue {
 public:
  constexpr EnumValue() = default;

  constexpr std::string_view str() const { return value_; }

  /// The value named by `text`; throws ValueError when the enum has no such value.
  static E fromString(std::string_view text) {
    for (const std::string& value : E::staticType().enumValues())
      if (value == text) return E(std::string_view(value));
    throw ValueError(std::string(text) + " is not a value of " + E::staticType().name());
  }

  friend constexpr bool operator==(const E& a, const E& b) { return a.value_ == b.value_; }
  friend constexpr bool operator==(const E& a, std::string_view b) { return a.value_ == b; }
  friend constexpr auto operator<=>(const E& a, const E& b) { return a.value_ <=> b.value_; }

 protected:
  constexpr explicit EnumValue(std::string_view value) : value_(value) {}

 private:
  std::string_view value_;
};

/// A type name usable as a template argument.
template <std::size_t N>
struct FixedName {
  char text[N];
  constexpr FixedName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

/// A reference to a managed object of the built-in managed type `Name` ("tal.HostSystem").
template <FixedName Name>
struct MoRef : ManagedObjectRef {
  static constexpr std::string_view kTypeName = Name.view();
};

template <class T>
class FieldTable;

/// "quill.DynamicData": the base of every record type; it has no fields.
struct DynamicData : DataObject {
  static const Type& staticType();
  static void describeFields(FieldTable<DynamicData>&) {}
  const Type& dataType() const override { return staticType(); }
  std::unique_ptr<DataObject> clone() const override {
    return std::make_unique<DynamicData>(*this);
  }
};

namespace detail {

template <class T>
struct StorageOf {
  template <Presence P>
  using type = std::conditional_t<P == Presence::opt, std::optional<T>, T>;
};
template <class T>
struct StorageOf<Array<T>> {
  template <Presence>
  using type = Array<T>;
};
template <class T>
struct StorageOf<PolyRecord<T>> {
  template <Presence>
  using type = PolyRecord<T>;
};

template <class T>
concept Record = std::derived_from<T, DataObject>;
template <class T>
concept Enum = std::derived_from<T, EnumValue<T>>;

}  // namespace detail

/// The member type a table row declares.
template <class T, Presence P>
using FieldStorage = typename detail::StorageOf<T>::template type<P>;

/// The registry type of a member type.
template <class T>
struct FieldType;
template <>
struct FieldType<std::string> {
  static const Type& get() { return builtinType("string"); }
};
template <>
struct FieldType<bool> {
  static const Type& get() { return builtinType("boolean"); }
};
template <>
struct FieldType<std::int32_t> {
  static const Type& get() { return builtinType("int"); }
};
template <>
struct FieldType<std::int64_t> {
  static const Type& get() { return builtinType("long"); }
};
template <>
struct FieldType<double> {
  static const Type& get() { return builtinType("double"); }
};
template <>
struct FieldType<DateTime> {
  static const Type& get() { return builtinType("quill.DateTime"); }
};
template <>
struct FieldType<Value> {
  static const Type& get() { return builtinType("anyType"); }
};
template <detail::Enum E>
struct FieldType<E> {
  static const Type& get() { return E::staticType(); }
};
template <detail::Record R>
struct FieldType<R> {
  static const Type& get() { return R::staticType(); }
};
template <class R>
struct FieldType<PolyRecord<R>> {
  static const Type& get() { return R::staticType(); }
};
template <FixedName N>
struct FieldType<MoRef<N>> {
  static const Type& get() { return builtinType(N.view()); }
};
template <class T>
struct FieldType<std::optional<T>> {
  static const Type& get() { return FieldType<T>::get(); }
};
template <class T>
struct FieldType<Array<T>> {
  static const Type& get() { return FieldType<T>::get().arrayType(); }
};

/// Conversion of one element between its C++ form and a Value already checked against the
/// element's type (coerceValue).
template <class T>
struct ElementCodec {
  static Value toValue(const T& v) { return Value(v); }
  static T fromValue(Value&& v) { return std::move(v.as<T>()); }
};
template <>
struct ElementCodec<std::int32_t> {
  static Value toValue(std::int32_t v) { return Value(v); }
  static std::int32_t fromValue(Value&& v) { return static_cast<std::int32_t>(v.asInt()); }
};
template <>
struct ElementCodec<Value> {
  static Value toValue(const Value& v) { return v; }
  static Value fromValue(Value&& v) { return std::move(v); }
};
template <detail::Enum E>
struct ElementCodec<E> {
  static Value toValue(const E& v) { return Value(v.str()); }
  static E fromValue(Value&& v) { return E::fromString(v.asString()); }
};
template <detail::Record R>
struct ElementCodec<R> {
  static Value toValue(const R& v) { return Value(v); }
  static R fromValue(Value&& v) {
    R* record = dynamic_cast<R*>(v.as<AnyRecord>().get());
    if (!record || typeid(*record) != typeid(R))
      throw ValueError("expected a record of exactly " + R::staticType().name());
    return std::move(*record);
  }
};
template <class R>
struct ElementCodec<PolyRecord<R>> {
  static Value toValue(const PolyRecord<R>& v) {
    return v ? Value(AnyRecord::copyOf(*v)) : Value();
  }
  static PolyRecord<R> fromValue(Value&& v) {
    AnyRecord& any = v.as<AnyRecord>();
    if (!dynamic_cast<R*>(any.get()))
      throw ValueError("expected a record built as " + R::staticType().name());
    return PolyRecord<R>(std::unique_ptr<R>(static_cast<R*>(any.release().release())));
  }
};
template <FixedName N>
struct ElementCodec<MoRef<N>> {
  static Value toValue(const MoRef<N>& v) { return Value(ManagedObjectRef(v)); }
  static MoRef<N> fromValue(Value&& v) { return MoRef<N>{std::move(v.as<ManagedObjectRef>())}; }
};

/// Reading, writing and testing one member as a field (plain members: required fields).
template <class S>
struct StorageCodec {
  static Value get(const S& s) { return ElementCodec<S>::toValue(s); }
  static void set(S& s, Value&& v) {
    if (v.isNull()) throw ValueError("a required field cannot be null");
    s = ElementCodec<S>::fromValue(std::move(v));
  }
  static bool isSet(const S&) { return true; }
};
template <>
struct StorageCodec<Value> {
  static Value get(const Value& s) { return s; }
  static void set(Value& s, Value&& v) { s = std::move(v); }
  static bool isSet(const Value& s) { return !s.isNull(); }
};
template <class T>
struct StorageCodec<std::optional<T>> {
  static Value get(const std::optional<T>& s) { return s ? ElementCodec<T>::toValue(*s) : Value(); }
  static void set(std::optional<T>& s, Value&& v) {
    if (v.isNull())
      s.reset();
    else
      s = ElementCodec<T>::fromValue(std::move(v));
  }
  static bool isSet(const std::optional<T>& s) { return s.has_value(); }
};
template <class T>
struct StorageCodec<PolyRecord<T>> {
  static Value get(const PolyRecord<T>& s) { return ElementCodec<PolyRecord<T>>::toValue(s); }
  static void set(PolyRecord<T>& s, Value&& v) {
    s = v.isNull() ? PolyRecord<T>() : ElementCodec<PolyRecord<T>>::fromValue(std::move(v));
  }
  static bool isSet(const PolyRecord<T>& s) { return static_cast<bool>(s); }
};
template <class T>
struct StorageCodec<Array<T>> {
  static Value get(const Array<T>& s) {
    if (s.isNull()) return Value();
    ValueArray out;
    out.reserve(s.size());
    for (const T& item : s) out.push_back(ElementCodec<T>::toValue(item));
    return Value(std::move(out));
  }
  static void set(Array<T>& s, Value&& v) {
    if (v.isNull()) {
      s.setNull();
      return;
    }
    std::vector<T> items;
    items.reserve(v.asArray().size());
    for (Value& item : v.as<ValueArray>())
      items.push_back(ElementCodec<T>::fromValue(std::move(item)));
    s = std::move(items);
  }
  static bool isSet(const Array<T>& s) { return !s.empty(); }
};

template <auto Member>
struct MemberAccess;
template <class C, class S, S C::*Member>
struct MemberAccess<Member> {
  static Value get(const DataObject& o, const Property&) {
    return StorageCodec<S>::get(static_cast<const C&>(o).*Member);
  }
  static void set(DataObject& o, const Property&, Value&& v) {
    StorageCodec<S>::set(static_cast<C&>(o).*Member, std::move(v));
  }
  static bool isSet(const DataObject& o, const Property&) {
    return StorageCodec<S>::isSet(static_cast<const C&>(o).*Member);
  }
  static constexpr FieldAccess access{&get, &set, &isSet};
};

/// Collects the fields of record type T while its type is described.
template <class T>
class FieldTable {
 public:
  explicit FieldTable(Type& type) : type_(type) {}

  template <auto Member>
  void add(std::string_view name, Presence presence, std::string_view since = {}) {
    using S = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;
    Property property;
    property.name = name;
    property.type = &FieldType<S>::get();
    property.version = since.empty() ? type_.version() : std::string(since);
    property.flags = presence == Presence::opt ? F_OPTIONAL : 0;
    property.access = &MemberAccess<Member>::access;
    type_.addProperty(std::move(property));
  }

 private:
  Type& type_;
};

/// The type of record struct T: the base type's fields, then T's table.
template <class T>
std::unique_ptr<const Type> describeRecord(std::string_view name, const Type* base,
                                           std::string_view version) {
  auto type =
      std::make_unique<Type>(TypeKind::Data, std::string(name),
                             std::string(lastNameComponent(name)), std::string(version), base);
  if (base)
    for (const Property& property : base->properties()) type->addProperty(property);
  FieldTable<T> table(*type);
  T::describeFields(table);
  type->setFactory(
      [](const Type&) -> std::unique_ptr<DataObject> { return std::make_unique<T>(); });
  type->finish();
  return type;
}

/// One row of an enum's table; an empty version means the enum's version.
struct EnumValueDef {
  std::string_view value;
  std::string_view since = {};
};

/// The type of an enum; `fallback` is empty when the enum has none.
std::unique_ptr<const Type> describeEnum(std::string_view name, std::string_view version,
                                         std::string_view fallback,
                                         std::initializer_list<EnumValueDef> values);

}  // namespace kora

/// Declares record struct `Name_` deriving from `Base_` with dotted type name `name_` and
/// version `version_`; FIELDS_(F) lists its rows (see the top of this file). The members that
/// describe the type are defined by KORA_RECORD_DEFINE in one source file, so that the field
/// tables' templates are compiled there alone and not in every file that includes the header.
#define KORA_RECORD(Name_, Base_, name_, version_, FIELDS_)       \
  struct Name_ : Base_ {                                          \
    FIELDS_(KORA_RECORD_MEMBER_)                                  \
    using RecordBase = Base_;                                     \
    static std::string_view recordTypeName() { return name_; }    \
    static std::string_view recordVersion() { return version_; }  \
    static const ::kora::Type& staticType();                      \
    const ::kora::Type& dataType() const override;                \
    std::unique_ptr<::kora::DataObject> clone() const override;   \
    static void describeFields(::kora::FieldTable<Name_>& table); \
  }

/// Defines what KORA_RECORD(Name_, ..., FIELDS_) declared; written once per record, in the
/// source file of the header that declares it.
#define KORA_RECORD_DEFINE(Name_, FIELDS_)                                                      \
  const ::kora::Type& Name_::staticType() {                                                     \
    static const std::unique_ptr<const ::kora::Type> described = ::kora::describeRecord<Name_>( \
        recordTypeName(), &RecordBase::staticType(), recordVersion());                          \
    return *described;                                                                          \
  }                                                                                             \
  const ::kora::Type& Name_::dataType() const { return staticType(); }                          \
  std::unique_ptr<::kora::DataObject> Name_::clone() const {                                    \
    return std::make_unique<Name_>(*this);                                                      \
  }                                                                                             \
  void Name_::describeFields([[maybe_unused]] ::kora::FieldTable<Name_>& table) {               \
    using Self [[maybe_unused]] = Name_;                                                        \
    FIELDS_(KORA_RECORD_FIELD_)                                                                 \
  }                                                                                             \
  static_assert(std::is_base_of_v<::kora::DataObject, Name_>)

#define KORA_RECORD_MEMBER_(field_, T_, presence_, ...) \
  ::kora::FieldStorage<T_, ::kora::Presence::presence_> field_{};
#define KORA_RECORD_FIELD_(field_, T_, presence_, ...) \
  table.add<&Self::field_>(#field_, ::kora::Presence::presence_ __VA_OPT__(, __VA_ARGS__));

/// Declares enum `Name_` with dotted type name `name_`, version `version_` and fallback value
/// `fallback_` ("" for none); VALUES_(V, E) lists its rows, each a named constant of `Name_`.
#define KORA_ENUM(Name_, name_, version_, fallback_, VALUES_)                                 \
  struct Name_ : ::kora::EnumValue<Name_> {                                                   \
    constexpr Name_() = default;                                                              \
    VALUES_(KORA_ENUM_DECLARE_, Name_)                                                        \
    static const ::kora::Type& staticType() {                                                 \
      static const std::unique_ptr<const ::kora::Type> described =                            \
          ::kora::describeEnum(name_, version_, fallback_, {VALUES_(KORA_ENUM_ROW_, Name_)}); \
      return *described;                                                                      \
    }                                                                                         \
                                                                                              \
   private:                                                                                   \
    friend ::kora::EnumValue<Name_>;                                                          \
    using ::kora::EnumValue<Name_>::EnumValue;                                                \
  };                                                                                          \
  VALUES_(KORA_ENUM_DEFINE_, Name_)

#define KORA_ENUM_DECLARE_(E_, value_, ...) static const E_ value_;
#define KORA_ENUM_DEFINE_(E_, value_, ...) inline constexpr E_ E_::value_{#value_};
#define KORA_ENUM_ROW_(E_, value_, ...) ::kora::EnumValueDef{#value_ __VA_OPT__(, __VA_ARGS__)},
