// Planning an upgrade: the demo hosts checked at the release they are about to run, with the plan
// per controller in the report and the JSON results, and the exit status following the target.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>

#include "fakes/CsvRows.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace json = boost::json;
using test::TestHost;

constexpr const char* kSampleList = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json";

class UpgradePlanE2eTest : public ::testing::Test {
 protected:
  // A non-interactive run over `hosts` with the sample list, results in results.json.
  test::ProgramResult run(const std::vector<const TestHost*>& hosts,
                          const std::vector<std::string>& more) {
    test::ProgramRun how;
    how.args = {"--non-interactive", "--json", "results.json", "--hcl-url", kSampleList};
    how.args.insert(how.args.end(), more.begin(), more.end());
    how.args.push_back("--hostname");
    for (const auto* host : hosts) how.args.push_back(host->name());
    how.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt},
               {"KORA_HCL_PASSWORD", "demo"}};
    how.workDir = dir_.path().string();
    return test::runProgram(test::consoleProgram(), how);
  }
  json::object results() { return json::parse(readFile(dir_ / "results.json")).as_object(); }
  std::string report() {
    auto files = test::reportFiles(dir_.path());
    return files.size() == 1 ? readFile(dir_ / files[0]) : std::string();
  }
  static const json::object& planOf(const json::object& host, std::string_view driver) {
    for (const auto& plan : host.at("target").at("controllers").as_array())
      if (plan.as_object().contains("driverName") && plan.at("driverName").as_string() == driver)
        return plan.as_object();
    static const json::object none;
    ADD_FAILURE() << "no plan for driver " << driver;
    return none;
  }
  static const json::object& planOfDevice(const json::object& host, std::string_view device) {
    for (const auto& plan : host.at("target").at("controllers").as_array())
      if (plan.at("deviceName").as_string() == device) return plan.as_object();
    static const json::object none;
    ADD_FAILURE() << "no plan for " << device;
    return none;
  }
  test::TempDir dir_;
};

TEST_F(UpgradePlanE2eTest, DemoHostsAtEightShowTheirPlans) {
  TestHost release65(test::hostFixture("accept-65"));
  TestHost release70(test::hostFixture("accept-70u3"));
  TestHost release80(test::hostFixture("accept-80u1"));
  const auto result = run({&release65, &release70, &release80},
                          {"--target-release", "8.0", "--plan-csv", "plan.csv"});
  // The 7.0 U3 host needs changes and the 6.5 host is not ready as it is: not every host is ready.
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  ASSERT_EQ(test::resultsSchemaViolations(dir_ / "results.json"), "");
  const json::array hosts = results().at("hosts").as_array();
  ASSERT_EQ(hosts.size(), 3u);
  for (const auto& host : hosts) EXPECT_EQ(host.at("target").at("release"), "Tovra 8.0");

  // Tovra 7.0 U3: two drivers to update, with the list's bundles; the RAID controller's entry
  // has no 8.0 release. The updates would make the host qualify.
  const json::object& host70 = hosts[1].as_object();
  EXPECT_EQ(host70.at("release"), "Tovra 7.0 U3");
  EXPECT_EQ(host70.at("target").at("verdict"), "changesNeeded");
  EXPECT_EQ(host70.at("target").at("downgrade"), false);
  const json::object& vor = planOf(host70, "hnsarray");
  EXPECT_EQ(vor.at("plan"), "change");
  EXPECT_EQ(vor.at("driver").at("to"), "80.4380.0.5000-1OEM.800.1.0.20613240");
  EXPECT_EQ(vor.at("driver").at("change"), true);
  EXPECT_EQ(vor.at("downloads"), json::parse(R"([{"kind": "driver", "url":
              "https://downloads.harnel.com/drivers/hnsarray-80.4380.0.5000.zip",
              "sha1sum": "5b2c1e0d9a8f7e6d5c4b3a29180716f5e4d3c2b1", "formatType": "offlinebundle"}])"));
  EXPECT_EQ(planOf(host70, "hnraid3").at("reason"), "not certified on Tovra 8.0");

  // Tovra 6.5: PEX applies at 8.0, and the target says whether the host qualifies or why not.
  const json::object& target65 = hosts[0].at("target").as_object();
  EXPECT_EQ(hosts[0].at("pexCapable"), false);
  EXPECT_EQ(target65.at("pexCapable"), true);
  ASSERT_TRUE(target65.contains("pexQualified"));
  EXPECT_TRUE(target65.at("pexQualified") == true || !target65.at("whyNot").as_array().empty());

  // Tovra 8.0 U1 at 8.0 is a downgrade.
  EXPECT_EQ(hosts[2].at("target").at("downgrade"), true);

  const std::string page = report();
  EXPECT_NE(page.find("<h3>Upgrade to Tovra 8.0</h3>"), std::string::npos);
  EXPECT_NE(page.find("Tovra 8.0: "), std::string::npos) << "the overview's target column";
  EXPECT_NE(page.find("not certified on Tovra 8.0"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"https://downloads.harnel.com/drivers/hnarcs-7.0.2.0.zip\""),
            std::string::npos);

  // One list of everything to download, in the report, the JSON and the plan's CSV alike.
  const std::string vorBundle = "https://downloads.harnel.com/drivers/hnsarray-80.4380.0.5000.zip";
  const std::string host70Name = std::string(host70.at("name").as_string());
  EXPECT_NE(page.find("<h2 id=\"shopping-title\">To download before the upgrade</h2>"),
            std::string::npos);
  const json::array list = results().at("shoppingList").as_array();
  const json::array rows = test::csvRows(dir_ / "plan.csv");
  ASSERT_EQ(rows.size(), list.size() + 1);
  EXPECT_EQ(rows[0], json::parse(R"(["Kind", "Name", "Version", "Link", "SHA-1", "SHA-256",
                                     "Release", "Controllers", "Needed by"])"));
  bool found = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(rows[i + 1].at(3), list[i].at("url"));
    if (list[i].at("url") != vorBundle.c_str()) continue;
    found = true;
    EXPECT_EQ(rows[i + 1],
              json::array({"driver", "hnsarray", "80.4380.0.5000-1OEM.800.1.0.20613240",
                           vorBundle.c_str(), "5b2c1e0d9a8f7e6d5c4b3a29180716f5e4d3c2b1", "",
                           "Tovra 8.0", "1", (host70Name + "/hnhba1").c_str()}));
  }
  EXPECT_TRUE(found) << json::serialize(list);
}

