#pragma once

#include <string>
#include <string_view>

namespace kora {

/// Escapes text for an HTML text node or a quoted attribute value (& < > " ').
std::string escapeHtml(std::string_view text);

/// True when the text is an absolute http or https URL, the only links a report may carry.
bool isWebUrl(std::string_view text);

}  // namespace kora
