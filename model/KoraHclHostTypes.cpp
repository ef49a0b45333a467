#include "model/KoraHclHostTypes.h"

#include <mutex>

namespace kora {

void RegisterKoraHclHostTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    KoraVersions::Load();
    for (const Type* type :
         {&KoraConfigType::staticType(), &KoraDiskCompatibilityType::staticType(),
          &KoraDownloadItem::staticType(), &KoraHclDriverInfo::staticType(),
          &KoraHostCimProviderInfo::staticType(), &KoraHclDiskInfo::staticType(),
          &KoraHclCommonDeviceInfo::staticType(), &KoraControllerType::staticType(),
          &KoraHwgDeviceInfo::staticType(), &KoraHwgSubscribeState::staticType(),
          &KoraHclControllerInfo::staticType(), &RdmaProtocol::staticType(),
          &KoraNicRdmaInfo::staticType(), &KoraHclNicInfo::staticType(),
          &KoraHclCpuInfo::staticType(), &KoraHclMemInfo::staticType(),
          &KoraHclComputeResource::staticType(), &KoraHostHclInfo::staticType()})
      TypeRegistry::RegisterType(*type);
  });
}

}  // namespace kora
