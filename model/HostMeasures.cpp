#include "model/HostMeasures.h"

#include "support/Log.h"

namespace kora {

bool IsMemorySize(std::int64_t bytes) { return bytes >= 0 && bytes <= kMaxMemoryBytes; }

bool IsLinkSpeed(std::int64_t mbps) { return mbps >= 0 && mbps <= kMaxLinkSpeedMbps; }

void DropImpossibleMeasures(KoraHostHclInfo& host, const std::string& where) {
  if (host.computeResource) {
    auto& size = host.computeResource->memory.memorySize;
    if (size && !IsMemorySize(*size)) {
      logger().warn("{}: the memory size {} bytes is no size; it counts as unreadable", where,
                    *size);
      size.reset();
    }
  }
  for (auto& nic : host.pnics) {
    auto& speed = nic.nicLinkSpeedInMbps;
    if (speed && !IsLinkSpeed(*speed)) {
      logger().warn(
          "{}: the link speed {} Mb/s of network adapter {} is no speed; it counts as "
          "unreadable",
          where, *speed, nic.deviceName);
      speed.reset();
    }
  }
}

}  // namespace kora
