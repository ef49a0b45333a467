#include "hcl/HclSnapshot.h"

#include <fmt/format.h>

#include "hcl/HclDocument.h"
#include "hcl/KoraHclUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {

namespace {

void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::string pciIdText(const PciId& id) {
  return fmt::format("{:04x}:{:04x}:{:04x}:{:04x}", id.vendorId, id.deviceId, id.subVendorId,
                     id.subDeviceId);
}

std::size_t PciIdHash::operator()(const PciId& id) const noexcept {
  std::size_t seed = 0;
  for (std::int64_t part : {id.vendorId, id.deviceId, id.subVendorId, id.subDeviceId}) {
    mix(seed, std::hash<std::int64_t>()(part));
  }
  return seed;
}

std::size_t NvmeKeyHash::operator()(const NvmeKey& key) const noexcept {
  std::size_t seed = PciIdHash()(key.pci);
  mix(seed, std::hash<std::int64_t>()(key.capacity));
  mix(seed, std::hash<std::string>()(key.productId));
  return seed;
}

std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize) {
  auto snapshot = std::make_shared<HclSnapshot>(std::move(document));
  const bool cpuCheck = isKoraCpuCheckEnabled();
  prepareHclDocument(snapshot->document, sanitize, cpuCheck);
  KoraHclUtil::_getDeviceMapsFromDB(snapshot->document, cpuCheck, snapshot->indexes);
  return snapshot;
}

}  // namespace kora
