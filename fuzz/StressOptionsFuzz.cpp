// The stress options file, from any bytes, and every reader of the options it sets.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/FileUtil.h"
#include "support/KoraHealthStressOptions.h"
#include "support/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kora::KoraHealthStressOptions;
  // Chosen once per process and reused, each input overwriting or recreating the file; the process
  // id keeps parallel runs apart.
  static const std::string file = [] {
    kora::logger().set_level(spdlog::level::off);
    return "/tmp/kora-stress-fuzz-" + std::to_string(getpid()) + ".json";
  }();
  kora::writeFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
  KoraHealthStressOptions::load(file);
  std::vector<std::string> keys;
  // The names are copied first, so the loop below does not depend on the options object staying
  // unchanged while the readers run.
  for (const auto& member : KoraHealthStressOptions::options()) keys.emplace_back(member.key());
  for (const auto& key : keys) {
    // Caught per key, so one injected failure does not keep the remaining keys from being read.
    try {
      KoraHealthStressOptions::raiseExceptionWhen(key);
    } catch (const kora::InjectedException&) {
    }
    if (auto value = KoraHealthStressOptions::get(key)) KoraHealthStressOptions::isTruthy(*value);
  }
  // The options are static state, which would otherwise carry over to the next input.
  KoraHealthStressOptions::reset();
  unlink(file.c_str());
  return 0;
}
