#include "support/KoraConfigUtil.h"

#include <cstdlib>

namespace kora {

std::optional<std::filesystem::path> getKoraHealthConfigDir() {
#ifdef _WIN32
  const char* base = std::getenv("HARNEL_CFG_DIR");
  if (!base) return std::nullopt;
  return (std::filesystem::path(base).lexically_normal() / "kora-health");
#else
  return std::filesystem::path("/etc/harnel-kora-health");
#endif
}

bool isKoraCpuCheckEnabled() { return false; }

}  // namespace kora
