/*
 * Trims text and changes its case byte by byte; trimView returns a view into the caller's
 * characters, while the others return a copy of their own.
 */
#include "support/StringUtil.h"

#include <algorithm>
#include <cctype>

namespace kora {

std::string_view trimView(std::string_view text) {
  // isspace is undefined for negative values other than EOF, and a char can be negative where it
  // is signed.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  // For " ab " first is at 1 and last at 3. For blanks only, first is the end and last the
  // beginning, so the result is an empty view.
  return first < last ? std::string_view(first, last) : std::string_view();
}

std::string trimmed(std::string_view text) { return std::string(trimView(text)); }

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kora
