#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kora {

/// What is wrong with a YAML text, and the line (from 1) it is at.
struct YamlProblem {
  int line = 1;
  std::string message;
};

/// The deepest nesting of lists and maps CheckYamlText accepts.
inline constexpr int kMaxYamlDepth = 32;

/// Reads `text` with libyaml's strict parser and tells the first problem: the parser's own
/// error at the line it names (a byte it refuses quoted in hex), a second document, or nesting
/// deeper than kMaxYamlDepth. nullopt when the text is one well-formed document or none.
std::optional<YamlProblem> CheckYamlText(std::string_view text);

}  // namespace kora
