/*
 * Builds the snapshot that readers search, and supplies the id check, id text and key hashes that
 * go with it. buildHclSnapshot moves the document into its final place, prepares it there and only
 * then indexes it, because the indexes hold pointers into it. Both hashes cover exactly the fields
 * that key equality compares, so equal keys hash alike.
 */
#include "hcl/HclSnapshot.h"

#include <fmt/format.h>

#include "binding/DataObject.h"
#include "hcl/HclDocument.h"
#include "hcl/KoraHclUtil.h"
#include "support/KoraConfigUtil.h"

namespace kora {

namespace {

// The result depends on the order of the calls, so ids with two parts swapped generally hash
// differently.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

void checkPciId(const PciId& id) {
  const std::pair<const char*, std::int64_t> parts[] = {{"vendor id", id.vendorId},
                                                        {"device id", id.deviceId},
                                                        {"subsystem vendor id", id.subVendorId},
                                                        {"subsystem device id", id.subDeviceId}};
  for (const auto& [name, value] : parts) {
    if (value < 0 || value > kPciIdMax) {
      throw ValueError(
          fmt::format("The {} {} is not a PCI id (0 to 0x{:x})", name, value, kPciIdMax));
    }
  }
}

// Four digits is a minimum, not a cut: 0x20 gives 0020, while 0x12345 gives 12345.
std::string pciIdText(const PciId& id, char separator) {
  checkPciId(id);
  return fmt::format("{:04x}{}{:04x}{}{:04x}{}{:04x}", id.vendorId, separator, id.deviceId,
                     separator, id.subVendorId, separator, id.subDeviceId);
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
  // Read once, so that preparing and indexing follow the same setting.
  const bool cpuCheck = isKoraCpuCheckEnabled();
  prepareHclDocument(snapshot->document, sanitize, cpuCheck);
  KoraHclUtil::_getDeviceMapsFromDB(snapshot->document, cpuCheck, snapshot->indexes);
  return snapshot;
}

}  // namespace kora
