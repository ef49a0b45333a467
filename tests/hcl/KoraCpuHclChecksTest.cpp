/*
 * Checks the processor compatibility result that KoraCpuHclChecks builds from host results. Each
 * case goes through the fixture's run(), which passes no cluster configuration, so the
 * architecture can come only from the fake cluster or the perspective. ScopedFeatures sets the
 * feature switches before the call, because they decide whether there is a result at all. The
 * cases cover the full table for a single-tier cluster, the conditions under which the test
 * applies with the type it checks against, and a host result that lacks its compute resource.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding/DataObject.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/FakeHealthService.h"
#include "hcl/KoraCpuHclChecks.h"

namespace kora {
namespace {

using Rows = std::vector<std::vector<std::string>>;

KoraHclCpuInfo cpu(std::int32_t index, std::string model, std::optional<std::string> series,
                   std::vector<KoraConfigType> compatible) {
  KoraHclCpuInfo out;
  out.packageIndex = index;
  out.model = std::move(model);
  out.series = std::move(series);
  out.koraHostCompatibility = std::move(compatible);
  return out;
}

KoraHostHclInfo host(std::string name, std::vector<KoraHclCpuInfo> cpus) {
  KoraHostHclInfo out;
  out.hostname = std::move(name);
  // The optional has to be engaged before its cpus can be set. A KoraHostHclInfo built without
  // this step has no computeResource, which is the state the last test needs.
  out.computeResource.emplace().cpus = std::move(cpus);
  return out;
}

// A supported processor (both architectures), one for the disk-group architecture only and one
// the list does not know.
KoraClusterHclInfo smallCluster() {
  KoraClusterHclInfo out;
  // The third processor has an empty series and an empty compatibility list. The table shows them
  // as "Unknown" and as an empty cell, and its health is yellow.
  out.hostResults = std::vector<KoraHostHclInfo>{
      host("h1", {cpu(0, "Tovra Gold 6348", "Tovra Gold",
                      {KoraConfigType::kora, KoraConfigType::koraPex}),
                  cpu(1, "Tovra Bronze 3206R", "Tovra Bronze", {KoraConfigType::kora})}),
      host("h2", {cpu(0, "Tovra Nova 100", "", {})})};
  return out;
}

class KoraCpuHclChecksTest : public ::testing::Test {
 protected:
  // Results default to the small cluster. The std::nullopt handed on is the cluster configuration,
  // so nothing overrides what the fake cluster says about itself.
  std::optional<KoraClusterHealthTest> run(std::string_view perspective,
                                           const KoraHealthCluster& cluster,
                                           const KoraClusterHclInfo& results = smallCluster()) {
    return KoraCpuHclChecks::GetCpuCompatibilityTestResult(cluster, std::nullopt, service, results,
                                                           hostInfos, perspective);
  }
  test::FakeHealthService service;
  test::FakeHealthCluster diskGroupCluster{false};
  test::FakeHealthCluster singleTierCluster{true};
  HostInfos hostInfos;
};

TEST_F(KoraCpuHclChecksTest, TableForTheSingleTierArchitecture) {
  // Both switches are needed here: the first enables the processor test, the second lets a
  // single-tier cluster be recognised in the default view.
  test::ScopedFeatures features({"KORA_HEALTH_CPU_CHECK", "KORA2_Configure"});
  const auto test = run("defaultView", singleTierCluster);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->testId, "com.harnel.kora.health.test.cpucompatibility");
  EXPECT_EQ(test->testName, "text:com.harnel.kora.health.test.hcl.cpuCompatibility.testName");
  EXPECT_EQ(test->testDescription, "desc:cpuCompatibility");
  EXPECT_EQ(test->testShortDescription, "short:cpuCompatibility");
  // One processor that does not fit is enough to lower the whole test. Of the three rows only the
  // first is green, so the result is yellow.
  EXPECT_EQ(test->testHealth, "yellow");
  EXPECT_TRUE(test->testActions.empty());
  const auto& table = test->testDetails.items().at(0);
  EXPECT_EQ(table.label, "text:com.harnel.kora.health.test.hcl.cpuCompatibility.testResult.label");
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& column : table.columns) columns.emplace_back(column.label, column.type);
  const std::string base = "com.harnel.kora.health.test.hcl.cpuCompatibility.testResult.";
  EXPECT_EQ(columns, (std::vector<std::pair<std::string, std::string>>{
                         {base + "columnHost", "dynamic"},
                         {base + "columnCpuIndex", "string"},
                         {base + "columnModel", "string"},
                         {base + "columnSeries", "string"},
                         {base + "columnCpuHealth", "health"},
                         {base + "columnKoraConfig", "string"},
                         {base + "columnKoraCompatibility", "string"}}));
  // Health follows from whether the checked type is in the compatibility list. With Kora PEX
  // checked, "Kora, Kora PEX" gives green, while "Kora" alone and the empty list both give yellow.
  Rows rows;
  for (const auto& row : table.rows) rows.push_back(row.values.items());
  EXPECT_EQ(
      rows,
      (Rows{
          {"host:h1", "0", "Tovra Gold 6348", "Tovra Gold", "green", "Kora PEX", "Kora, Kora PEX"},
          {"host:h1", "1", "Tovra Bronze 3206R", "Tovra Bronze", "yellow", "Kora PEX", "Kora"},
          {"host:h2", "0", "Tovra Nova 100", "Unknown", "yellow", "Kora PEX", ""}}));
}

TEST_F(KoraCpuHclChecksTest, WhenTheTestAppliesAndWhichTypeItChecks) {
  struct Row {
    const char* what;
    std::set<std::string, std::less<>> features;
    std::string perspective;
    bool singleTier;
    std::optional<std::string> type;  // none: no test
  };
  // In the default view the test needs a cluster recognised as single-tier, which takes both
  // switches. The other served perspectives fix the type themselves: the last two rows use a
  // disk-group cluster and still check Kora PEX.
  const Row rows[] = {
      {"the processor switch off", {"KORA2_Configure"}, "defaultView", true, std::nullopt},
      {"the default view of a disk-group cluster",
       {"KORA_HEALTH_CPU_CHECK"},
       "defaultView",
       false,
       std::nullopt},
      {"single-tier needs its configuration switch",
       {"KORA_HEALTH_CPU_CHECK"},
       "defaultView",
       true,
       std::nullopt},
      {"a perspective the test does not serve",
       {"KORA_HEALTH_CPU_CHECK"},
       "deployAssist",
       false,
       std::nullopt},
      {"before configuring a disk-group cluster",
       {"KORA_HEALTH_CPU_CHECK"},
       "beforeConfigureHost",
       false,
       "Kora"},
      {"the single-tier pre-checks",
       {"KORA_HEALTH_CPU_CHECK"},
       "KoraPexPreChecks",
       false,
       "Kora PEX"},
      {"the single-tier installer",
       {"KORA_HEALTH_CPU_CHECK"},
       "orvelsaInstallerForKoraPex",
       false,
       "Kora PEX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScopedFeatures features(row.features);
    const auto test = run(row.perspective, row.singleTier ? singleTierCluster : diskGroupCluster);
    ASSERT_EQ(test.has_value(), row.type.has_value());
    // Rows without an expected type end here, as there is no table to look into.
    if (!test) continue;
    // Row 1 is the second processor of h1, which lists only the disk-group type. Its health
    // therefore flips with the type checked: green for Kora, yellow for Kora PEX. Cell 5 holds the
    // checked type and cell 4 the health.
    const auto& cells = test->testDetails.items().at(0).rows.items().at(1).values;
    EXPECT_EQ(cells[5], *row.type);
    // The disk-group processor is compatible with the disk-group type only.
    EXPECT_EQ(cells[4], *row.type == "Kora" ? "green" : "yellow");
  }
}

TEST_F(KoraCpuHclChecksTest, HostResultWithoutComputeResourceFailsTheCall) {
  KoraClusterHclInfo results = smallCluster();
  KoraHostHclInfo noCompute;
  noCompute.hostname = "h3";
  auto& hosts = results.hostResults.items();
  // The incomplete host goes between h1 and h2, so one complete host comes before it and the error
  // has to name h3 rather than the first host.
  hosts.insert(hosts.begin() + 1, noCompute);
  // KORA2_Configure is left out on purpose: the pre-check perspective applies without it, and the
  // default view of this cluster does not apply.
  test::ScopedFeatures features({"KORA_HEALTH_CPU_CHECK"});
  test::expectThrowMessage<RecordError>([&] { run("KoraPexPreChecks", diskGroupCluster, results); },
                                        "The host result h3 has no computeResource");
  // Where the test does not apply, no host result is read.
  EXPECT_FALSE(run("defaultView", diskGroupCluster, results));
}

}  // namespace
}  // namespace kora
