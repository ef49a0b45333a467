/*
 * Turns a value into diagnostic text through one template that picks its branch at compile time.
 * Containers, pairs, optionals and shared pointers call repr again on what they hold, so nested
 * values are spelled out too. The branches are tried from top to bottom and the first match wins,
 * so their order is part of the behaviour.
 */
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kora {

/// Text of a value as diagnostics show it: strings in single quotes, an absent value as None,
/// containers spelled out element by element, anything else through fmt or as "<object>".
template <class T>
std::string repr(const T& value);

namespace detail {

// A set has key_type but no mapped_type, so it fails this test and is shown as a list.
template <class T>
concept MapLike = requires {
  typename T::key_type;
  typename T::mapped_type;
}
&&requires(const T& m) {
  m.begin();
  m.end();
};

template <class T>
concept RangeLike = requires(const T& r) {
  r.begin();
  r.end();
};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class A>
struct IsOptional<std::optional<A>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class A>
struct IsSharedPtr<std::shared_ptr<A>> : std::true_type {};

// An empty range gives just the opening and closing text; the elements 1 and 2 between square
// brackets give "[1, 2]".
template <class Range, class Fn>
std::string join(const Range& range, std::string_view open, std::string_view close, Fn each) {
  std::string out(open);
  bool first = true;
  for (const auto& element : range) {
    if (!first) {
      out += ", ";
    }
    first = false;
    out += each(element);
  }
  out += close;
  return out;
}

}  // namespace detail

template <class T>
std::string repr(const T& value) {
  // Strings have begin and end too, so this test must come before the range one, or "ab" would be
  // spelled out letter by letter.
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return fmt::format("'{}'", std::string_view(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool also counts as arithmetic; the next branch would print it as true or false in lower
    // case.
    return value ? "True" : "False";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (detail::IsOptional<T>::value || detail::IsSharedPtr<T>::value) {
    return value ? repr(*value) : std::string("None");
  } else if constexpr (detail::IsPair<T>::value) {
    return fmt::format("({}, {})", repr(value.first), repr(value.second));
  } else if constexpr (detail::MapLike<T>) {
    // A map from "a" to 1 becomes {'a': 1}. Maps are ranges too, so testing for ranges first would
    // show a list of pairs.
    return detail::join(value, "{", "}", [](const auto& kv) {
      return fmt::format("{}: {}", repr(kv.first), repr(kv.second));
    });
  } else if constexpr (detail::RangeLike<T>) {
    return detail::join(value, "[", "]", [](const auto& element) { return repr(element); });
  } else if constexpr (fmt::is_formattable<T>::value) {
    return fmt::format("{}", value);
  } else {
    return "<object>";
  }
}

}  // namespace kora
