/*
 * Defines the record types for host hardware compatibility and hands them, together with their
 * enums, to the binding once per process. The definitions reuse the field lists of the header, so
 * a field is added or changed there alone. Registration then follows a fixed order: versions, the
 * firmware component if it is absent, the remaining types from the simplest to those built out of
 * them, and a final RegisterQuillTypes call.
 */
#include "model/KoraHclHostTypes.h"

#include <mutex>

#include "model/QuillDecorators.h"

namespace kora {

// A new record needs its KORA_RECORD in the header, a line here and an entry in the registration
// list below.
KORA_RECORD_DEFINE(KoraDownloadItem, KORA_DOWNLOAD_ITEM_FIELDS);
KORA_RECORD_DEFINE(KoraHclDriverInfo, KORA_HCL_DRIVER_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHostCimProviderInfo, KORA_HOST_CIM_PROVIDER_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclDiskInfo, KORA_HCL_DISK_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraBasicDeviceInfo, KORA_BASIC_DEVICE_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclCommonDeviceInfo, KORA_HCL_COMMON_DEVICE_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHwgDeviceInfo, KORA_HWG_DEVICE_INFO_FIELDS);
// All four ids are required in this record, while the controller and common device records carry
// the same names as optional fields.
KORA_RECORD_DEFINE(DevicePciId, KORA_DEVICE_PCI_ID_FIELDS);
KORA_RECORD_DEFINE(KoraHostHwDeviceId, KORA_HOST_HW_DEVICE_ID_FIELDS);
KORA_RECORD_DEFINE(KoraHwToHwgInfoMapping, KORA_HW_TO_HWG_INFO_MAPPING_FIELDS);
// Not derived from the common device record: the shared PCI fields are expanded into its own list,
// so a change to KORA_PCI_DEVICE_FIELDS alters both records, and the NIC record through its base.
KORA_RECORD_DEFINE(KoraHclControllerInfo, KORA_HCL_CONTROLLER_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraNicRdmaInfo, KORA_NIC_RDMA_INFO_FIELDS);
// This list holds the NIC's own fields only; name, PCI ids and driver verdicts come from its base,
// KoraHclCommonDeviceInfo.
KORA_RECORD_DEFINE(KoraHclNicInfo, KORA_HCL_NIC_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclCpuInfo, KORA_HCL_CPU_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclMemInfo, KORA_HCL_MEM_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclComputeResource, KORA_HCL_COMPUTE_RESOURCE_FIELDS);
KORA_RECORD_DEFINE(KoraHostHclInfo, KORA_HOST_HCL_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraZibSpec, KORA_ZIB_SPEC_FIELDS);
KORA_RECORD_DEFINE(KoraHclFirmwareFile, KORA_HCL_FIRMWARE_FILE_FIELDS);
KORA_RECORD_DEFINE(KoraHostFwComponent, KORA_HOST_FW_COMPONENT_FIELDS);
KORA_RECORD_DEFINE(KoraHclFirmwareUpdateSpec, KORA_HCL_FIRMWARE_UPDATE_SPEC_FIELDS);
KORA_RECORD_DEFINE(KoraUpdateItem, KORA_UPDATE_ITEM_FIELDS);
KORA_RECORD_DEFINE(KoraClusterHclInfo, KORA_CLUSTER_HCL_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraCompliantDriver, KORA_COMPLIANT_DRIVER_FIELDS);
KORA_RECORD_DEFINE(KoraCompliantFirmware, KORA_COMPLIANT_FIRMWARE_FIELDS);
KORA_RECORD_DEFINE(KoraHostDeviceInfo, KORA_HOST_DEVICE_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraDiskModelInfo, KORA_DISK_MODEL_INFO_FIELDS);
KORA_RECORD_DEFINE(KoraHclMinFwConstraint, KORA_HCL_MIN_FW_CONSTRAINT_FIELDS);
KORA_RECORD_DEFINE(KoraHclDeviceConstraint, KORA_HCL_DEVICE_CONSTRAINT_FIELDS);
KORA_RECORD_DEFINE(KoraHclDiskConstraint, KORA_HCL_DISK_CONSTRAINT_FIELDS);
KORA_RECORD_DEFINE(KoraHclReleaseConstraint, KORA_HCL_RELEASE_CONSTRAINT_FIELDS);

void RegisterKoraHclHostTypes() {
  // Concurrent callers wait until the running registration ends. If it throws, the flag stays
  // unset and the next call starts again from the version load.
  static std::once_flag once;
  std::call_once(once, [] {
    // Types and single fields name versions such as KORA_VER_NEB_FW, so the versions are loaded
    // ahead of the first declaration.
    KoraVersions::Load();
    // The binding may already know the firmware component record; the stand-in is for when
    // it does not.
    if (!TypeExists(KoraHostFwComponent::staticType().name()))
      DeclareDescribedType(KoraHostFwComponent::staticType());
    // The order matters: a type stands after its base and after the types its fields use.
    // DevicePciId, for example, precedes KoraHostHwDeviceId, which precedes
    // KoraHwToHwgInfoMapping, and KoraHclCommonDeviceInfo precedes KoraHclNicInfo.
    // KoraHostFwComponent is left out because the check above has already dealt with it, in time
    // for KoraHclFirmwareUpdateSpec, which holds an array of it.
    for (const Type* type : {&KoraConfigType::staticType(),
                             &KoraDiskCompatibilityType::staticType(),
                             &KoraDownloadItem::staticType(),
                             &KoraHclDriverInfo::staticType(),
                             &KoraHostCimProviderInfo::staticType(),
                             &KoraHclDiskInfo::staticType(),
                             &KoraBasicDeviceInfo::staticType(),
                             &KoraHclCommonDeviceInfo::staticType(),
                             &KoraControllerType::staticType(),
                             &KoraHwgDeviceInfo::staticType(),
                             &DevicePciId::staticType(),
                             &KoraHostHwDeviceId::staticType(),
                             &KoraHwToHwgInfoMapping::staticType(),
                             &KoraHwgSubscribeState::staticType(),
                             &KoraHclControllerInfo::staticType(),
                             &RdmaProtocol::staticType(),
                             &KoraNicRdmaInfo::staticType(),
                             &KoraHclNicInfo::staticType(),
                             &KoraHclCpuInfo::staticType(),
                             &KoraHclMemInfo::staticType(),
                             &KoraHclComputeResource::staticType(),
                             &KoraHostHclInfo::staticType(),
                             &KoraZibType::staticType(),
                             &KoraZibSpec::staticType(),
                             &KoraHclFirmwareFile::staticType(),
                             &KoraHclFirmwareUpdateSpec::staticType(),
                             &KoraUpdateItemType::staticType(),
                             &KoraUpdateItemImpactType::staticType(),
                             &KoraUpdateItem::staticType(),
                             &KoraClusterHclInfo::staticType(),
                             &KoraCompliantDriver::staticType(),
                             &KoraCompliantFirmware::staticType(),
                             &KoraHostDeviceInfo::staticType(),
                             &KoraDiskModelInfo::staticType(),
                             &KoraHclMinFwConstraint::staticType(),
                             &KoraHclDeviceConstraint::staticType(),
                             &KoraHclDiskConstraint::staticType(),
                             &KoraHclReleaseConstraint::staticType()})
      DeclareDescribedType(*type);
    // Reached only when every declaration above succeeded, and still inside the once-only call, so
    // no caller returns normally before it has run.
    RegisterQuillTypes();
  });
}

}  // namespace kora
