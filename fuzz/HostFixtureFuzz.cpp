// The simulated host's fixture files, from any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/HostFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kora::sim::parseHostFixture(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const kora::sim::FixtureError&) {
  }
  return 0;
}
