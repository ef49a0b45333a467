// A site without a central server places its hosts in clusters with its hosts file, and gets a
// verdict per cluster in the report, the JSON, the CSV and the metrics.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/CsvRows.h"
#include "fakes/OutputConsumers.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HostFixture.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::TestHost;

// Exit status of the browser script when Chromium cannot start on this machine.
constexpr int kBrowserCannotStart = 77;

// The 7.0 U3 fixture with its Smart Array driver at another version.
sim::HostFixture withArrayDriver(const std::string& version) {
  // The fixture is changed as JSON and then goes through the normal fixture parser, so the host is
  // built just as from a file. If no module is named hnsarray, the fixture comes out unchanged and
  // the drift expected below would be missing.
  json::object root = json::parse(readFile(test::hostFixturePath("accept-70u3"))).as_object();
  for (auto& module : root["kernelModules"].as_array())
    if (module.at("name") == "hnsarray")
      module.as_object()["version"] =
          fmt::format("Version {}, Build: 15843807, Interface: 9.2", version);
  return sim::parseHostFixture(json::serialize(root));
}

// GoogleTest builds a new object for each test, so each gets its own directory and no output of
// one is found by another.
class ClustersE2eTest : public ::testing::Test {
 protected:
  // Names the directory without creating it; the test has to do that before the program runs.
  fs::path out() { return dir_ / "out"; }
  test::TempDir dir_;
};

