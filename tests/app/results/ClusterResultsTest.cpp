/*
 * Follows the placement of hosts in clusters through a run's outputs: JSON and its reading back,
 * CSV, the comparison with an earlier run, a merge, metrics, JUnit and the overview page.
 * checkedHost judges a record into a result, and Fleet gathers four such or failed hosts and
 * judges their clusters, so the tests start from the same results. Fleet judges its clusters once,
 * in the constructor; a test that changes names or placements afterwards and then needs the
 * clusters has to call JudgeClusters again. The tests that go through JSON call
 * RegisterKoraHclHostTypes first.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "app/report/ReportOverview.h"
#include "app/results/MergedResults.h"
#include "app/results/ResultsCodec.h"
#include "app/results/ResultsComparison.h"
#include "app/results/ResultsCsv.h"
#include "app/results/ResultsJunit.h"
#include "app/results/ResultsPrometheus.h"
#include "app/verdicts/ClusterJudge.h"
#include "fakes/CsvRows.h"
#include "fakes/HostRecords.h"
#include "fakes/HostResults.h"
#include "fakes/OutputConsumers.h"
#include "fakes/ResultsSchema.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using namespace test::hostrecords;

// A checked host with its record: two certified controllers on `firmware`.
HostResult checkedHost(const std::string& name, const std::string& release,
                       const std::string& firmware, std::optional<HostPlacement> placement) {
  auto a = qualified("RAID A");
  auto b = qualified("RAID B");
  b.deviceName = "hnhba2";
  // Both controllers get the same firmware, so two hosts made with different values differ in each
  // of their controllers.
  a.fwVersion = firmware;
  b.fwVersion = firmware;
  KoraHostHclInfo record = host(release, {a, b});
  record.hostname = name;
  HostResult result = JudgeHost(name, std::move(record), {"Harnel", "H1"}, std::nullopt, {});
  // JudgeHost is not given the placement; it is attached afterwards, so it has no say in the
  // host's own verdicts.
  result.placement = std::move(placement);
  return result;
}

// Four hosts: two in DC1 / Prod-A (one on other firmware), one in maintenance in Prod-B whose
// visit failed, and one placed nowhere.
struct Fleet {
  // The tests count on this order: b1 is hosts[2] in the JSON and #tab2 in the overview, and loose
  // is hosts[3].
  std::vector<std::string> names{"a1", "a2", "b1", "loose"};
  HostResults results;
  RunSummary run = test::sampleRun();

  // `orvel` names the central server in each placement. Left empty, it also leaves out the CSV's
  // last two columns.
  explicit Fleet(const std::string& orvel = "") {
    results["a1"] =
        checkedHost("a1", "Tovra 7.0 U3", "25.5", HostPlacement{orvel, "DC1", "Prod-A"});
    results["a2"] =
        checkedHost("a2", "Tovra 7.0 U3", "24.0", HostPlacement{orvel, "DC1", "Prod-A"});
    results["b1"] = FailedHost("b1", "Cannot complete login");
    // A failed host still has its place, so it counts in its cluster; the last value puts it in
    // maintenance.
    results["b1"].placement = HostPlacement{orvel, "DC1", "Prod-B", true};
    results["loose"] = checkedHost("loose", "Tovra 7.0 U3", "25.5", std::nullopt);
    // This comes last because it reads the placements set above. The run must have a time, as it
    // is dereferenced without a check.
    run.clusters =
        JudgeClusters(names, results, QualifyFor::any, {run.hclPublished, *run.runTime, false});
  }
};

TEST(ClusterResults, JsonCarriesPlacementsAndClustersAndReadsBack) {
  RegisterKoraHclHostTypes();
  Fleet fleet("orvel01");
  const boost::json::object written = ResultsToJson(fleet.names, fleet.results, fleet.run);
  const auto& hosts = written.at("hosts").as_array();
  EXPECT_EQ(hosts[0].at("cluster"), "Prod-A");
  EXPECT_EQ(hosts[0].at("orvel"), "orvel01");
  // The member is written only for a host in maintenance, so a1 has none rather than a false one.
  EXPECT_FALSE(hosts[0].as_object().contains("maintenanceMode"));
  EXPECT_EQ(hosts[2].at("maintenanceMode"), true);
  EXPECT_FALSE(hosts[3].as_object().contains("cluster"));
  const auto& clusters = written.at("clusters").as_array();
  // The four hosts make two clusters, because loose is placed nowhere and belongs to none.
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0].at("hosts"), boost::json::parse(R"(["a1", "a2"])"));
  // Drift does not lower the outcome: Prod-A is qualified although its hosts run different
  // firmware.
  EXPECT_EQ(clusters[0].at("outcome"), "qualified");
  // Both controllers of a2 differ from a1's, yet they make one entry. Its variants are 25.5 on a1
  // and then 24.0 on a2, so variant 1 names a2.
  ASSERT_EQ(clusters[0].at("drift").at("controllers").as_array().size(), 1u);
  EXPECT_EQ(clusters[0].at("drift").at("controllers").at(0).at("variants").at(1).at("hosts"),
            boost::json::parse(R"(["a2"])"));
  EXPECT_EQ(clusters[1].at("outcome"), "failed");
  EXPECT_EQ(clusters[1].at("hclDbAgeHealth"), "green");

  test::TempDir dir;
  const std::string path = (dir / "results.json").string();
  WriteResultsJson(path, written);
  EXPECT_EQ(test::resultsSchemaViolations(path), "");

  const StoredResults read = ReadResults(boost::json::serialize(written), false);
  HostResults again;
  // The results are keyed by host name, and emplace would keep the first of two equal names; the
  // fleet's names are distinct.
  for (const HostResult& host : read.hosts) again.emplace(host.hostname, host);
  EXPECT_EQ(again.at("b1").placement, fleet.results.at("b1").placement);
  EXPECT_FALSE(again.at("loose").placement);
  ASSERT_EQ(read.run.clusters.size(), 2u);
  EXPECT_EQ(read.run.clusters[0].controllers, fleet.run.clusters[0].controllers);
  // What the file says of each cluster is what the hosts read back make of it again.
  RunSummary rejudged = read.run;
  rejudged.clusters = JudgeClusters(fleet.names, again, QualifyFor::any,
                                    {read.run.hclPublished, *read.run.runTime, false});
  // Comparing the serialized texts covers each member and also their order, as a Boost.JSON object
  // keeps its members in the order of insertion.
  EXPECT_EQ(boost::json::serialize(ResultsToJson(fleet.names, again, rejudged)),
            boost::json::serialize(written));
  // Here the clusters are those read from the file, not judged again, so a member lost in reading
  // them would show.
  EXPECT_EQ(boost::json::serialize(ResultsToJson(fleet.names, again, read.run)),
            boost::json::serialize(written));

  // Results of hosts placed nowhere have neither.
  HostResults loose{{"loose", fleet.results.at("loose")}};
  loose.at("loose").placement.reset();
  // A fresh run is used because fleet.run still carries the two clusters judged from the whole
  // fleet.
  const boost::json::object plain = ResultsToJson({"loose"}, loose, test::sampleRun());
  EXPECT_FALSE(plain.contains("clusters"));
}

TEST(ClusterResults, BadClusterMembersAreRefused) {
  RegisterKoraHclHostTypes();
  Fleet fleet;
  const boost::json::object written = ResultsToJson(fleet.names, fleet.results, fleet.run);
  // Each row damages a valid document in one place with `change` and gives in `message` the text
  // that must name that place; `catches` only labels a failure.
  struct Row {
    const char* catches;
    std::function<void(boost::json::object&)> change;
    std::string message;
  } rows[] = {
      {"a datacenter without a cluster",
       [](boost::json::object& top) { top["hosts"].as_array()[3].as_object()["datacenter"] = "X"; },
       "hosts[3].cluster is missing where the host is placed"},
      {"a cluster entry without its name",
       [](boost::json::object& top) { top["clusters"].as_array()[0].as_object().erase("cluster"); },
       "clusters[0].cluster is missing"},
      {"a count that is no count",
       [](boost::json::object& top) {
         top["clusters"].as_array()[0].as_object()["counts"].as_object()["lor"] = -1;
       },
       "clusters[0].counts.lor is not a count of hosts"},
      {"an outcome that is none",
       [](boost::json::object& top) {
         top["clusters"].as_array()[1].as_object()["outcome"] = "ok";
       },
       "clusters[1].outcome is not an outcome"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    // Each row starts from its own copy, so the damage of one row cannot cause the error expected
    // of the next.
    boost::json::object changed = written;
    row.change(changed);
    try {
      ReadResults(boost::json::serialize(changed), true);
      // This is reached only when the damaged document was accepted. An exception of another type
      // is not caught here and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const PreviousResultsError& e) {
      // Only a part of the error is compared, so the reader may put other words around the
      // message.
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
}

// The CSV's rows as a spreadsheet reads them, each a list of texts.
std::vector<std::vector<std::string>> csvOf(const std::vector<std::string>& names,
                                            const HostResults& results) {
  test::TempDir dir;
  const std::string path = (dir / "results.csv").string();
  WriteResultsCsv(path, ResultsToCsv(names, results));
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : test::csvRows(path)) {
    auto& cells = rows.emplace_back();
    // as_string throws for a value that is no string, so the numbers of the CSV must arrive as
    // text too.
    for (const auto& cell : row.as_array()) cells.emplace_back(cell.as_string());
  }
  return rows;
}

TEST(ClusterResults, CsvEndsWithThePlacementOnlyWhenSomeHostIsPlaced) {
  Fleet fleet;
  const auto rows = csvOf(fleet.names, fleet.results);
  const auto& header = rows.front();
  // The test stops here on a shorter header, since size() - 2 is unsigned and would wrap round to
  // a huge index.
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ(header[header.size() - 2], "Datacenter");
  EXPECT_EQ(header.back(), "Cluster");
  // a1's two controllers, a2's, b1's one row, loose's two.
  ASSERT_EQ(rows.size(), 1u + 2 + 2 + 1 + 2);
  EXPECT_EQ(rows[1].back(), "Prod-A");
  EXPECT_EQ(rows[1][rows[1].size() - 2], "DC1");
  // Row 0 is the header, 1 and 2 are a1's, 3 and 4 are a2's, so row 5 is b1's and row 6 the first
  // of loose's.
  EXPECT_EQ(rows[5].back(), "Prod-B");
  // A host without a placement still gets both cells, empty, so its rows stay as wide as the
  // header.
  EXPECT_EQ(rows[6][rows[6].size() - 2], "");
  EXPECT_EQ(rows[6].back(), "");

  Fleet central("orvel01");
  const auto withOrvel = csvOf(central.names, central.results);
  // b1 is in maintenance in both fleets, but the column appears only in this one, whose placements
  // name an orvel.
  EXPECT_EQ(withOrvel.front().back(), "Maintenance mode");
  EXPECT_EQ(withOrvel[5].back(), "yes");
  EXPECT_EQ(withOrvel[5][withOrvel[5].size() - 2], "orvel01");

  HostResults loose{{"loose", fleet.results.at("loose")}};
  loose.at("loose").placement.reset();
  // With no host placed, Datacenter and Cluster both go, which leaves the header two cells
  // shorter.
  EXPECT_EQ(csvOf({"loose"}, loose).front().size(), header.size() - 2);
}

TEST(ClusterResults, TheComparisonTellsAHostThatMovedToAnotherCluster) {
  Fleet before;
  Fleet now;
  now.results["a2"].placement->cluster = "Prod-B";
  now.results["loose"].placement = HostPlacement{"", "DC1", "Prod-A"};  // placed only now
  StoredResults previous;
  previous.run = before.run;
  for (const auto& name : before.names) previous.hosts.push_back(before.results.at(name));
  // now.run.clusters still describes the placements from before the two changes. That does no harm
  // here, as only the run's hclPublished is passed on.
  const ResultsComparison comparison =
      CompareResults(previous, now.names, now.results, now.run.hclPublished);
  EXPECT_EQ(
      comparison.changes.at("a2"),
      (std::vector<HostChange>{{"cluster", "moved from cluster DC1 / Prod-A to DC1 / Prod-B"}}));
  // A host that had no placement before has nothing to have moved from, so being placed now is no
  // change. The entry itself exists, empty, or at() would throw.
  EXPECT_TRUE(comparison.changes.at("loose").empty());
  EXPECT_TRUE(comparison.changes.at("a1").empty());
}

TEST(ClusterResults, AMergeKeepsTheClustersOfTwoCentralServersApart) {
  RegisterKoraHclHostTypes();
  Fleet east("orvel-east");
  Fleet west("orvel-west");
  // The same cluster names behind both servers, the hosts named apart.
  HostResults westHosts;
  std::vector<std::string> westNames;
  for (const auto& name : west.names) {
    HostResult host = west.results.at(name);
    host.hostname = "w-" + name;
    // The record holds the host's name a second time, and both must agree after the renaming. A
    // failed host may have no record.
    if (host.record) host.record->hostname = host.hostname;
    westNames.push_back(host.hostname);
    // The move comes last, and std::move is only a cast, so the key is read from host.hostname
    // before the assignment empties the host.
    westHosts[host.hostname] = std::move(host);
  }
  // The clusters judged in Fleet list the old names, so they are judged again for the renamed
  // hosts before the file is written.
  west.run.clusters = JudgeClusters(westNames, westHosts, QualifyFor::any,
                                    {west.run.hclPublished, *west.run.runTime, false});
  std::vector<MergedResults> files;
  files.push_back(ReadResultsToMerge(
      boost::json::serialize(ResultsToJson(east.names, east.results, east.run)), "east.json"));
  files.push_back(ReadResultsToMerge(
      boost::json::serialize(ResultsToJson(westNames, westHosts, west.run)), "west.json"));
  const MergedResults merged = MergeResults(std::move(files));
  std::vector<std::string> names;
  HostResults results;
  for (const HostResult& host : merged.hosts) {
    names.push_back(host.hostname);
    results[host.hostname] = host;
  }
  // The clusters are made from the merged hosts alone, so the server's name must have survived in
  // each host's placement.
  const auto clusters = JudgeClusters(names, results, QualifyFor::any,
                                      {east.run.hclPublished, *east.run.runTime, false});
  // Two servers with two clusters each make four. Were the server no part of the key, DC1 / Prod-A
  // of both would fall together and two would remain.
  ASSERT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters[0].key, (ClusterKey{"orvel-east", "DC1", "Prod-A"}));
  EXPECT_EQ(clusters[0].hosts, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(clusters[2].key, (ClusterKey{"orvel-west", "DC1", "Prod-A"}));
  EXPECT_EQ(clusters[2].hosts, (std::vector<std::string>{"w-a1", "w-a2"}));
}

TEST(ClusterResults, MetricsLabelPlacedHostsAndTellEachCluster) {
  Fleet fleet("orvel01");
  const std::string metrics = ResultsToPrometheus(fleet.names, fleet.results, fleet.run);
  EXPECT_NE(metrics.find("kora_hcl_check_host_checked{host=\"a1\",orvel=\"orvel01\","
                         "datacenter=\"DC1\",cluster=\"Prod-A\"} 1\n"),
            std::string::npos)
      << metrics;
  // A host placed nowhere has the host label alone, not empty labels for the rest.
  EXPECT_NE(metrics.find("kora_hcl_check_host_checked{host=\"loose\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("kora_hcl_check_cluster_qualified{orvel=\"orvel01\",datacenter=\"DC1\","
                         "cluster=\"Prod-A\"} 1\n"),
            std::string::npos);
  // A cluster whose only host failed is reported with 0 rather than left out, so its series is
  // there to be watched.
  EXPECT_NE(metrics.find("kora_hcl_check_cluster_qualified{orvel=\"orvel01\",datacenter=\"DC1\","
                         "cluster=\"Prod-B\"} 0\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("kora_hcl_check_cluster_hosts{orvel=\"orvel01\",datacenter=\"DC1\","
                         "cluster=\"Prod-B\",outcome=\"failed\"} 1\n"),
            std::string::npos);
  // Prod-A has 1 for drift and 1 for qualified above: the two are told independently of each
  // other.
  EXPECT_NE(metrics.find("kora_hcl_check_cluster_drift{orvel=\"orvel01\",datacenter=\"DC1\","
                         "cluster=\"Prod-A\"} 1\n"),
            std::string::npos);
  EXPECT_EQ(test::PromtoolProblems(metrics), "");
}

TEST(ClusterResults, JunitHasASuitePerCluster) {
  Fleet fleet;
  test::TempDir dir;
  const std::string path = (dir / "junit.xml").string();
  WriteResultsJunit(path, ResultsToJunit(fleet.names, fleet.results, fleet.run));
  // The six tests are the four hosts and one case for each of the two clusters. The two errors are
  // b1 and its cluster, which fails with it. The host without a cluster comes first.
  EXPECT_EQ(test::JunitAsRead(path),
            "tests=6 failures=0 errors=2 skipped=0\n"
            "hosts|loose|passed|\n"
            "clusters|DC1 / Prod-A|passed|\n"
            "hosts|a1|passed|\n"
            "hosts|a2|passed|\n"
            "clusters|DC1 / Prod-B|error|1 of 1 host failed\n"
            "hosts|b1|error|Cannot complete login\n");
  const std::string xml = readFile(path);
  // The suite's three tests are the cluster's own case and those of a1 and a2.
  EXPECT_NE(xml.find("<testsuite name=\"cluster DC1 / Prod-A\" tests=\"3\""), std::string::npos);
  EXPECT_NE(xml.find("<property name=\"cluster\" value=\"Prod-B\"/>"), std::string::npos);
}

TEST(ClusterResults, TheOverviewGroupsHostsByCluster) {
  Fleet fleet;
  const std::string page =
      RenderReportOverview(fleet.names, fleet.results, QualifyFor::any, fleet.run.clusters);
  const auto at = [&](const std::string& part) { return page.find(part); };
  ASSERT_NE(at("<section id=\"clusters\""), std::string::npos);
  EXPECT_LT(at("<section id=\"clusters\""), at("<section id=\"overview\""));
  EXPECT_NE(at("<tbody class=\"cluster outcome-qualified\" data-cluster=\"DC1 / Prod-A\">"),
            std::string::npos);
  EXPECT_NE(at("<tr class=\"cluster-rollup\"><th scope=\"rowgroup\">DC1 / Prod-A</th><td>2</td>"
               "<td>2</td><td>2</td><td>0</td><td>0</td><td>0</td>"),
            std::string::npos);
  // The link's number is b1's index in the names given, not its place within the cluster.
  EXPECT_NE(at("<a class=\"cluster-host-link\" href=\"#tab2\">b1</a> <span class=\"label "
               "label-maintenance\">maintenance"),
            std::string::npos);
  // The two variants of the drift stand in one item, each with the hosts that have it.
  EXPECT_NE(at("<li>RAID A (1000:005d:1028:1f49): hnraid3 7.7, firmware 25.5 on a1; hnraid3 7.7, "
               "firmware 24.0 on a2</li>"),
            std::string::npos)
      << page;
  EXPECT_NE(at("<td class=\"cluster-verdict\">1 of 1 host failed</td>"), std::string::npos);
  // Without clusters the overview is what it always was.
  HostResults loose = fleet.results;
  for (auto& [name, result] : loose) result.placement.reset();
  // An empty list of clusters must give the same page as leaving the argument out.
  EXPECT_EQ(RenderReportOverview(fleet.names, loose, QualifyFor::any, {}),
            RenderReportOverview(fleet.names, loose));
  EXPECT_EQ(RenderReportOverview(fleet.names, loose).find("id=\"clusters\""), std::string::npos);
}

}  // namespace
}  // namespace kora
