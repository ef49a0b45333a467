#include "support/XmlText.h"

#include "support/Html.h"
#include "support/Utf8.h"

namespace kora {

std::string escapeXml(std::string_view text) {
  const std::string escaped = escapeHtml(ValidUtf8(text));
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    if (c == '\t') {
      out += "&#9;";
    } else if (c == '\n') {
      out += "&#10;";
    } else if (c == '\r') {
      out += "&#13;";
    } else if (c < 0x20 || c == 0x7F) {
      // DEL is allowed by XML 1.0 but discouraged; no reader needs it.
      out += "\xEF\xBF\xBD";
    } else if (c == 0xEF && escaped.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < escaped.size() &&
               (escaped[i + 2] == '\xBE' || escaped[i + 2] == '\xBF')) {
      // U+FFFE and U+FFFF are not characters XML allows.
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

}  // namespace kora
