/*
 * Builds the message keys, result tables and test records of the compatibility health tests. Keys
 * are composed from the group and test id, and table() and test() pass them to the health service
 * for the texts. A caller fills the table from table() and hands it to test().
 */
#include "hcl/KoraHclTestKeys.h"

#include <fmt/format.h>

#include "hcl/KoraHclCompatibleMode.h"
#include "hcl/KoraHealthQueries.h"
#include "support/KoraMsgUtil.h"

namespace kora {

std::string KoraHclTestKeys::keyBase(std::string_view testId) {
  return fmt::format("{}.{}", hclGroupKey, testId);
}

// For test "nic" and column "name" the key is the group followed by ".nic.testResult.name".
std::string KoraHclTestKeys::columnKey(std::string_view testId, std::string_view column) {
  return fmt::format("{}.testResult.{}", keyBase(testId), column);
}

std::string KoraHclTestKeys::tableLabelKey(std::string_view testId) {
  return fmt::format("{}.{}.testResult.label", hclGroupKey, testId);
}

std::string KoraHclTestKeys::testNameKey(std::string_view testId) {
  return fmt::format("{}.{}.testName", hclGroupKey, testId);
}

KoraClusterHealthResultTable KoraHclTestKeys::table(
    KoraHealthService& service, std::string_view testId,
    const std::vector<std::pair<std::string, std::string>>& columns) {
  std::vector<std::pair<std::string, std::string>> keyed;
  // Column names become full message keys here, while types and order stay as given.
  for (const auto& [name, type] : columns) keyed.emplace_back(columnKey(testId, name), type);
  KoraClusterHealthResultTable table;
  table.label = service.get_text(tableLabelKey(testId));
  table.columns = service.CreateHealthColumns(keyed);
  return table;
}

bool KoraHclTestKeys::isSingleTier(const KoraHealthCluster& cluster,
                                   const std::optional<KoraClusterConfig>& clusterConfig,
                                   std::string_view perspective) {
  // These two perspectives decide the answer by themselves, before host mode or the cluster is
  // looked at.
  if (perspective == kPerspectiveKoraPexPreChecks || perspective == kPerspectiveInstallerForKoraPex)
    return true;
  return !KoraHealthQueries::isHostMode() &&
         KoraHealthQueries::IsKoraMaxEnabledInOrvel(cluster, clusterConfig);
}

// Both known types give "Kora, Kora PEX"; a type without a mode string shows as "Unknown", and no
// types give an empty text.
std::string KoraHclTestKeys::modeStrings(const Array<KoraConfigType>& types) {
  std::string out;
  for (const KoraConfigType& type : types) {
    if (!out.empty()) out += ", ";
    out += KoraHclCompatibleMode::ConvertModeToHcl(type);
  }
  return out;
}

// The table is moved in as the only detail, so its rows must be filled before this call.
KoraClusterHealthTest KoraHclTestKeys::test(KoraHealthService& service, std::string_view testId,
                                            std::string health,
                                            KoraClusterHealthResultTable table) {
  KoraClusterHealthTest test;
  test.testId = KoraMsgUtil::getHealthTestId(testId);
  test.testName = service.get_text(testNameKey(testId));
  test.testDescription = service.getHealthDesc(std::string(testId));
  test.testShortDescription = service.getHealthShortDesc(std::string(testId));
  test.testHealth = std::move(health);
  test.testDetails.push_back(std::move(table));
  return test;
}

}  // namespace kora
