#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kora::resultsjson {

/// Readers of the members of a results file. Each throws PreviousResultsError
/// "not a results file: <where> <what>" for a member that is missing or of another kind; `where`
/// names the object read ("hosts[2]"), and the member's name is added to it.

[[noreturn]] void notResults(const std::string& where, const std::string& what);

const boost::json::object& objectAt(const boost::json::value& value, const std::string& where);

/// The member `key` of `object` as an object, a list, text, a boolean or a whole number.
const boost::json::object& objectMember(const boost::json::object& object, std::string_view key,
                                        const std::string& where);
const boost::json::array& arrayAt(const boost::json::object& object, std::string_view key,
                                  const std::string& where);
std::string textAt(const boost::json::object& object, std::string_view key,
                   const std::string& where);
bool boolAt(const boost::json::object& object, std::string_view key, const std::string& where);

/// The same for a member that may be absent: nullopt then.
std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key,
                                        const std::string& where);
std::optional<bool> optionalBool(const boost::json::object& object, std::string_view key,
                                 const std::string& where);
std::optional<std::int64_t> optionalInteger(const boost::json::object& object, std::string_view key,
                                            const std::string& where);

}  // namespace kora::resultsjson
