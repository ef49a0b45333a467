// Message catalog text, from any bytes: both key forms, and every text with arguments filled in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/L10N.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool lowerKeys : {false, true}) {
    try {
      const kora::HmsgCatalog catalog = kora::parseHmsgCatalog(text, lowerKeys);
      for (const auto& [key, value] : catalog)
        kora::fillMessageArgs(value, {{key, value}, {"", "x"}, {"name", "{name}"}});
    } catch (const kora::HmsgFormatError&) {
    }
  }
  return 0;
}
