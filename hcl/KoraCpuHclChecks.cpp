/*
 * Builds the table and overall verdict of the processor compatibility test from the host records.
 * It first decides whether the perspective and the cluster qualify, then derives one configuration
 * type for the cluster and compares it with the modes listed for the processors. The verdicts go
 * both into the table's rows and into a separate list, which is aggregated into the health of the
 * test.
 */
#include "hcl/KoraCpuHclChecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binding/DataObject.h"
#include "hcl/KoraHclCompatibleMode.h"
#include "hcl/KoraHealthQueries.h"
#include "support/KoraConfigUtil.h"

namespace kora {

std::optional<KoraClusterHealthTest> KoraCpuHclChecks::GetCpuCompatibilityTestResult(
    const KoraHealthCluster& cluster, const std::optional<KoraClusterConfig>& clusterConfig,
    KoraHealthService& service, const KoraClusterHclInfo& clusterHcl, const HostInfos& hostInfos,
    std::string_view perspective) {
  static constexpr std::string_view kServed[] = {
      kPerspectiveDefaultView, kPerspectiveKoraPexPreChecks, kPerspectiveBeforeConfigureHost,
      kPerspectiveInstallerForKoraPex};
  // Returning nullopt leaves the test out, which is not the same as a test that passes.
  if (!isKoraCpuCheckEnabled() ||
      std::find(std::begin(kServed), std::end(kServed), perspective) == std::end(kServed))
    return std::nullopt;
  const bool singleTier = KoraHclTestKeys::isSingleTier(cluster, clusterConfig, perspective);
  if (perspective == kPerspectiveDefaultView && !singleTier) return std::nullopt;
  const KoraConfigType configType = singleTier ? KoraConfigType::koraPex : KoraConfigType::kora;

  KoraClusterHealthResultTable table =
      KoraHclTestKeys::table(service, kCpuCompatibility,
                             {{"columnHost", "dynamic"},
                              {"columnCpuIndex", "string"},
                              {"columnModel", "string"},
                              {"columnSeries", "string"},
                              {"columnCpuHealth", "health"},
                              {"columnKoraConfig", "string"},
                              {"columnKoraCompatibility", "string"}});
  std::vector<std::optional<std::string>> healths;
  for (const KoraHostHclInfo& host : clusterHcl.hostResults) {
    // A missing compute resource stops the whole test, whereas an empty processor list merely adds
    // no rows.
    if (!host.computeResource) {
      throw RecordError(fmt::format("The host result {} has no computeResource", host.hostname));
    }
    for (const KoraHclCpuInfo& cpu : host.computeResource->cpus) {
      const auto& compatible = cpu.koraHostCompatibility;
      // On a single-tier cluster a processor that lists only kora is yellow, since koraPex is
      // wanted; one that lists both is green.
      std::string health =
          std::find(compatible.begin(), compatible.end(), configType) != compatible.end()
              ? "green"
              : "yellow";
      // Must come before the row is built, because health is moved into it there.
      healths.emplace_back(health);
      KoraClusterHealthResultRow row;
      // The cells must follow the order of the column list above, as a row carries no column
      // names.
      row.values =
          std::vector<std::string>{service.dynamicHostRef(hostInfos, host.hostname),
                                   std::to_string(cpu.packageIndex),
                                   cpu.model,
                                   cpu.series && !cpu.series->empty() ? *cpu.series : "Unknown",
                                   std::move(health),
                                   KoraHclCompatibleMode::ConvertModeToHcl(configType),
                                   KoraHclTestKeys::modeStrings(compatible)};
      table.rows.push_back(std::move(row));
    }
  }
  return KoraHclTestKeys::test(service, kCpuCompatibility,
                               KoraHealthQueries::aggregateHealth(healths), std::move(table));
}

}  // namespace kora
