/*
 * Reduces a list of health colours to one verdict and answers two yes/no questions about the
 * setup, one from the configuration and one from an environment variable. The functions keep no
 * state between calls.
 */
#include "hcl/KoraHealthQueries.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "support/KoraConfigUtil.h"
#include "support/Log.h"

namespace kora {

std::string KoraHealthQueries::aggregateHealth(
    const std::vector<std::optional<std::string>>& healths) {
  static constexpr std::array<std::string_view, 6> kSeverity = {"red",     "yellow", "info",
                                                                "unknown", "green",  "skipped"};
  constexpr std::size_t kUnknown = 3;
  std::optional<std::size_t> worst;
  for (const auto& health : healths) {
    if (!health) continue;
    // A colour missing from the table keeps rank 3 and so outranks green: "green" and "blue" rank
    // 4 and 3, which gives "unknown".
    std::size_t rank = kUnknown;
    for (std::size_t i = 0; i < kSeverity.size(); ++i)
      if (kSeverity[i] == *health) rank = i;
    if (!worst || rank < *worst) worst = rank;
  }
  return worst ? std::string(kSeverity[*worst]) : "green";
}

bool KoraHealthQueries::IsKoraMaxEnabledInOrvel(const KoraHealthCluster& cluster,
                                                const std::optional<KoraClusterConfig>& config) {
  if (!isKora2ConfigFssEnabled()) return false;
  try {
    // A supplied configuration spares the cluster call, which throws when the configuration cannot
    // be read.
    const KoraClusterConfig read = config ? *config : cluster.GetClusterConfig();
    return read.koraPexEnabled.value_or(false);
  } catch (const std::exception&) {
    logWithTrace(logger(), spdlog::level::err, "Fail to get koraPexEnabled in cluster");
    return false;
  }
}

bool KoraHealthQueries::isHostMode() { return std::getenv("KORA_TOVRA_MODE") != nullptr; }

}  // namespace kora