TEST_F(UpgradePlanE2eTest, InChromiumTheTargetChipsFilterAndTheDownloadListPrints) {
  TestHost release65(test::hostFixture("accept-65"));
  TestHost release70(test::hostFixture("accept-70u3"));
  TestHost release80(test::hostFixture("accept-80u1"));
  TestHost second70(test::hostFixture("accept-70u3"));
  run({&release65, &release70, &release80, &second70}, {"--target-release", "8.0"});
  const auto reports = test::reportFiles(dir_.path());
  ASSERT_EQ(reports.size(), 1u);
  // At 8.0: the 6.5 host is not certified, the others need changes (two drivers of the 7.0 U3
  // hosts, the same two files, and the 8.0 U1 host's firmware, which has no file to download).
  const json::object expected{
      {"items", 2},
      {"chips", {{"target-ready", 0}, {"target-changesNeeded", 3}, {"target-notCertified", 1}}}};
  test::ProgramRun check;
  check.args = {"node", std::string(KORA_SOURCE_DIR) + "/tests/browser/checkPlan.mjs",
                (dir_ / reports[0]).string(), json::serialize(expected)};
  const auto browser = test::runProgram("/usr/bin/env", check);
  constexpr int kBrowserCannotStart = 77;
  if (browser.exitStatus == kBrowserCannotStart) GTEST_SKIP() << browser.err;
  EXPECT_EQ(browser.exitStatus, 0) << browser.err << browser.out;
}

TEST_F(UpgradePlanE2eTest, TargetOfTheHostsOwnReleaseGivesTheSameVerdicts) {
  TestHost release70(test::hostFixture("accept-70u3"));
  TestHost release80(test::hostFixture("accept-80u1"));
  const auto result = run({&release70, &release80}, {"--target-release", "Tovra 8.0 U1"});
  ASSERT_EQ(test::resultsSchemaViolations(dir_ / "results.json"), "") << result.err;
  const json::object host = results().at("hosts").at(1).as_object();
  const json::object& target = host.at("target").as_object();
  EXPECT_EQ(target.at("lorQualified"), host.at("lorQualified"));
  EXPECT_EQ(target.at("pexCapable"), host.at("pexCapable"));
  EXPECT_EQ(target.at("pexQualified"), host.at("pexQualified"));
  EXPECT_EQ(target.at("downgrade"), false);
  for (const auto& controller : host.at("controllers").as_array()) {
    if (!controller.as_object().contains("vendorId")) continue;
    // A controller qualified at its own release needs nothing for the same release.
    if (controller.at("lorCompatible") == true) {
      EXPECT_EQ(planOfDevice(host, controller.at("deviceName").as_string()).at("plan"),
                "nothingToChange");
    }
  }
  // Its PEX-only host is ready as it is; the single-tier firmware of its Quell drive is planned
  // to the listed one that serves disk groups too, which makes the host LOR qualified as well.
  EXPECT_EQ(target.at("verdict"), "ready");
  const json::object& quell = planOfDevice(host, "hnhba2");
  EXPECT_EQ(quell.at("firmware").at("to"), "9CV10200");
  EXPECT_EQ(quell.at("advice"), false);
  EXPECT_EQ(target.at("planned").at("lorQualified"), true);
}

TEST_F(UpgradePlanE2eTest, UnknownReleaseIsACommandLineErrorBeforeAnyHostIsContacted) {
  TestHost host(test::hostFixture("accept-80u1"));
  for (const std::string name : {"9.9", "<b>{}</b>"}) {
    SCOPED_TRACE(name);
    const auto result = run({&host}, {"--target-release", name});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_NE(result.err.find(
                  "kora-hcl-check: error: argument --target-release: unknown release '" + name +
                  "' (the HCL knows: Tovra 8.0 U1, Tovra 8.0, Tovra 7.0 U3, Tovra 7.0, "
                  "Tovra 6.7 U3, Kora 6.6)\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("usage: "), std::string::npos) << "a hint, not the usage";
    EXPECT_EQ(host.calls(), std::vector<std::string>{});
    EXPECT_TRUE(test::reportFiles(dir_.path()).empty());
  }
}

}  // namespace
}  // namespace kora
