#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kora {

// Typed reads of list members for the matching. A member that is absent reads as nothing; one
// of the wrong kind throws HclFormatError naming the key and the value.

/// The value as a 64-bit integer, or nullopt when it is not an integer that fits.
std::optional<std::int64_t> jsonInt(const boost::json::value& value);

/// `key` as text; nullopt when absent or null.
std::optional<std::string_view> optionalString(const boost::json::object& object,
                                               std::string_view key);
/// `key` as an object; null when absent.
const boost::json::object* optionalObject(const boost::json::object& object, std::string_view key);
/// `key` as an array; null when absent.
const boost::json::array* optionalArray(const boost::json::object& object, std::string_view key);

/// `value`, which stands under `key`, as an object.
const boost::json::object& objectOf(std::string_view key, const boost::json::value& value);

/// Throws HclFormatError "`key` is not <kind>: <value>".
[[noreturn]] void throwWrongKind(std::string_view key, std::string_view kind,
                                 const boost::json::value& value);

}  // namespace kora
