#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "binding/BuiltinTypes.h"
#include "binding/RecordDeclaration.h"
#include "model/KoraVersions.h"

// The records of one host's hardware and of the verdicts on it, and their enums, in the order
// they are declared. Rows: F(field, C++ type, req|opt[, version from which the field exists]).

namespace kora {

#define KORA_CONFIG_TYPE_VALUES(V, E) V(E, kora) V(E, koraPex) V(E, KoraConfigType_Unknown)
/// The storage configurations that hardware or a whole host is compatible with.
KORA_ENUM(KoraConfigType, "tal.kora.KoraConfigType", KORA_VER_SINGLE_TIER, "KoraConfigType_Unknown",
          KORA_CONFIG_TYPE_VALUES)

#define KORA_DISK_COMPATIBILITY_TYPE_VALUES(V, E) \
  V(E, diskGroup) V(E, singleTier) V(E, KoraDiskCompatibilityType_Unknown)
/// The kinds of storage a disk may be used in.
KORA_ENUM(KoraDiskCompatibilityType, "tal.kora.KoraDiskCompatibilityType", KORA_VER_SINGLE_TIER,
          "KoraDiskCompatibilityType_Unknown", KORA_DISK_COMPATIBILITY_TYPE_VALUES)

#define KORA_DOWNLOAD_ITEM_FIELDS(F) \
  F(url, std::string, req)           \
  F(sha1sum, std::string, req)       \
  F(formatType, std::string, opt)    \
  F(itemId, std::string, opt, KORA_VER_NEB_FW)
/// One file that can be downloaded.
KORA_RECORD(KoraDownloadItem, DynamicData, "tal.kora.KoraDownloadItem", KORA_VER3,
            KORA_DOWNLOAD_ITEM_FIELDS);

#define KORA_HCL_DRIVER_INFO_FIELDS(F)                              \
  F(driverVersion, std::string, opt)                                \
  F(driverLink, KoraDownloadItem, opt)                              \
  F(fwVersion, std::string, opt)                                    \
  F(fwLinks, Array<KoraDownloadItem>, opt)                          \
  F(toolsLinks, Array<KoraDownloadItem>, opt)                       \
  F(eula, std::string, opt)                                         \
  F(driverType, std::string, opt, KORA_VER7)                        \
  F(driverName, std::string, opt, KORA_VER_ORBI_INTEGRATION)        \
  F(diskModes, Array<std::string>, opt, KORA_VER_PER_CERT_DISKMODE) \
  F(supportedFeatures, Array<std::string>, opt, KORA_VER_RDMA_NIC_CONSTRAINT)
/// A driver, firmware and downloads combination the list recommends for a device.
KORA_RECORD(KoraHclDriverInfo, DynamicData, "tal.kora.KoraHclDriverInfo", KORA_VER3,
            KORA_HCL_DRIVER_INFO_FIELDS);

#define KORA_HOST_CIM_PROVIDER_INFO_FIELDS(F)  \
  F(cimProviderSupported, bool, opt)           \
  F(installedCIMProvider, std::string, opt)    \
  F(cimProviderOnHcl, Array<std::string>, opt) \
  F(cimProviderLinksOnHcl, Array<KoraDownloadItem>, opt, KORA_VER3)
/// Whether a CIM provider for the controller is installed on the host.
KORA_RECORD(KoraHostCimProviderInfo, DynamicData, "tal.host.KoraHostCimProviderInfo", VERSION_9,
            KORA_HOST_CIM_PROVIDER_INFO_FIELDS);

#define KORA_HCL_DISK_INFO_FIELDS(F)                   \
  F(deviceName, std::string, req)                      \
  F(model, std::string, opt)                           \
  F(isSsd, bool, opt)                                  \
  F(koraDisk, bool, req)                               \
  F(issues, Array<Fault>, opt)                         \
  F(remediableIssues, Array<std::string>, opt)         \
  F(uuid, std::string, opt, KORA_VER_SINGLE_TIER)      \
  F(capacity, std::int64_t, opt, KORA_VER_SINGLE_TIER) \
  F(koraCompatibility, Array<KoraDiskCompatibilityType>, opt, KORA_VER_SINGLE_TIER)
/// One disk behind a controller.
KORA_RECORD(KoraHclDiskInfo, DynamicData, "tal.host.KoraHclDiskInfo", KORA_VER3,
            KORA_HCL_DISK_INFO_FIELDS);

#define KORA_BASIC_DEVICE_INFO_FIELDS(F) \
  F(deviceName, std::string, req)        \
  F(pciId, std::string, opt)             \
  F(fwVersion, std::string, opt)         \
  F(features, Array<std::string>, opt, KORA_VER_RDMA_NIC_CONSTRAINT)
/// The basic information of one device the storage product uses.
KORA_RECORD(KoraBasicDeviceInfo, DynamicData, "tal.host.KoraBasicDeviceInfo",
            KORA_VER_ORBI_INTEGRATION, KORA_BASIC_DEVICE_INFO_FIELDS);

// The fields of a PCI device's identity and its verdicts that the common device record and the
// controller record both carry, in the same places.
#define KORA_PCI_DEVICE_FIELDS(F)                 \
  F(driverName, std::string, opt)                 \
  F(driverVersion, std::string, opt)              \
  F(vendorId, std::int64_t, opt)                  \
  F(deviceId, std::int64_t, opt)                  \
  F(subVendorId, std::int64_t, opt)               \
  F(subDeviceId, std::int64_t, opt)               \
  F(extraInfo, Array<KeyValue>, opt)              \
  F(deviceOnHcl, bool, opt)                       \
  F(releaseSupported, bool, opt)                  \
  F(releasesOnHcl, Array<std::string>, opt)       \
  F(driverVersionsOnHcl, Array<std::string>, opt) \
  F(driverVersionSupported, bool, opt)            \
  F(fwVersionSupported, bool, opt)                \
  F(fwVersionOnHcl, Array<std::string>, opt)

#define KORA_HCL_COMMON_DEVICE_INFO_FIELDS(F) \
  F(deviceName, std::string, req)             \
  F(displayName, std::string, opt)            \
  KORA_PCI_DEVICE_FIELDS(F)                   \
  F(fwVersion, std::string, opt)              \
  F(driversOnHcl, Array<KoraHclDriverInfo>, opt)
/// The compatibility information common to any PCI device; the base of the NIC record.
KORA_RECORD(KoraHclCommonDeviceInfo, DynamicData, "tal.host.KoraHclCommonDeviceInfo", KORA_VER7,
            KORA_HCL_COMMON_DEVICE_INFO_FIELDS);

#define KORA_CONTROLLER_TYPE_VALUES(V, E) V(E, NVMe) V(E, SCSI) V(E, KoraControllerType_Unknown)
/// The kind of disk controller.
KORA_ENUM(KoraControllerType, "tal.host.KoraControllerType", KORA_VER_DUP_PCI,
          "KoraControllerType_Unknown", KORA_CONTROLLER_TYPE_VALUES)

#define KORA_HWG_DEVICE_INFO_FIELDS(F) \
  F(hwgId, std::int32_t, req)          \
  F(hwgModelName, std::string, opt)
/// One entry of the compatibility guide that a device matches.
KORA_RECORD(KoraHwgDeviceInfo, DynamicData, "tal.host.KoraHwgDeviceInfo", KORA_VER_DUP_PCI,
            KORA_HWG_DEVICE_INFO_FIELDS);

#define KORA_DEVICE_PCI_ID_FIELDS(F) \
  F(vendorId, std::int64_t, req)     \
  F(deviceId, std::int64_t, req)     \
  F(subVendorId, std::int64_t, req)  \
  F(subDeviceId, std::int64_t, req)
/// The PCI id of a PCI device as numbers.
KORA_RECORD(DevicePciId, DynamicData, "tal.host.DevicePciId", KORA_VER_DUP_PCI,
            KORA_DEVICE_PCI_ID_FIELDS);

#define KORA_HOST_HW_DEVICE_ID_FIELDS(F) \
  F(pciId, DevicePciId, req)             \
  F(productId, std::string, opt)         \
  F(diskCapacity, std::int64_t, opt)
/// A PCI id extended so that guide entries sharing it can be told apart; `diskCapacity` is in
/// GB here, unlike the controller record's bytes.
KORA_RECORD(KoraHostHwDeviceId, DynamicData, "tal.host.KoraHostHwDeviceId", KORA_VER_DUP_PCI,
            KORA_HOST_HW_DEVICE_ID_FIELDS);

#define KORA_HW_TO_HWG_INFO_MAPPING_FIELDS(F)    \
  F(koraHostHwDeviceId, KoraHostHwDeviceId, req) \
  F(hwgId, std::int32_t, req)
/// The guide entry a user chose for one hardware identifier that matches several.
KORA_RECORD(KoraHwToHwgInfoMapping, DynamicData, "tal.host.KoraHwToHwgInfoMapping",
            KORA_VER_DUP_PCI, KORA_HW_TO_HWG_INFO_MAPPING_FIELDS);

#define KORA_HWG_SUBSCRIBE_STATE_VALUES(V, E) \
  V(E, Subscribed)                            \
  V(E, Unsubscribed)                          \
  V(E, Subscribing)                           \
  V(E, Failed)                                \
  V(E, Loading)                               \
  V(E, KoraHwgSubscribeState_Unknown)
/// Whether a device is subscribed to the compatibility guide's notification service.
KORA_ENUM(KoraHwgSubscribeState, "tal.host.KoraHwgSubscribeState", KORA_HWG_NOTIFICATION,
          "KoraHwgSubscribeState_Unknown", KORA_HWG_SUBSCRIBE_STATE_VALUES)

#define KORA_HCL_CONTROLLER_INFO_FIELDS(F)                                   \
  F(deviceName, std::string, req)                                            \
  F(deviceDisplayName, std::string, opt)                                     \
  KORA_PCI_DEVICE_FIELDS(F)                                                  \
  F(cacheConfigSupported, bool, opt)                                         \
  F(cacheConfigOnHcl, Array<std::string>, opt)                               \
  F(raidConfigSupported, bool, opt)                                          \
  F(raidConfigOnHcl, Array<std::string>, opt)                                \
  F(fwVersion, std::string, opt)                                             \
  F(raidConfig, std::string, opt)                                            \
  F(cacheConfig, std::string, opt)                                           \
  F(cimProviderInfo, KoraHostCimProviderInfo, opt)                           \
  F(usedByKora, bool, opt, KORA_VER3)                                        \
  F(disks, Array<KoraHclDiskInfo>, opt, KORA_VER3)                           \
  F(issues, Array<Fault>, opt, KORA_VER3)                                    \
  F(remediableIssues, Array<std::string>, opt, KORA_VER3)                    \
  F(driversOnHcl, Array<KoraHclDriverInfo>, opt, KORA_VER3)                  \
  F(fwAuxVersion, std::string, opt, KORA_VER3)                               \
  F(queueDepth, std::int64_t, opt, KORA_VER3)                                \
  F(queueDepthOnHcl, std::int64_t, opt, KORA_VER3)                           \
  F(queueDepthSupported, bool, opt, KORA_VER3)                               \
  F(diskMode, std::string, opt, KORA_VER3)                                   \
  F(diskModeOnHcl, Array<std::string>, opt, KORA_VER3)                       \
  F(diskModeSupported, bool, opt, KORA_VER3)                                 \
  F(toolName, std::string, opt, KORA_VER_CONTROLLER_TOOL_VERSION)            \
  F(toolVersion, std::string, opt, KORA_VER_CONTROLLER_TOOL_VERSION)         \
  F(productId, std::string, opt, KORA_VER_DUP_PCI)                           \
  F(diskCapacity, std::int64_t, opt, KORA_VER_DUP_PCI)                       \
  F(hwgEntryInfo, Array<KoraHwgDeviceInfo>, opt, KORA_VER_DUP_PCI)           \
  F(controllerType, KoraControllerType, opt, KORA_VER_DUP_PCI)               \
  F(userSelectedHwgId, std::int32_t, opt, KORA_VER_DUP_PCI)                  \
  F(hwgSubscriptionState, KoraHwgSubscribeState, opt, KORA_HWG_NOTIFICATION) \
  F(hwgSubscriptionDate, DateTime, opt, KORA_HWG_NOTIFICATION)               \
  F(hwgSubscriptionFailure, std::string, opt, KORA_HWG_NOTIFICATION)         \
  F(koraCompatibility, Array<KoraConfigType>, opt, KORA_VER_SINGLE_TIER)
/// Everything the check knows about one storage controller (SCSI, RAID or NVMe).
KORA_RECORD(KoraHclControllerInfo, DynamicData, "tal.host.KoraHclControllerInfo", VERSION_9,
            KORA_HCL_CONTROLLER_INFO_FIELDS);

/// A controller's `usedByKora` as readers take it: absent means true.
inline bool IsUsedByKora(const KoraHclControllerInfo& controller) {
  return controller.usedByKora.value_or(true);
}

#define KORA_RDMA_PROTOCOL_VALUES(V, E) V(E, RoCEv2)
/// The network protocol a NIC supports for RDMA; the enum has no fallback value.
KORA_ENUM(RdmaProtocol, "tal.host.RdmaProtocol", KORA_VER_RDMA_VERSION, "",
          KORA_RDMA_PROTOCOL_VALUES)

#define KORA_NIC_RDMA_INFO_FIELDS(F)        \
  F(rdmaCapable, bool, opt)                 \
  F(rdmaProtocolCapable, RdmaProtocol, opt) \
  F(dcbEnabled, bool, opt)                  \
  F(dcbMode, std::string, opt)              \
  F(pfcEnabled, bool, opt)                  \
  F(pfcConfig, std::string, opt)
/// The RDMA capability and the Data Center Bridging configuration of one physical NIC.
KORA_RECORD(KoraNicRdmaInfo, DynamicData, "tal.host.KoraNicRdmaInfo", KORA_VER_RDMA_VERSION,
            KORA_NIC_RDMA_INFO_FIELDS);

#define KORA_HCL_NIC_INFO_FIELDS(F)                                          \
  F(hnknic, std::string, opt, KORA_VER_RDMA_VERSION)                         \
  F(useByKora, bool, opt, KORA_VER_RDMA_VERSION)                             \
  F(rdmaConfig, KoraNicRdmaInfo, opt, KORA_VER_RDMA_VERSION)                 \
  F(koraHostCompatibility, Array<KoraConfigType>, opt, KORA_VER_SINGLE_TIER) \
  F(nicLinkSpeedInMbps, std::int32_t, opt, KORA_VER_SINGLE_TIER)
/// One physical NIC: the common device fields first, then its own.
KORA_RECORD(KoraHclNicInfo, KoraHclCommonDeviceInfo, "tal.host.KoraHclNicInfo", KORA_VER7,
            KORA_HCL_NIC_INFO_FIELDS);

#define KORA_HCL_CPU_INFO_FIELDS(F)  \
  F(packageIndex, std::int32_t, req) \
  F(coreNumber, std::int32_t, req)   \
  F(cpuid, std::string, req)         \
  F(model, std::string, req)         \
  F(series, std::string, opt)        \
  F(koraHostCompatibility, Array<KoraConfigType>, opt)
/// One CPU package of the host.
KORA_RECORD(KoraHclCpuInfo, DynamicData, "tal.host.KoraHclCpuInfo", KORA_HEALTH_VER_CPU_CHECK,
            KORA_HCL_CPU_INFO_FIELDS);

#define KORA_HCL_MEM_INFO_FIELDS(F) \
  F(memorySize, std::int64_t, opt)  \
  F(koraHostCompatibility, Array<KoraConfigType>, opt)
/// The host's memory.
KORA_RECORD(KoraHclMemInfo, DynamicData, "tal.host.KoraHclMemInfo", KORA_VER_SINGLE_TIER,
            KORA_HCL_MEM_INFO_FIELDS);

#define KORA_HCL_COMPUTE_RESOURCE_FIELDS(F) \
  F(memory, KoraHclMemInfo, req)            \
  F(cpus, Array<KoraHclCpuInfo>, opt, KORA_HEALTH_VER_CPU_CHECK)
/// The host's compute resource.
KORA_RECORD(KoraHclComputeResource, DynamicData, "tal.host.KoraHclComputeResource",
            KORA_VER_SINGLE_TIER, KORA_HCL_COMPUTE_RESOURCE_FIELDS);

#define KORA_HOST_HCL_INFO_FIELDS(F)                                    \
  F(hostname, std::string, req)                                         \
  F(hclChecked, bool, req)                                              \
  F(releaseName, std::string, opt)                                      \
  F(error, Fault, opt)                                                  \
  F(controllers, Array<KoraHclControllerInfo>, opt)                     \
  F(pnics, Array<KoraHclNicInfo>, opt, KORA_VER7)                       \
  F(host, MoRef<"tal.HostSystem">, opt, KORA_VER_SINGLE_TIER)           \
  F(computeResource, KoraHclComputeResource, opt, KORA_VER_SINGLE_TIER) \
  F(koraHostCompatibility, Array<KoraConfigType>, opt, KORA_VER_SINGLE_TIER)
/// The compatibility information of one host.
KORA_RECORD(KoraHostHclInfo, DynamicData, "tal.host.KoraHostHclInfo", VERSION_9,
            KORA_HOST_HCL_INFO_FIELDS);

#define KORA_ZIB_TYPE_VALUES(V, E) \
  V(E, tool) V(E, driver) V(E, KoraZibType_Unknown, KORA_VER_FORWARD_COMPAT)
/// The kind of an installation bundle.
KORA_ENUM(KoraZibType, "tal.kora.KoraZibType", KORA_VER_NEB_FW, "KoraZibType_Unknown",
          KORA_ZIB_TYPE_VALUES)

#define KORA_ZIB_SPEC_FIELDS(F)         \
  F(host, MoRef<"tal.HostSystem">, req) \
  F(metaUrl, std::string, opt)          \
  F(metaSha1Sum, std::string, opt)      \
  F(zibUrl, std::string, req)           \
  F(zibSha1Sum, std::string, req)
/// One installation bundle to be installed or scanned.
KORA_RECORD(KoraZibSpec, DynamicData, "tal.kora.KoraZibSpec", KORA_VER3, KORA_ZIB_SPEC_FIELDS);

#define KORA_HCL_FIRMWARE_FILE_FIELDS(F) \
  F(fileType, std::string, req)          \
  F(filenameOrUrl, std::string, req)     \
  F(sha1sum, std::string, req)
/// One firmware file used to flash a SCSI controller.
KORA_RECORD(KoraHclFirmwareFile, DynamicData, "tal.host.KoraHclFirmwareFile", KORA_VER3,
            KORA_HCL_FIRMWARE_FILE_FIELDS);

/// Stands in for the binding's firmware component record where the binding does not declare
/// it; its fields are the binding's, so it declares none.
#define KORA_HOST_FW_COMPONENT_FIELDS(F)
KORA_RECORD(KoraHostFwComponent, DynamicData, "tal.host.KoraHostFwComponent", KORA_VER_NEB_FW,
            KORA_HOST_FW_COMPONENT_FIELDS);

#define KORA_HCL_FIRMWARE_UPDATE_SPEC_FIELDS(F) \
  F(host, MoRef<"tal.HostSystem">, req)         \
  F(hbaDevice, std::string, req)                \
  F(fwFiles, Array<KoraHclFirmwareFile>, req)   \
  F(allowDowngrade, bool, opt)                  \
  F(firmwareComponent, Array<KoraHostFwComponent>, opt, KORA_VER_NEB_FW)
/// What to flash onto one SCSI controller.
KORA_RECORD(KoraHclFirmwareUpdateSpec, DynamicData, "tal.host.KoraHclFirmwareUpdateSpec", KORA_VER3,
            KORA_HCL_FIRMWARE_UPDATE_SPEC_FIELDS);

#define KORA_UPDATE_ITEM_TYPE_VALUES(V, E) \
  V(E, zib)                                \
  V(E, offlinebundle)                      \
  V(E, hnhbaFirmware)                      \
  V(E, fullStackFirmware)                  \
  V(E, KoraUpdateItemType_Unknown, KORA_VER_FORWARD_COMPAT)
/// The kind of an update item.
KORA_ENUM(KoraUpdateItemType, "tal.kora.KoraUpdateItemType", KORA_VER3,
          "KoraUpdateItemType_Unknown", KORA_UPDATE_ITEM_TYPE_VALUES)

#define KORA_UPDATE_ITEM_IMPACT_TYPE_VALUES(V, E) \
  V(E, reboot) V(E, KoraUpdateItemImpactType_Unknown, KORA_VER_FORWARD_COMPAT)
/// What applying an update item does to the host.
KORA_ENUM(KoraUpdateItemImpactType, "tal.kora.KoraUpdateItemImpactType", KORA_VER_NEB_FW,
          "KoraUpdateItemImpactType_Unknown", KORA_UPDATE_ITEM_IMPACT_TYPE_VALUES)

#define KORA_UPDATE_ITEM_FIELDS(F)                          \
  F(host, MoRef<"tal.HostSystem">, req)                     \
  F(type, KoraUpdateItemType, req)                          \
  F(name, std::string, req)                                 \
  F(version, std::string, req)                              \
  F(existingVersion, std::string, opt)                      \
  F(present, bool, req)                                     \
  F(zibSpec, Array<KoraZibSpec>, opt)                       \
  F(zibType, KoraZibType, opt, KORA_VER_NEB_FW)             \
  F(firmwareSpec, KoraHclFirmwareUpdateSpec, opt)           \
  F(downloadInfo, Array<KoraDownloadItem>, opt)             \
  F(eula, std::string, opt)                                 \
  F(adapter, std::string, opt)                              \
  F(key, std::string, opt, KORA_VER7)                       \
  F(impact, KoraUpdateItemImpactType, opt, KORA_VER_NEB_FW) \
  F(firmwareUnknown, bool, opt, KORA_VER_NEB_FW)
/// One firmware or installation bundle to be installed or updated on one host.
KORA_RECORD(KoraUpdateItem, DynamicData, "tal.kora.KoraUpdateItem", KORA_VER3,
            KORA_UPDATE_ITEM_FIELDS);

#define KORA_CLUSTER_HCL_INFO_FIELDS(F)                 \
  F(hclDbLastUpdate, DateTime, opt)                     \
  F(hclDbAgeHealth, std::string, opt)                   \
  F(hostResults, Array<KoraHostHclInfo>, opt)           \
  F(updateItems, Array<KoraUpdateItem>, opt, KORA_VER3) \
  F(hclDbAbsent, bool, opt, KORA_VER_SINGLE_TIER)
/// The compatibility result of a cluster.
KORA_RECORD(KoraClusterHclInfo, DynamicData, "tal.cluster.KoraClusterHclInfo", VERSION_9,
            KORA_CLUSTER_HCL_INFO_FIELDS);

#define KORA_COMPLIANT_DRIVER_FIELDS(F) \
  F(driverName, std::string, req)       \
  F(driverVersion, std::string, req)    \
  F(supportedFeatures, Array<std::string>, opt, KORA_VER_RDMA_NIC_CONSTRAINT)
/// One driver certified for the storage product.
KORA_RECORD(KoraCompliantDriver, DynamicData, "tal.kora.KoraCompliantDriver",
            KORA_VER_ORBI_INTEGRATION, KORA_COMPLIANT_DRIVER_FIELDS);

#define KORA_COMPLIANT_FIRMWARE_FIELDS(F) \
  F(firmwareVersion, std::string, req)    \
  F(compliantDrivers, Array<KoraCompliantDriver>, req)
/// For one firmware version, the drivers compliant with it.
KORA_RECORD(KoraCompliantFirmware, DynamicData, "tal.kora.KoraCompliantFirmware",
            KORA_VER_ORBI_INTEGRATION, KORA_COMPLIANT_FIRMWARE_FIELDS);

#define KORA_HOST_DEVICE_INFO_FIELDS(F) \
  F(hostname, std::string, req)         \
  F(devices, Array<KoraBasicDeviceInfo>, opt)
/// The devices the storage product uses on one host.
KORA_RECORD(KoraHostDeviceInfo, DynamicData, "tal.kora.KoraHostDeviceInfo",
            KORA_VER_ORBI_INTEGRATION, KORA_HOST_DEVICE_INFO_FIELDS);

#define KORA_DISK_MODEL_INFO_FIELDS(F) \
  F(productId, std::string, req)       \
  F(vendor, std::string, req)          \
  F(partNumber, std::string, opt, KORA_VER_ENHANCED_DISK_HCL_QUERY)
/// One disk drive model, as a query for its constraints; a part number, when given, is the key.
KORA_RECORD(KoraDiskModelInfo, DynamicData, "tal.kora.KoraDiskModelInfo",
            KORA_VER_ORBI_INTEGRATION_DISK_HCL, KORA_DISK_MODEL_INFO_FIELDS);

#define KORA_HCL_MIN_FW_CONSTRAINT_FIELDS(F) \
  F(hwgId, std::int32_t, req)                \
  F(hwgLink, std::string, req)               \
  F(model, std::string, req)                 \
  F(partner, std::string, req)               \
  F(partNumber, std::string, opt)            \
  F(release, std::string, req)               \
  F(firmware, std::string, req)
/// One minimum-firmware constraint for a SAS or SATA drive.
KORA_RECORD(KoraHclMinFwConstraint, DynamicData, "tal.kora.KoraHclMinFwConstraint",
            KORA_VER_ORBI_INTEGRATION_DISK_HCL, KORA_HCL_MIN_FW_CONSTRAINT_FIELDS);

#define KORA_HCL_DEVICE_CONSTRAINT_FIELDS(F)                      \
  F(pciId, std::string, req)                                      \
  F(hwgLink, std::string, opt)                                    \
  F(similarHwgLinks, Array<std::string>, opt)                     \
  F(compliantFirmwares, Array<KoraCompliantFirmware>, opt)        \
  F(hwgId, std::int32_t, opt, KORA_VER_VMD_VOLUME_CONSTRAINT)     \
  F(model, std::string, opt, KORA_VER_VMD_VOLUME_CONSTRAINT)      \
  F(partner, std::string, opt, KORA_VER_VMD_VOLUME_CONSTRAINT)    \
  F(partNumber, std::string, opt, KORA_VER_VMD_VOLUME_CONSTRAINT) \
  F(release, std::string, opt, KORA_VER_VMD_VOLUME_CONSTRAINT)
/// The compatibility constraint for one PCI device in a cluster or host.
KORA_RECORD(KoraHclDeviceConstraint, DynamicData, "tal.kora.KoraHclDeviceConstraint",
            KORA_VER_ORBI_INTEGRATION, KORA_HCL_DEVICE_CONSTRAINT_FIELDS);

#define KORA_HCL_DISK_CONSTRAINT_FIELDS(F)                                                \
  F(productId, std::string, req)                                                          \
  F(vendor, std::string, req)                                                             \
  F(constraints, Array<KoraHclMinFwConstraint>, opt)                                      \
  F(pcieConstraints, Array<KoraHclDeviceConstraint>, opt, KORA_VER_VMD_VOLUME_CONSTRAINT) \
  F(partNumber, std::string, opt, KORA_VER_ENHANCED_DISK_HCL_QUERY)
/// All constraints for one disk drive.
KORA_RECORD(KoraHclDiskConstraint, DynamicData, "tal.kora.KoraHclDiskConstraint",
            KORA_VER_ORBI_INTEGRATION_DISK_HCL, KORA_HCL_DISK_CONSTRAINT_FIELDS);

#define KORA_HCL_RELEASE_CONSTRAINT_FIELDS(F)          \
  F(cluster, MoRef<"tal.ClusterComputeResource">, req) \
  F(release, std::string, req)                         \
  F(hostDevices, Array<KoraHostDeviceInfo>, opt)       \
  F(constraints, Array<KoraHclDeviceConstraint>, opt)
/// The device constraints of a cluster for one target release.
KORA_RECORD(KoraHclReleaseConstraint, DynamicData, "tal.kora.KoraHclReleaseConstraint",
            KORA_VER_ORBI_INTEGRATION, KORA_HCL_RELEASE_CONSTRAINT_FIELDS);

/// Makes the types above known to the binding by name, in declaration order (registering the
/// product's versions first). Later calls do nothing. Throws the registry's errors.
void RegisterKoraHclHostTypes();

}  // namespace kora
