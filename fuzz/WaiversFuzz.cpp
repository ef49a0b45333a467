// The waivers file, from any bytes: a list of waivers or a WaiversError, and every waiver read
// matched against a controller.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/verdicts/Waivers.h"
#include "app/verdicts/WaiversFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kora::kMaxWaiversFileBytes) return 0;
  kora::KoraHclControllerInfo controller;
  controller.deviceName = "hnhba1";
  controller.vendorId = 0x1000;
  controller.deviceId = 0x5d;
  controller.subVendorId = 0x1028;
  controller.subDeviceId = 0x1f49;
  try {
    const auto waivers =
        kora::ReadWaivers(std::string_view(reinterpret_cast<const char*>(data), size), "w.yaml");
    for (const auto& waiver : waivers) {
      kora::WaiverMatches(waiver, "tovra01.example.com", controller);
      kora::ExpiresText(waiver);
    }
  } catch (const kora::WaiversError&) {
  }
  return 0;
}
