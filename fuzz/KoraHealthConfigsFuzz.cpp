#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/KoraHealthConfigs.h"

// Parses any text as a configuration file and checks that what it kept reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto configs = kora::KoraHealthConfigs::parse(text);
  const auto again = kora::KoraHealthConfigs::parse(configs.serialize());
  if (again.serialize() != configs.serialize()) __builtin_trap();
  return 0;
}
