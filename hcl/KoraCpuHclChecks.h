#pragma once

#include <optional>
#include <string_view>

#include "hcl/KoraClusterHealthTypes.h"
#include "hcl/KoraHclTestKeys.h"
#include "hcl/KoraHealthService.h"
#include "model/KoraHclHostTypes.h"

namespace kora {

/// The processor health test of a cluster, built from checked host records.
class KoraCpuHclChecks {
 public:
  static constexpr std::string_view kCpuCompatibility = "cpuCompatibility";

  /// Every processor of every host with its compatibility with the cluster's configuration type;
  /// the health of the worst. None when the processor check switch is off, for a perspective the
  /// test does not serve, or for the default view of a cluster that is not single-tier.
  static std::optional<KoraClusterHealthTest> GetCpuCompatibilityTestResult(
      const KoraHealthCluster& cluster, const std::optional<KoraClusterConfig>& clusterConfig,
      KoraHealthService& service, const KoraClusterHclInfo& clusterHcl, const HostInfos& hostInfos,
      std::string_view perspective = kPerspectiveDefaultView);
};

}  // namespace kora
