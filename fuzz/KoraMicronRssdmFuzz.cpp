/*
 * Feeds any bytes as listing text to a KoraMicronRssdm, then reads each parsed drive's details by
 * its id and looks up a controller by a fixed address.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/KoraMicronRssdm.h"
#include "support/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  kora::KoraMicronRssdm tool;
  tool.injestListText(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [id, drive] : tool.controllers()) {
    tool.getControllerInfo(boost::json::string(id));
    (void)drive;
  }
  tool.getControllerIdx("00:03:00:00", 0, 0, 0, 0, nullptr);
  return 0;
}
