#pragma once

#include <cstdint>
#include <string>

#include "model/KoraHclHostTypes.h"

namespace kora {

/// More memory than any host has (64 PiB): a larger figure is a misreading.
inline constexpr std::int64_t kMaxMemoryBytes = std::int64_t{1} << 56;
/// A faster link than any adapter has (10 Tbit/s): a larger figure is a misreading.
inline constexpr std::int64_t kMaxLinkSpeedMbps = 10'000'000;

/// Whether `bytes` can be a host's memory size: not negative and at most kMaxMemoryBytes.
bool IsMemorySize(std::int64_t bytes);
/// Whether `mbps` can be a link speed: not negative (0 is a link that is down) and at most
/// kMaxLinkSpeedMbps.
bool IsLinkSpeed(std::int64_t mbps);

/// Unsets in `host` a memory size or link speed that cannot be one, as if it had not been read,
/// and logs each; a negative size would otherwise round to a huge one that qualifies.
/// `where` names the host or file in the log line.
void DropImpossibleMeasures(KoraHostHclInfo& host, const std::string& where);

}  // namespace kora
