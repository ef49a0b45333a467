/*
 * Writes a controller's four PCI ids as one text, the key by which the cluster drift search
 * matches controllers between hosts.
 */
#include "app/verdicts/ControllerIdentity.h"

#include <fmt/format.h>

namespace kora {

std::string PciIdsText(const KoraHclControllerInfo& controller) {
  const std::optional<std::int64_t> ids[] = {controller.vendorId, controller.deviceId,
                                             controller.subVendorId, controller.subDeviceId};
  std::string text;
  for (const auto& id : ids) {
    // One missing or out-of-range id voids the whole text, so no partial key arises; within the
    // range, 1 is padded to "0001".
    if (!id || *id < 0 || *id > 0xffff) return {};
    text += fmt::format("{}{:04x}", text.empty() ? "" : ":", *id);
  }
  return text;
}

}  // namespace kora
