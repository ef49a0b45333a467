/*
 * Checks two helpers of KoraHealthQueries: merging several healths into one, and deciding whether
 * a cluster counts as single-tier.
 */
#include <gtest/gtest.h>

#include "fakes/FakeHealthService.h"
#include "hcl/KoraHealthQueries.h"

namespace kora {
namespace {

TEST(KoraHealthQueries, AggregateHealthTakesTheMostSevere) {
  using H = std::vector<std::optional<std::string>>;
  struct Row {
    H healths;
    std::string expected;
  };
  // From most to least severe the order is red, yellow, info, unknown, green, skipped. Missing
  // values are passed over, nothing at all is green, and a value outside the order such as
  // "purple" counts as unknown.
  const Row rows[] = {
      {{}, "green"},
      {{std::nullopt}, "green"},
      {{"skipped"}, "skipped"},
      {{"green", "skipped"}, "green"},
      {{"green", "unknown", "skipped"}, "unknown"},
      {{"info", "unknown"}, "info"},
      {{"green", std::nullopt, "yellow", "info"}, "yellow"},
      {{"yellow", "red", "green"}, "red"},
      {{"purple", "green"}, "unknown"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(KoraHealthQueries::aggregateHealth(row.healths), row.expected) << row.expected;
}

TEST(KoraHealthQueries, SingleTierNeedsTheSwitchAndTheConfiguration) {
  test::FakeHealthCluster pex(true), notSaid(std::nullopt), broken(true, true);
  EXPECT_FALSE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(pex, std::nullopt));
  test::ScopedFeatures features({"KORA2_Configure"});
  EXPECT_TRUE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(pex, std::nullopt));
  EXPECT_FALSE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(pex, KoraClusterConfig{false}));
  // A given configuration settles the answer in either direction without asking the cluster, so
  // even the failing one works. Without it, silence or failure means not single-tier.
  EXPECT_TRUE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(broken, KoraClusterConfig{true}));
  EXPECT_FALSE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(notSaid, std::nullopt));
  EXPECT_FALSE(KoraHealthQueries::IsKoraMaxEnabledInOrvel(broken, std::nullopt));
}

}  // namespace
}  // namespace kora
