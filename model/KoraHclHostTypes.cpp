#include "model/KoraHclHostTypes.h"

#include <mutex>

namespace kora {

void RegisterKoraHclHostTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    KoraVersions::Load();
    // The binding may already know the firmware component record; the stand-in is for when
    // it does not.
    if (!TypeRegistry::TypeDefExists(KoraHostFwComponent::staticType().name()))
      TypeRegistry::RegisterType(KoraHostFwComponent::staticType());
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
      TypeRegistry::RegisterType(*type);
  });
}

}  // namespace kora
