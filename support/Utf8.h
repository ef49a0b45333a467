#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kora {

/// The length of the UTF-8 sequence at `i` of `text`, or 0 when it is not a valid one (overlong
/// forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

/// `text` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD, for
/// outputs whose readers reject text that is not UTF-8.
std::string ValidUtf8(std::string_view text);

}  // namespace kora
