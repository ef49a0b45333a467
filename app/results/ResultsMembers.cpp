/*
 * Picks single members out of parsed JSON and turns a missing or mistyped one into a
 * PreviousResultsError that names its path. The required and the optional readers share notResults
 * for the throw and memberName for the path, and some build on others: boolAt on optionalBool,
 * optionalText on textAt. The object and array readers return references into the JSON they are
 * given, so that value must outlive them.
 */
#include "app/results/ResultsMembers.h"

#include <fmt/format.h>

#include "app/results/ResultsComparison.h"

namespace kora::resultsjson {

namespace {

std::string memberName(const std::string& where, std::string_view key) {
  return where + "." + std::string(key);
}

}  // namespace

// Does not return, which is what lets the readers dereference their pointer or optional right
// after the check that calls it.
void notResults(const std::string& where, const std::string& what) {
  throw PreviousResultsError(fmt::format("not a results file: {} {}", where, what));
}

const boost::json::object& objectAt(const boost::json::value& value, const std::string& where) {
  if (!value.is_object()) notResults(where, "is not an object");
  return value.get_object();
}

const boost::json::object& objectMember(const boost::json::object& object, std::string_view key,
                                        const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value) notResults(memberName(where, key), "is missing");
  return objectAt(*value, memberName(where, key));
}

const boost::json::array& arrayAt(const boost::json::object& object, std::string_view key,
                                  const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_array()) notResults(memberName(where, key), "is not a list");
  return value->get_array();
}

std::string textAt(const boost::json::object& object, std::string_view key,
                   const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) notResults(memberName(where, key), "is not text");
  return std::string(value->get_string());
}

bool boolAt(const boost::json::object& object, std::string_view key, const std::string& where) {
  // optionalBool refuses a member of another kind, so only absence is left to catch here.
  const auto value = optionalBool(object, key, where);
  if (!value) notResults(memberName(where, key), "is missing");
  return *value;
}

std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key,
                                        const std::string& where) {
  // Presence decides, not the value: a member that is null goes on to textAt and is refused.
  if (!object.contains(key)) return std::nullopt;
  return textAt(object, key, where);
}

std::optional<bool> optionalBool(const boost::json::object& object, std::string_view key,
                                 const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (!value->is_bool()) notResults(memberName(where, key), "is not true or false");
  return value->get_bool();
}

std::optional<std::int64_t> optionalInteger(const boost::json::object& object, std::string_view key,
                                            const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value) return std::nullopt;
  // Boost.JSON parses 2.0 as a double and an integer above the int64 range as another kind, so
  // both are refused here.
  if (!value->is_int64()) notResults(memberName(where, key), "is not a whole number");
  return value->get_int64();
}

}  // namespace kora::resultsjson
