/*
 * Feeds any bytes as listing text to a KoraHpssacli, then asks for the details of each controller
 * it parsed and looks one up by a fixed address, with logging off.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/KoraHpssacli.h"
#include "support/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kora::logger().set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  kora::KoraHpssacli tool;
  tool.injestListText(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [position, controller] : tool.controllers()) {
    tool.getControllerInfo(boost::json::string(position));
    (void)controller;
  }
  tool.getControllerIdx("00:3b:00:00", 0, 0, 0, 0, nullptr);
  return 0;
}
