#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hcl/KoraHealthService.h"

namespace kora {

/// The health service's queries that the result tables rely on.
class KoraHealthQueries {
 public:
  /// The most severe colour present, in the order red, yellow, info, unknown, green, skipped;
  /// absent values are ignored; "green" when there is none. A colour outside that order counts
  /// as "unknown".
  static std::string aggregateHealth(const std::vector<std::optional<std::string>>& healths);

  /// Whether the cluster runs the single-tier architecture: false when the single-tier
  /// configuration switch is off, when the configuration (given, else read from the cluster)
  /// does not say, or when it cannot be read (logged).
  static bool IsKoraMaxEnabledInOrvel(const KoraHealthCluster& cluster,
                                      const std::optional<KoraClusterConfig>& config);

  /// Whether the components run on a hypervisor host (KORA_TOVRA_MODE is set).
  static bool isHostMode();
};

}  // namespace kora
