#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/KoraHclHostTypes.h"

namespace kora::test {

/// A host's controller as collected, before any check: hnhba0 at PCI ids 1000:0097:1000:3090 in
/// "Hybrid" disk mode, with the given driver and firmware.
inline KoraHclControllerInfo collectedController(std::string driverName,
                                                 std::optional<std::string> driverVersion,
                                                 std::optional<std::string> fw,
                                                 std::optional<std::string> aux = {}) {
  KoraHclControllerInfo c;
  c.deviceName = "hnhba0";
  c.vendorId = 0x1000;
  c.deviceId = 0x97;
  c.subVendorId = 0x1000;
  c.subDeviceId = 0x3090;
  c.driverName = std::move(driverName);
  c.driverVersion = std::move(driverVersion);
  c.fwVersion = std::move(fw);
  c.fwAuxVersion = std::move(aux);
  c.diskMode = "Hybrid";
  return c;
}

/// A checked controller that is listed and certified for the release, its driver (hnraid3 7.7)
/// and its firmware (25.5): hnhba1 at PCI ids 1000:005d:1028:1f49.
inline KoraHclControllerInfo certifiedController(const std::string& displayName,
                                                 std::vector<KoraConfigType> configs = {
                                                     KoraConfigType::kora}) {
  KoraHclControllerInfo c;
  c.deviceName = "hnhba1";
  c.deviceDisplayName = displayName;
  c.driverName = "hnraid3";
  c.driverVersion = "7.7";
  c.vendorId = 0x1000;
  c.deviceId = 0x5d;
  c.subVendorId = 0x1028;
  c.subDeviceId = 0x1f49;
  c.deviceOnHcl = true;
  c.releaseSupported = true;
  c.driverVersionSupported = true;
  c.driverVersionsOnHcl = std::vector<std::string>{"7.7", "7.8"};
  c.fwVersion = "25.5";
  c.fwVersionSupported = true;
  c.fwVersionOnHcl = std::vector<std::string>{"25.5"};
  c.koraCompatibility = std::move(configs);
  return c;
}

}  // namespace kora::test
