/*
 * Cuts the input into three listings, hands them to a KoraIsdct, then looks up a controller for a
 * fixed adapter entry and reads its details if one is found.
 */
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "inventory/KoraIsdct.h"
#include "support/Errors.h"
#include "support/Log.h"

// The input holds the basic, sensor and smart listings separated by form feeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> txts;
  for (const char* name : {"basic", "sensor", "smart"}) {
    // Missing pieces become empty texts: "a\fb" gives basic "a", sensor "b" and smart "". Anything
    // after a third form feed is dropped.
    std::size_t end = input.find('\f');
    txts[name] = std::string(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  kora::KoraIsdct tool;
  try {
    tool.injestListTexts(txts);
  } catch (const kora::KoraError&) {
    return 0;
  }
  kora::AdapterEntry entry{"hnhba0", {"t10.NVMe____HNPF0001"}, {}, {}};
  boost::json::value idx = tool.getControllerIdx("", 0, 0, 0, 0, &entry);
  if (!idx.is_null()) tool.getControllerInfo(idx);
  return 0;
}
