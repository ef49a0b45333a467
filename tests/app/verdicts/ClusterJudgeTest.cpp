/*
 * Small host results are rolled up by JudgeCluster and JudgeClusters, and the tests check the
 * verdict, the reasons, the counts, the word at the target release and the drift between hosts.
 * The helpers at the top make one host of a given kind; named() then gives the hosts their names
 * and returns the name list and result map that the judge takes. Most tests pass kNoList, so the
 * HCL plays no part in them. The coverage test at the end needs a loaded list and therefore uses a
 * fixture.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/verdicts/ClusterJudge.h"
#include "fakes/ControllerRecords.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

using std::chrono::hours;

const HclTime kPublished{std::chrono::seconds(1767225600)};
// With the last member false the judge leaves releasesNotCovered unset; the coverage test passes
// true to have it filled.
const ClusterListState kNoList{kPublished, kPublished + hours(24), false};

HostResult lorOnly() { return test::checkedResult("Tovra 8.0", true, false); }
HostResult pexOnly() { return test::checkedResult("Tovra 8.0", false, true); }
HostResult both() { return test::checkedResult("Tovra 8.0", true, true); }
HostResult neither() { return test::checkedResult("Tovra 8.0", false, false, 1); }
// Carries a reason for not being visited and no verdicts, which sets it apart from a host that
// failed.
HostResult notChecked() {
  HostResult result;
  result.notVisited = "disconnected";
  return result;
}

// Takes the result by value, so the host's own verdicts stay as they were and just the part about
// the target is added.
HostResult withTarget(HostResult result, TargetVerdict verdict) {
  result.target.emplace();
  result.target->release = "Tovra 8.0 U2";
  result.target->verdict = verdict;
  return result;
}

// The results of `hosts` named h1, h2, ... in that order.
std::pair<std::vector<std::string>, HostResults> named(std::vector<HostResult> hosts) {
  std::vector<std::string> names;
  HostResults results;
  for (auto& host : hosts) {
    // The size is read before the push, so the first host becomes h1. Map key, hostname and list
    // entry have to agree, because the judge looks the results up by name.
    names.push_back("h" + std::to_string(names.size() + 1));
    host.hostname = names.back();
    results[names.back()] = std::move(host);
  }
  return {names, results};
}

// A cluster is qualified for a kind when all its hosts are, so a LOR-only host next to a PEX-only
// host gives neither. A host that was checked and fell short settles the verdict, since no later
// check of the others could mend it; without such a host, one failed or unchecked host keeps the
// verdict open.
TEST(ClusterJudge, RollupFromTheHosts) {
  struct Row {
    const char* catches;
    std::vector<HostResult> hosts;
    QualifyFor qualifyFor;
    HostOutcome outcome;
    std::string verdict;
    // Reasons are expected in this order: shortfalls by kind first, then hosts not checked. They
    // stay empty for a qualified cluster even when it lacks one kind, as in the row with one
    // LOR-only host under QualifyFor::any.
    std::vector<std::string> whyNot;
  } rows[] = {
      {"every host for both kinds",
       {both(), both()},
       QualifyFor::any,
       HostOutcome::qualified,
       "qualified for Kora LOR and Kora PEX",
       {}},
      {"every host for LOR, one also for PEX",
       {both(), lorOnly()},
       QualifyFor::any,
       HostOutcome::qualified,
       "qualified for Kora LOR, not for Kora PEX",
       {}},
      {"a LOR-only and a PEX-only host make a cluster of neither kind",
       {lorOnly(), pexOnly()},
       QualifyFor::any,
       HostOutcome::notQualified,
       "not qualified",
       {"1 of 2 hosts not qualified for Kora LOR", "1 of 2 hosts not qualified for Kora PEX"}},
      {"one host not checked leaves the verdict open",
       {both(), notChecked(), notChecked(), both()},
       QualifyFor::any,
       HostOutcome::notChecked,
       "2 of 4 hosts not checked",
       {"2 of 4 hosts not checked"}},
      {"one host failed leaves it open too",
       {lorOnly(), test::failedResult("refused")},
       QualifyFor::any,
       HostOutcome::failed,
       "1 of 2 hosts failed",
       {"1 of 2 hosts failed"}},
      {"a host checked and not qualified decides whatever the others",
       {neither(), notChecked()},
       QualifyFor::any,
       HostOutcome::notQualified,
       "not qualified",
       {"1 of 2 hosts not qualified for Kora LOR", "1 of 2 hosts not qualified for Kora PEX",
        "1 of 2 hosts not checked"}},
      {"--qualify-for pex: LOR alone does not count",
       {both(), lorOnly()},
       QualifyFor::pex,
       HostOutcome::notQualified,
       "not qualified",
       {"1 of 2 hosts not qualified for Kora PEX"}},
      {"--qualify-for lor: PEX alone does not count",
       {pexOnly()},
       QualifyFor::lor,
       HostOutcome::notQualified,
       "not qualified",
       {"1 of 1 host not qualified for Kora LOR"}},
      {"--qualify-for pex: every host for PEX",
       {pexOnly(), both()},
       QualifyFor::pex,
       HostOutcome::qualified,
       "qualified for Kora PEX, not for Kora LOR",
       {}},
      {"an empty cluster", {}, QualifyFor::any, HostOutcome::notChecked, "no hosts", {}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.catches);
    // named() gets a copy of the hosts, so row.hosts keeps its size for the sum below.
    auto [names, results] = named(row.hosts);
    const ClusterResult cluster =
        JudgeCluster({"", "DC1", "Prod-A"}, names, results, row.qualifyFor, kNoList);
    EXPECT_EQ(cluster.outcome, row.outcome);
    EXPECT_EQ(cluster.verdictText, row.verdict);
    EXPECT_EQ(cluster.whyNot, row.whyNot);
    // A host falls into exactly one of these three counts. With two checked and two unchecked
    // hosts the sum is 2 + 0 + 2 = 4, and for the empty cluster it is 0.
    EXPECT_EQ(cluster.counts.checked + cluster.counts.failed + cluster.counts.notChecked,
              static_cast<int>(row.hosts.size()));
  }
}

// Three hosts were checked; both() and lorOnly() count for LOR, both() alone for PEX, and
// neither() is the one not qualified. The last host failed and has no target result.
TEST(ClusterJudge, CountsAndTheWorstWordAtTheTarget) {
  auto [names, results] =
      named({withTarget(both(), TargetVerdict::ready), withTarget(lorOnly(), TargetVerdict::ready),
             withTarget(neither(), TargetVerdict::changesNeeded), test::failedResult("x")});
  ClusterResult cluster = JudgeCluster({}, names, results, QualifyFor::any, kNoList);
  EXPECT_EQ(std::tie(cluster.counts.checked, cluster.counts.lor, cluster.counts.pex,
                     cluster.counts.notQualified, cluster.counts.failed, cluster.counts.notChecked),
            std::make_tuple(3, 2, 1, 1, 1, 0));
  // The failed host could be worse than "changes needed": the word stays open.
  EXPECT_FALSE(cluster.target);
  EXPECT_EQ(cluster.targetNotChecked, 1);
  // The release is still known from the hosts that have a target, although the verdict there is
  // open.
  EXPECT_EQ(cluster.targetRelease, "Tovra 8.0 U2");

  // The rows run from best to worst: ready, then changes needed, then not certified. The worst
  // word among the hosts becomes the word of the cluster, wherever it stands in the list.
  struct Row {
    std::vector<TargetVerdict> verdicts;
    std::optional<TargetVerdict> cluster;
  } rows[] = {
      {{TargetVerdict::ready, TargetVerdict::ready}, TargetVerdict::ready},
      {{TargetVerdict::ready, TargetVerdict::changesNeeded}, TargetVerdict::changesNeeded},
      {{TargetVerdict::changesNeeded, TargetVerdict::notCertified, TargetVerdict::ready},
       TargetVerdict::notCertified},
  };
  for (const auto& row : rows) {
    std::vector<HostResult> hosts;
    for (TargetVerdict verdict : row.verdicts) hosts.push_back(withTarget(both(), verdict));
    auto [n, r] = named(hosts);
    EXPECT_EQ(JudgeCluster({}, n, r, QualifyFor::any, kNoList).target, row.cluster);
    // A host not checked cannot make "not certified" better; it keeps any other word open.
    hosts.push_back(notChecked());
    // The same hosts are judged again with one unchecked host added. Two ready hosts then give no
    // word, while a list containing "not certified" keeps it.
    auto [n2, r2] = named(hosts);
    EXPECT_EQ(JudgeCluster({}, n2, r2, QualifyFor::any, kNoList).target,
              row.cluster == TargetVerdict::notCertified ? row.cluster : std::nullopt);
  }
}

// The release is written both to the verdicts and to the record so that the two agree, whichever
// of them the judge reads.
HostResult withControllers(const std::string& release,
                           std::vector<KoraHclControllerInfo> controllers) {
  HostResult result = both();
  result.verdicts->release = release;
  result.record = test::recordOf(std::move(controllers));
  result.record->releaseName = release;
  return result;
}

// All controllers share their PCI ids, so they form one group whose variants are pairs of driver
// version and firmware. h1 has the same controller twice, h2 an older firmware, h3 another
// release, and h4 no controller at all.
TEST(ClusterJudge, DriftBetweenHosts) {
  auto [names, results] = named({
      withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "24.1"),
                                    test::collectedController("hnsas", "9.0", "24.1")}),
      withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "22.0")}),
      withControllers("Tovra 7.0 U3", {test::collectedController("hnsas", "9.0", "24.1")}),
      withControllers("Tovra 8.0", {}),
  });
  const ClusterResult cluster = JudgeCluster({}, names, results, QualifyFor::any, kNoList);
  ASSERT_TRUE(cluster.hasDrift());
  ASSERT_EQ(cluster.controllers.size(), 1u);
  const ControllerDrift& drift = cluster.controllers[0];
  EXPECT_EQ(drift.pciIds, "1000:0097:1000:3090");
  ASSERT_EQ(drift.variants.size(), 2u);
  // h1 is named once despite its two equal controllers, and h3 joins it because the release plays
  // no part in a controller variant.
  EXPECT_EQ(drift.variants[0].hosts, (std::vector<std::string>{"h1", "h3"}));
  EXPECT_EQ(drift.variants[0].firmware, "24.1");
  EXPECT_EQ(drift.variants[1].hosts, (std::vector<std::string>{"h2"}));
  // h4 appears in the release line though it has no controller to compare. The releases are told
  // first, then the controllers.
  EXPECT_EQ(DriftTexts(cluster),
            (std::vector<std::string>{
                "hosts on 2 releases: Tovra 8.0 (h1, h2, h4), Tovra 7.0 U3 (h3)",
                "hnhba0 (1000:0097:1000:3090): hnsas 9.0, firmware 24.1 on h1, h3; hnsas 9.0, "
                "firmware 22.0 on h2"}));
  EXPECT_EQ(cluster.record.hostResults.size(), 4u);

  // The same driver and firmware everywhere, on one release: nothing drifts.
  auto [same, sameResults] =
      named({withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "24.1")}),
             withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "24.1")})});
  EXPECT_FALSE(JudgeCluster({}, same, sameResults, QualifyFor::any, kNoList).hasDrift());

  // A controller that reports no firmware does not drift from its driver's known firmware; a
  // driver of its own still does.
  auto [unknown, unknownResults] =
      named({withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "24.1"),
                                           test::collectedController("hnsas", "9.0", "N/A")}),
             withControllers("Tovra 8.0", {test::collectedController("hnsas", "9.0", "24.1"),
                                           test::collectedController("hnsas", "9.1", "N/A")})});
  // In h2 the 9.0 controller without firmware merges into the 24.1 variant, but 9.1 has no known
  // firmware to merge with and becomes a variant of its own. That leaves two variants, not three
  // or four.
  const ClusterResult partly = JudgeCluster({}, unknown, unknownResults, QualifyFor::any, kNoList);
  ASSERT_EQ(partly.controllers.size(), 1u);
  ASSERT_EQ(partly.controllers[0].variants.size(), 2u);
  EXPECT_EQ(partly.controllers[0].variants[1].driverVersion, "9.1");
  EXPECT_EQ(partly.controllers[0].variants[1].hosts, (std::vector<std::string>{"h2"}));
}

// h1 and h3 share all three parts of the key. h2 has the same datacenter and cluster name under
// another central server, so it must form a cluster of its own.
TEST(ClusterJudge, GroupsPlacedHostsByCentralServerDatacenterAndName) {
  auto [names, results] = named({both(), both(), both(), both(), both()});
  results["h1"].placement = HostPlacement{"orvel-a", "DC1", "Prod", false};
  results["h2"].placement = HostPlacement{"orvel-b", "DC1", "Prod", true};
  results["h3"].placement = HostPlacement{"orvel-a", "DC1", "Prod", false};
  results["h4"].placement = HostPlacement{"", "", "", false};  // placed in no cluster
  names.push_back("h1");                                       // named twice, counted once
  const auto clusters = JudgeClusters(names, results, QualifyFor::any, kNoList);
  // h4 has a placement with empty names and h5 has none; neither may create a cluster.
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0].key, (ClusterKey{"orvel-a", "DC1", "Prod"}));
  EXPECT_EQ(clusters[0].hosts, (std::vector<std::string>{"h1", "h3"}));
  EXPECT_EQ(clusters[1].hosts, (std::vector<std::string>{"h2"}));
  // h2 is the host placed with its last flag set, and that flag is what this counts.
  EXPECT_EQ(clusters[1].maintenance, 1);
  EXPECT_EQ(ClusterTitle(clusters[1].key), "orvel-b: DC1 / Prod");
  EXPECT_FALSE(clusters[0].releasesNotCovered);
}

// The limits belong to the better rating: exactly 90 days is still green, and one hour more is
// yellow. One hour past 180 days is red.
TEST(ClusterJudge, ListAgeHealthAsTheServiceRatesIt) {
  EXPECT_EQ(ListAgeHealth(kPublished, kPublished + hours(24 * 90)), "green");
  EXPECT_EQ(ListAgeHealth(kPublished, kPublished + hours(24 * 90 + 1)), "yellow");
  EXPECT_EQ(ListAgeHealth(kPublished, kPublished + hours(24 * 180 + 1)), "red");
}

// The fixture is needed because the coverage check asks the list held by KoraHclUtil, which is
// shared state and not an argument.
class ClusterCoverageTest : public test::HclStoreFixture {};

TEST_F(ClusterCoverageTest, ReleasesTheListDoesNotCover) {
  KoraHclUtil::updateHclDb(boost::json::parse(test::feedList()));
  auto [names, results] = named({withControllers("Tovra 8.0", {}), withControllers("Tovra 9.0", {}),
                                 test::failedResult("x")});
  // 200 days lie past the 180-day limit, so the age health in the record has to be red.
  const ClusterListState list{kPublished, kPublished + hours(24 * 200), true};
  const ClusterResult cluster = JudgeCluster({}, names, results, QualifyFor::any, list);
  // The failed host has no release to look up, so it cannot appear here.
  EXPECT_EQ(cluster.releasesNotCovered, std::vector<std::string>{"Tovra 9.0"});
  EXPECT_EQ(cluster.record.hclDbAgeHealth, "red");
  EXPECT_EQ(cluster.record.hclDbLastUpdate, kPublished);
  // Three hosts went in, but the failed one has no record to pass on.
  ASSERT_EQ(cluster.record.hostResults.size(), 2u);
}

}  // namespace
}  // namespace kora
