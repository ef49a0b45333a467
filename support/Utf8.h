#pragma once

#include <string_view>

namespace kora {

/// True when `text` is well-formed UTF-8: no stray continuation byte, no truncated, overlong or
/// surrogate sequence, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace kora
