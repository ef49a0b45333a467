#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HostFixture.h"

namespace kora {
namespace {

TEST(HostSimTest, FixtureErrorsNameTheMember) {
  const std::string head = R"({"about": {"version": "7.0.3"}, "login": {"password": "p"},
      "hardware": {"vendor": "v", "model": "m", "memorySize": 1})";
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      // a required member left out
      {R"({"about": {}, "login": {"password": "p"}})", "Fixture member about.version: missing"},
      // a misspelt member is not silently ignored
      {head + R"(, "fault": []})", "Fixture member fixture.fault: unknown member"},
      // CLI data for a namespace, column or type the host does not have
      {head + R"(, "cli": {"storage.core.disk": {}}})",
       "Fixture member cli.storage.core.disk: not a CLI namespace of the host"},
      {head + R"(, "cli": {"network.nic": {"List": [{"Bogus": 1}]}}})",
       "Fixture member cli.network.nic.List[0].Bogus: not a column of this command"},
      {head + R"(, "cli": {"network.nic": {"List": [{"Speed": "fast"}]}}})",
       "Fixture member cli.network.nic.List[0].Speed: expected an integer"},
      {head + R"(, "cli": {"nvme.device": {"Get": [{}]}}})",
       "Fixture member cli.nvme.device.Get: expected an object"},
      // fault switches
      {head + R"(, "faults": [{"kind": "explode"}]})",
       "Fixture member faults[0].kind: unknown fault kind 'explode'"},
      {head + R"(, "faults": [{"kind": "slow"}]})", "Fixture member faults[0].delayMs: missing"},
      {head + R"(, "faults": [{"kind": "httpStatus", "status": 42}]})",
       "Fixture member faults[0].status: not an HTTP status"},
  };
  for (const auto& row : rows) {
    try {
      sim::parseHostFixture(row.text);
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const sim::FixtureError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
  EXPECT_NO_THROW(sim::parseHostFixture(head + "}"));
}

TEST(HostSimTest, ProgramServesSeveralHostsWithItsCertificate) {
  test::TempDir dir;
  std::string cert = (dir / "sim.pem").string();
  test::RunningProgram sim(
      KORA_BINARY_DIR "/tovra-hostsim",
      {"--listen", "127.0.0.1:0", "--fixture", test::hostFixturePath("legacy-65"), "--listen",
       "localhost:0", "--fixture", test::hostFixturePath("nvme-80"), "--write-cert", cert});
  std::vector<std::string> versions;
  for (int i = 0; i < 2; ++i) {
    std::smatch match;
    std::string line = sim.readLine();
    ASSERT_TRUE(std::regex_match(line, match, std::regex("serving .* on https://(.*):(\\d+)/sdk")))
        << line;
    test::ScopedEnv trust("SSL_CERT_FILE", cert);
    auto stub = std::make_shared<SoapStubAdapter>(match[1].str(), std::stoi(match[2].str()),
                                                  "tal.version.version9");
    versions.push_back(ServiceInstance("ServiceInstance", stub).content().about.version);
  }
  EXPECT_EQ(versions, (std::vector<std::string>{"6.5.0", "8.0.0"}));
}

TEST(HostSimTest, ProgramRefusesIncompleteArguments) {
  test::ProgramRun run;
  run.args = {"--listen", "127.0.0.1:0"};
  auto result = test::runProgram(KORA_BINARY_DIR "/tovra-hostsim", run);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "tovra-hostsim: give one --fixture for every --listen, at least one pair\n");
}

}  // namespace
}  // namespace kora
