#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/KoraClusterHealthTypes.h"
#include "hcl/KoraHclTestKeys.h"
#include "hcl/KoraHealthService.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// The installer's request: the disks it will use.
struct KoraInstallerSpec {
  std::vector<std::string> diskNames;
};

/// Host name to its checked controllers, in the order the hosts are shown.
using HostControllers = std::vector<std::pair<std::string, std::vector<KoraHclControllerInfo>>>;

/// The NVMe health tests of a cluster, built from controllers the controller check has filled.
class KoraNvmeHclChecks {
 public:
  static constexpr std::string_view kNvmeIdentifiable = "nvmeIdentifiable";
  static constexpr std::string_view kNvmeOnHcl = "nvmeOnHcl";
  static constexpr std::string_view kControllerOnHcl = "controllerOnHcl";

  /// The NVMe controllers that match several list entries with none chosen by the user; yellow
  /// with the "SelectNvme" action enabled when there is one, else green.
  static KoraClusterHealthTest GetNvmeIdentifiableTestResult(const HostControllers& controllers,
                                                             KoraHealthService& service,
                                                             const HostInfos& hostInfos);

  /// Every NVMe controller with its certification verdict (for the single-tier architecture when
  /// the cluster runs it); the health of the worst. The caller's records are not changed.
  static KoraClusterHealthTest GetNvmeOnHclTestResult(
      const HostControllers& controllers, KoraHealthService& service,
      const KoraHealthCluster& cluster, const HostInfos& hostInfos,
      std::string_view perspective = kPerspectiveDefaultView,
      const std::optional<KoraClusterConfig>& clusterConfig = std::nullopt,
      const std::optional<KoraInstallerSpec>& installerSpec = std::nullopt);

  /// False when the controller matches more than one list entry and the user chose none.
  static bool _isTheNvmeIdentifiable(const KoraHclControllerInfo& controller);
  /// "vvvv,dddd,ssss,ssss" in lower-case hexadecimal, absent ids as 0.
  static std::string _getHexPciIdStr(const KoraHclControllerInfo& controller);
  /// "<colour>#<label key>": info when not identifiable, green when on the list (and, with a
  /// configuration type, compatible with it), else yellow.
  static std::string _getNvmeHealthStatus(const KoraHclControllerInfo& controller,
                                          const std::optional<KoraConfigType>& configType);
};

}  // namespace kora
