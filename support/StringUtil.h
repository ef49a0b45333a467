#pragma once

#include <string>
#include <string_view>

namespace kora {

/// `text` without leading and trailing white space.
std::string_view trimView(std::string_view text);
std::string trimmed(std::string_view text);

/// `text` with ASCII letters lower-cased or upper-cased; other bytes are kept.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

}  // namespace kora
