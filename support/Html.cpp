/*
 * Holds two text checks for reports: one replaces the characters special to HTML, the other tests
 * how a link starts.
 */
#include "support/Html.h"

#include <algorithm>
#include <cctype>

namespace kora {

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isWebUrl(std::string_view text) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    return text.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return startsWithNoCase("http://") || startsWithNoCase("https://");
}

}  // namespace kora
