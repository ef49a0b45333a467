/*
 * Reads JSON members with a check of their kind, so the matching code gets either a typed result
 * or an HclFormatError that quotes the bad value. The strings, objects and arrays are not copied:
 * the views and pointers returned refer into the document and last no longer than it does.
 */
#include "hcl/HclJsonAccess.h"

#include <fmt/format.h>

#include <limits>

#include "hcl/HclDocument.h"

namespace kora {

std::optional<std::int64_t> jsonInt(const boost::json::value& value) {
  if (value.is_int64()) return value.get_int64();
  // An unsigned value is accepted up to the signed maximum: 5 held as uint64 reads as 5, while
  // 9223372036854775808 gives nullopt. A double such as 5.0 gives nullopt too.
  if (value.is_uint64() &&
      value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  return std::nullopt;
}

void throwWrongKind(std::string_view key, std::string_view kind, const boost::json::value& value) {
  throw HclFormatError(fmt::format("{} is not {}: {}", key, kind, jsonText(value)));
}

std::optional<std::string_view> optionalString(const boost::json::object& object,
                                               std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throwWrongKind(key, "a string", *value);
  return std::string_view(value->get_string());
}

const boost::json::object* optionalObject(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  if (!value) return nullptr;
  // Unlike in optionalString, a JSON null counts as the wrong kind here and throws.
  if (!value->is_object()) throwWrongKind(key, "an object", *value);
  return &value->get_object();
}

const boost::json::object& objectOf(std::string_view key, const boost::json::value& value) {
  if (!value.is_object()) throwWrongKind(key, "an object", value);
  return value.get_object();
}

const boost::json::array* optionalArray(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  if (!value) return nullptr;
  if (!value->is_array()) throwWrongKind(key, "an array", *value);
  return &value->get_array();
}

}  // namespace kora
