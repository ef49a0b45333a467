#pragma once

#include <string>
#include <string_view>

namespace kora {

/// Text for an XML 1.0 text node or a quoted attribute value, whatever its bytes: escaped as HTML
/// is (& < > " '), tab, line feed and carriage return as character references (so an attribute
/// keeps them), and what XML cannot carry at all (other control characters, U+FFFE, U+FFFF,
/// bytes that are not UTF-8) replaced by U+FFFD.
std::string escapeXml(std::string_view text);

}  // namespace kora
