#pragma once

#include <filesystem>
#include <optional>

namespace kora {

/// The health service's configuration directory ("/etc/harnel-kora-health"; on Windows
/// HARNEL_CFG_DIR joined with "kora-health", or none when that variable is not set).
std::optional<std::filesystem::path> getKoraHealthConfigDir();

/// The processor check's feature state ("KORA_HEALTH_CPU_CHECK"). This program keeps no feature
/// states, so it reads off.
bool isKoraCpuCheckEnabled();

}  // namespace kora
