// Tar extraction from any bytes: whatever the archive holds, nothing may land outside the
// destination.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "hcl/KoraHclUtil.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace {

namespace fs = std::filesystem;

// One scratch directory for the whole run, removed when the run ends (its name is never
// destroyed, so that the removal can still read it).
const fs::path& scratch() {
  static const fs::path* base = [] {
    kora::logger().set_level(spdlog::level::off);
    std::string pattern = (fs::temp_directory_path() / "kora-tar-fuzz-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) __builtin_trap();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return new fs::path(made);
  }();
  return *base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& base = scratch();
  const fs::path archive = base / "in.tar";
  const fs::path destination = base / "out";
  fs::create_directory(destination);
  kora::writeFile(archive.string(), std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    kora::secureExtract(archive, destination);
  } catch (const kora::KoraError&) {
  }
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.path() != archive && entry.path() != destination) __builtin_trap();
  }
  std::error_code ec;
  if (fs::remove_all(destination, ec) == static_cast<std::uintmax_t>(-1)) {
    // Members may have come with modes that forbid their removal.
    for (const auto& entry : fs::recursive_directory_iterator(destination, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(destination, ec);
  }
  return 0;
}