TEST_F(ClustersE2eTest, AHostsFileNamingClustersGivesAVerdictPerCluster) {
  // a1 and a2 differ in nothing but the version of the array driver, so a drift between these two
  // can come from no other source. a3 adds a second release to the same cluster.
  TestHost a1(withArrayDriver("70.4000.0.100-1OEM.700.1.0.15843807"));
  TestHost a2(withArrayDriver("70.4100.0.200-1OEM.700.1.0.15843807"));
  TestHost a3(test::hostFixture("accept-65"));
  TestHost b1(test::hostFixture("accept-80u1"));
  // Fails at its PCI listing, which leaves its cluster with one host checked and one failed.
  TestHost b2(test::hostFixture(
      "accept-70u3", "", R"([{"on": "hardware.pci", "kind": "soapFault", "message": "gone"}])"));
  // Named on the command line and not in the hosts file, so it belongs to no cluster and must not
  // be counted in one.
  TestHost loose(test::hostFixture("accept-65"));
  const std::string hostsFile = (dir_ / "hosts.txt").string();
  // The lines vary what the parser has to accept: a comment line, a comment after the fields, the
  // two keys in either order, and a quoted value with a blank. The angle brackets in that value
  // test the escaping in the report.
  writeFile(hostsFile, fmt::format("# production\n"
                                   "{}  cluster=Prod-A datacenter=DC1\n"
                                   "{}  datacenter=DC1 cluster=Prod-A   # the spare\n"
                                   "{}  cluster=Prod-A datacenter=DC1\n"
                                   "{}  cluster=\"Lab <2>\" datacenter=DC2\n"
                                   "{}  cluster=\"Lab <2>\" datacenter=DC2\n",
                                   a1.name(), a2.name(), a3.name(), b1.name(), b2.name()));
  fs::create_directories(out());
  // The relative names r.json, r.csv and r.prom are expected in the directory given by
  // --output-dir, not in the working directory. The target release of 8.0 is what the clusters'
  // target entry is checked against.
  const auto result = test::runConsole(
      {loose.name()}, dir_.path().string(), "",
      {"--non-interactive", "--output-dir", out().string(), "--hosts-file", hostsFile, "--json",
       "r.json", "--csv", "r.csv", "--prometheus", "r.prom", "--target-release", "8.0"},
      {{"SSL_CERT_FILE", test::testCertificateFile()}, {"SSL_CERT_DIR", std::nullopt}});
  // Both checks are fatal, as everything below reads files that this run must have written in the
  // expected form.
  ASSERT_EQ(result.exitStatus, 3) << result.err;
  ASSERT_EQ(test::resultsSchemaViolations(out() / "r.json"), "");

  const json::object results = json::parse(readFile((out() / "r.json").string())).as_object();
  const json::array& clusters = results.at("clusters").as_array();
  ASSERT_EQ(clusters.size(), 2u);
  const json::object& prod = clusters[0].as_object();
  EXPECT_EQ(prod.at("datacenter"), "DC1");
  EXPECT_EQ(prod.at("cluster"), "Prod-A");
  // Hosts within a cluster keep the order of the hosts file, which the indexes into the variants
  // below rely on too.
  EXPECT_EQ(prod.at("hosts"), (json::array{a1.name(), a2.name(), a3.name()}));
  EXPECT_EQ(prod.at("counts").at("checked"), 3);
  // Hosts on two releases, and the Smart Array on two driver versions.
  EXPECT_EQ(prod.at("releases").as_array().size(), 2u);
  // a1 and a2 run 7.0 U3 and a3 runs 6.5, filed as Kora 6.6, which makes the two releases.
  EXPECT_EQ(prod.at("drift").at("releases"), true);
  // The 6.5 host's RAID driver differs as well; the Smart Array is on two versions.
  const json::array& drift = prod.at("drift").at("controllers").as_array();
  ASSERT_EQ(drift.size(), 2u) << drift;
  // Variant 0 is the driver that a1 and a2 share, variant 1 that of a3. For the array controller
  // below, a1 and a2 are in separate variants and a3 does not appear.
  EXPECT_EQ(drift[0].at("variants").at(1).at("hosts"), json::array{a3.name()});
  EXPECT_EQ(drift[1].at("name"), "Quorratec Smart Array N408i-a SR Mk-10");
  EXPECT_EQ(drift[1].at("variants").at(0).at("hosts"), json::array{a1.name()});
  EXPECT_EQ(drift[1].at("variants").at(1).at("hosts"), json::array{a2.name()});
  EXPECT_EQ(drift[1].at("variants").at(1).at("driverVersion"),
            "70.4100.0.200-1OEM.700.1.0.15843807");
  EXPECT_EQ(prod.at("target").at("release"), "Tovra 8.0");
  EXPECT_EQ(prod.at("releasesNotCovered"), json::array{});
  const json::object& lab = clusters[1].as_object();
  EXPECT_EQ(lab.at("cluster"), "Lab <2>");
  EXPECT_EQ(lab.at("counts").at("failed"), 1);
  // One failed host is enough to keep the cluster from qualifying; the reason expected on the page
  // is "1 of 2 hosts failed".
  EXPECT_EQ(lab.at("qualified"), false);
  // The key is left out for a host without a cluster, not set to an empty text. In the CSV the
  // same host has an empty last cell, because a column cannot be left out of one row.
  EXPECT_EQ(results.at("hosts").at(0).as_object().count("cluster"), 0u);  // the loose host
  EXPECT_EQ(results.at("hosts").at(1).at("cluster"), "Prod-A");

  const std::string report = test::onlyReport(out());
  EXPECT_NE(report.find("<section id=\"clusters\""), std::string::npos);
  EXPECT_NE(report.find("data-cluster=\"DC2 / Lab &lt;2&gt;\""), std::string::npos);
  EXPECT_NE(report.find("<td class=\"cluster-verdict\">not qualified"), std::string::npos);
  EXPECT_NE(report.find("Drift between the hosts:<ul class=\"drift-list\"><li>hosts on 2 "
                        "releases"),
            std::string::npos);
  // Searches the whole page for the unescaped name, so one place that forgets to escape it is
  // enough to fail.
  EXPECT_EQ(report.find("Lab <2>"), std::string::npos);

  const json::array rows = test::csvRows(out() / "r.csv");
  const json::array& header = rows[0].as_array();
  // The position matters: the cluster is the last column, and the next two checks read it with
  // back(). Row 0 is the header, so the loose host is row 1.
  EXPECT_EQ(header.back(), "Cluster");
  EXPECT_EQ(rows[1].as_array().back(), "");  // the loose host, placed nowhere
  EXPECT_EQ(rows.back().as_array().back(), "Lab <2>");

  const std::string metrics = readFile((out() / "r.prom").string());
  // Checks the name and labels and leaves the value open; the form of the whole file is left to
  // promtool, whose empty answer means no problems.
  EXPECT_NE(metrics.find("kora_hcl_check_cluster_qualified{datacenter=\"DC1\",cluster=\"Prod-A\"}"),
            std::string::npos)
      << metrics;
  EXPECT_EQ(test::PromtoolProblems(metrics), "");

  // The cluster rows and the drift list as a reader sees them, on screen and in print.
  const json::object expected{
      {"clusters",
       {{{"title", "DC1 / Prod-A"},
         {"rollup", json::array{"3", "3", "1", "0", "2", "0", "not certified",
                                "not qualified: 2 of 3 hosts not qualified for Kora LOR, 3 of "
                                "3 hosts not qualified for Kora PEX"}},
         {"hosts", 3},
         {"drift",
          json::array{
              fmt::format("hosts on 2 releases: Tovra 7.0 U3 ({}, {}), Kora 6.6 ({})", a1.name(),
                          a2.name(), a3.name()),
              fmt::format("Lumetra Pelra N730 Mini (1000:005d:1028:1f49): hnraid3 "
                          "7.716.03.00-1hnw.703.0.0.19193900 on {}, {}; hnraid3 7.703.18.00-1OEM "
                          "on {}",
                          a1.name(), a2.name(), a3.name()),
              fmt::format("Quorratec Smart Array N408i-a SR Mk-10 (9005:028f:103c:0600): hnsarray "
                          "70.4000.0.100-1OEM.700.1.0.15843807 on {}; hnsarray "
                          "70.4100.0.200-1OEM.700.1.0.15843807 on {}",
                          a1.name(), a2.name())}}},
        {{"title", "DC2 / Lab <2>"},
         {"rollup", json::array{"2", "1", "0", "1", "0", "1", "open: 1 not checked there",
                                "1 of 2 hosts failed"}},
         {"hosts", 2},
         {"drift", json::array{}}}}}};
  // The script gets the report, the expected texts as JSON and the path for a screenshot, in this
  // order.
  test::ProgramRun check;
  check.args = {"node", std::string(KORA_SOURCE_DIR) + "/tests/browser/checkClusters.mjs",
                (out() / test::reportFiles(out()).front()).string(), json::serialize(expected),
                std::string(KORA_BINARY_DIR) + "/clusters-in-chromium.png"};
  // Started through env so that node is found on the PATH and its location need not be known.
  auto browser = test::runProgram("/usr/bin/env", check);
  // Must come before the check of the exit status, which would count the missing browser as a
  // failure. The checks of the files above have run by then, so the skip costs just the view in
  // the browser.
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
}

}  // namespace
}  // namespace kora
