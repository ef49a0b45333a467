/*
 * Implements access to records by field name: the name is looked up in the record's type, a value
 * to be stored is fitted to the property's type, and the property's FieldAccess does the reading
 * or writing. DynamicDataObject is the storage behind createDynamicRecord(), a vector of values
 * indexed by Property::index. coerceValue() descends into arrays and reports a misfit as
 * ValueError, which DataObject::set() turns into a RecordError naming the field. The date
 * functions and the ordered Object are independent of that path.
 */
#include "binding/DataObject.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "binding/TypeRegistry.h"

namespace kora {

namespace {

/// Reads exactly `width` digits at `pos`; false when they are not all digits.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t width, int& out) {
  if (pos + width > text.size()) return false;
  auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + width, out);
  // Parsing stops at the first character that does not fit, so "1a" with width 2 ends early and is
  // refused. The position moves only on success.
  if (ec != std::errc() || end != text.data() + pos + width) return false;
  pos += width;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

struct IntRange {
  std::string_view type;
  std::int64_t min;
  std::int64_t max;
};

// Integers of every width travel as int64, so the declared width is enforced only by these limits:
// 40000 passes as "int" but not as "short", and 200 is too large for the signed "byte".
constexpr IntRange kIntRanges[] = {
    {"int", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
    {"short", std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
    {"byte", std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()},
    {"long", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
};

[[noreturn]] void mismatch(const Type& type, const Value& value) {
  throw ValueError(fmt::format("expected {}, got {}", type.name(), value.kindName()));
}

void coercePrimitive(const Type& type, Value& value) {
  const std::string& name = type.name();
  // Takes a value of any kind unchanged.
  if (name == "anyType") return;
  for (const IntRange& range : kIntRanges) {
    if (name != range.type) continue;
    if (!value.is<std::int64_t>()) mismatch(type, value);
    if (value.asInt() < range.min || value.asInt() > range.max)
      throw ValueError(fmt::format("{} is out of range for {}", value.asInt(), name));
    return;
  }
  if (name == "double" || name == "float") {
    // An integer is welcome in a floating-point field: 3 is stored as 3.0. The reverse is not
    // done, so 3.0 fails for "int".
    if (value.is<std::int64_t>()) value = Value(static_cast<double>(value.asInt()));
    if (!value.is<double>()) mismatch(type, value);
    return;
  }
  // A primitive name that is not listed here fits no value and ends in a mismatch.
  bool fits = (name == "string" && value.is<std::string>()) ||
              (name == "boolean" && value.is<bool>()) ||
              (name == "quill.DateTime" && value.is<DateTime>());
  if (!fits) mismatch(type, value);
}

// A record whose fields live in a vector, one slot for each property. It keeps only a pointer to
// its type, so the type must outlive the record.
class DynamicDataObject final : public DataObject {
 public:
  explicit DynamicDataObject(const Type& type) : type_(&type), values_(type.properties().size()) {
    // An array field that was never set has to read as an empty array, not as null.
    for (const Property& property : type.properties())
      if (property.type->kind() == TypeKind::Array) values_[property.index] = ValueArray();
  }

  const Type& dataType() const override { return *type_; }
  std::unique_ptr<DataObject> clone() const override {
    // The copy is deep: copying a Value that holds a record clones that record too.
    return std::make_unique<DynamicDataObject>(*this);
  }

  static const Value& field(const DataObject& o, const Property& p) {
    // The cast is unchecked. It holds because this access belongs to types whose records are
    // DynamicDataObjects, and DataObject compares the property with the record's type first.
    return static_cast<const DynamicDataObject&>(o).values_[p.index];
  }
  static Value& field(DataObject& o, const Property& p) {
    return static_cast<DynamicDataObject&>(o).values_[p.index];
  }

 private:
  const Type* type_;
  std::vector<Value> values_;
};

constexpr FieldAccess kDynamicAccess{
    [](const DataObject& o, const Property& p) { return DynamicDataObject::field(o, p); },
    [](DataObject& o, const Property& p, Value&& v) {
      DynamicDataObject::field(o, p) = std::move(v);
    },
    [](const DataObject& o, const Property& p) {
      // A cleared array field holds null and a fresh one an empty array; both count as unset.
      const Value& v = DynamicDataObject::field(o, p);
      return !v.isNull() && !(v.is<ValueArray>() && v.asArray().empty());
    },
};

}  // namespace

std::string formatDateTime(DateTime time) {
  // Rounding down rather than toward zero keeps the time of day positive before 1970: one hour
  // before the epoch is day -1 at 23:00.
  auto days = std::chrono::floor<std::chrono::days>(time);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(time - days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()),
                                unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                                clock.minutes().count(), clock.seconds().count());
  // The fraction is padded to microseconds, so 5 ms is written as ".005000".
  if (clock.subseconds().count() != 0) out += fmt::format(".{:06}", clock.subseconds().count());
  return out + "Z";
}

DateTime parseDateTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t pos = 0;
  bool ok = readDigits(text, pos, 4, year) && expect(text, pos, '-') &&
            readDigits(text, pos, 2, month) && expect(text, pos, '-') &&
            readDigits(text, pos, 2, day) && expect(text, pos, 'T') &&
            readDigits(text, pos, 2, hour) && expect(text, pos, ':') &&
            readDigits(text, pos, 2, minute) && expect(text, pos, ':') &&
            readDigits(text, pos, 2, second);
  std::int64_t micros = 0;
  if (ok && pos < text.size() && text[pos] == '.') {
    std::size_t digits = 0;
    // Digits after the sixth are read but dropped, and shorter fractions are scaled up: ".5" gives
    // 500000 and ".1234567" gives 123456. A point with no digit after it is refused.
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits)
      if (digits < 6) micros = micros * 10 + (text[pos] - '0');
    for (std::size_t d = digits; d < 6; ++d) micros *= 10;
    ok = digits > 0;
  }
  int offsetMinutes = 0;
  // Any other character here is left unread, and the check that the whole text was used then
  // fails.
  if (ok && pos < text.size()) {
    if (text[pos] == 'Z') {
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      int sign = text[pos++] == '-' ? -1 : 1;
      int offsetHours = 0, offsetMins = 0;
      ok = readDigits(text, pos, 2, offsetHours) && expect(text, pos, ':') &&
           readDigits(text, pos, 2, offsetMins) && offsetHours < 24 && offsetMins < 60;
      offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
  }
  std::chrono::year_month_day date{std::chrono::year(year),
                                   std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // The calendar check refuses days such as 2023-02-29. A leap second written as 60 is refused as
  // well.
  ok = ok && pos == text.size() && date.ok() && hour < 24 && minute < 60 && second < 60;
  if (!ok) throw ValueError(fmt::format("invalid date and time '{}'", text));
  // The text gives local time, so the offset is subtracted to reach UTC: 18:30 at +02:00 becomes
  // 16:30, and at -02:00 it becomes 20:30.
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::microseconds(micros) -
         std::chrono::minutes(offsetMinutes);
}

const Property& DataObject::property(std::string_view field) const {
  const Property* found = dataType().findProperty(field);
  if (!found) throw RecordError(fmt::format("No field '{}' in {}", field, dataType().name()));
  return *found;
}

Value DataObject::get(std::string_view field) const {
  const Property& found = property(field);
  return found.access->get(*this, found);
}

Value DataObject::get(const Property& property) const {
  return own(property).access->get(*this, property);
}

void DataObject::set(std::string_view field, Value value) {
  set(property(field), std::move(value));
}

// The value is a copy, so a failed conversion leaves the field untouched. Null skips the check,
// since any field may be cleared.
void DataObject::set(const Property& property, Value value) {
  own(property);
  try {
    if (!value.isNull()) coerceValue(*property.type, value);
    property.access->set(*this, property, std::move(value));
  } catch (const ValueError& e) {
    throw RecordError(fieldErrorMessage(*this, property, e.what()));
  }
}

bool DataObject::isSet(const Property& property) const {
  return own(property).access->isSet(*this, property);
}

bool DataObject::hasField(std::string_view field) const {
  return dataType().findProperty(field) != nullptr;
}

// Compares addresses, not names: a property of another type may have the same name and index and
// is still refused. Without this, its access functions could be run on a record with a different
// layout.
const Property& DataObject::own(const Property& property) const {
  std::span<const Property> properties = dataType().properties();
  if (property.index >= properties.size() || &properties[property.index] != &property)
    throw RecordError(
        fmt::format("Field '{}' does not belong to {}", property.name, dataType().name()));
  return property;
}

const DataObject& Value::asRecord() const {
  // A Value can hold an AnyRecord that owns nothing; such a value is not null, yet there is no
  // record to refer to.
  const AnyRecord& record = as<AnyRecord>();
  if (!record) throw ValueError("expected a record, got an empty one");
  return *record;
}

std::string_view Value::kindName(const Variant& v) {
  // The order must follow the alternatives of Value::Variant, because the index picks the name.
  // The assertion catches a wrong count but not a wrong order.
  static constexpr std::string_view kNames[] = {
      "null",   "boolean", "integer", "double", "string", "dateTime", "managed object reference",
      "record", "array"};
  static_assert(std::size(kNames) == std::variant_size_v<Variant>);
  return kNames[v.index()];
}

void Value::throwKindMismatch(std::string_view wanted) const {
  throw ValueError(fmt::format("expected {}, got {}", wanted, kindName()));
}

Object::Object(std::initializer_list<std::pair<std::string, Value>> fields) {
  for (const auto& [name, value] : fields) set(name, value);
}

void Object::set(std::string_view name, Value value) {
  for (auto& field : fields_)
    if (field.first == name) {
      // Replacing a value keeps the name's original position.
      field.second = std::move(value);
      return;
    }
  fields_.emplace_back(std::string(name), std::move(value));
}

Value Object::get(std::string_view name) const {
  for (const auto& field : fields_)
    if (field.first == name) return field.second;
  return Value();
}

AnyRecord CreateRecord(std::string_view typeName,
                       std::initializer_list<std::pair<std::string_view, Value>> fields) {
  AnyRecord record(TypeRegistry::GetQuillType(typeName).createRecord());
  // Fields are set in the order given, so a name listed twice ends with its last value.
  for (const auto& [name, value] : fields) record->set(name, value);
  return record;
}

// Works in place and may stop halfway: for an array of doubles, [1, "x"] fails with the first
// element already converted. Callers that must keep the old value pass a copy, as
// DataObject::set() does.
void coerceValue(const Type& type, Value& value) {
  switch (type.kind()) {
    case TypeKind::Primitive:
      coercePrimitive(type, value);
      return;
    case TypeKind::Enum:
      if (!value.is<std::string>()) mismatch(type, value);
      if (!type.hasEnumValue(value.asString()))
        throw ValueError(fmt::format("{} is not a value of {}", value.asString(), type.name()));
      return;
    case TypeKind::Data:
      if (!value.is<AnyRecord>()) mismatch(type, value);
      // A record of a derived type is accepted; an empty one makes asRecord() throw.
      if (!value.asRecord().dataType().isSubtypeOf(type))
        throw ValueError(fmt::format("expected {}, got a record of {}", type.name(),
                                     value.asRecord().dataType().name()));
      return;
    case TypeKind::Managed:
      // Only the kind is checked; the type name inside the reference is not compared with the
      // field's type.
      if (!value.is<ManagedObjectRef>()) mismatch(type, value);
      return;
    case TypeKind::Array: {
      if (!value.is<ValueArray>()) mismatch(type, value);
      ValueArray& items = value.as<ValueArray>();
      for (std::size_t i = 0; i < items.size(); ++i) {
        try {
          if (items[i].isNull()) throw ValueError("null");
          coerceValue(*type.elementType(), items[i]);
        } catch (const ValueError& e) {
          // Each level of nesting adds its index, giving texts such as "element 2: element 0:
          // null".
          throw ValueError(fmt::format("element {}: {}", i, e.what()));
        }
      }
      return;
    }
  }
}

std::string fieldErrorMessage(const DataObject& record, const Property& property,
                              std::string_view reason) {
  return fmt::format("Cannot set field '{}' of {}: {}", property.name, record.dataType().name(),
                     reason);
}

std::unique_ptr<DataObject> createDynamicRecord(const Type& type) {
  return std::make_unique<DynamicDataObject>(type);
}

const FieldAccess& dynamicFieldAccess() { return kDynamicAccess; }

}  // namespace kora
