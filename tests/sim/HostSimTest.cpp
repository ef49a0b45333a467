/*
 * Tests the simulated host both inside this process, through sim::parseHostFixture and
 * test::TestHost, and as the tovra-hostsim program started with real arguments. The program tests
 * first read the lines it prints to learn which ports it chose, and only then connect. SOAP calls
 * go through a SoapStubAdapter, and the version in the service content tells which fixture
 * answered. The remaining tests compare whole error messages, so a change of wording in the
 * simulator shows up here.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HostFixture.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

TEST(HostSimTest, FixtureErrorsNameTheMember) {
  // A valid fixture without its closing brace, so that a row can add one faulty member and close
  // it. The last check parses the same head with only the brace added, which proves that those
  // rows fail for their added member alone.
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
      // Reached only when the parser did not throw. Without it an accepted fixture would pass its
      // row unnoticed.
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
  // Port 0 lets the system pick a free port, so test runs at the same time do not collide. Each
  // --listen belongs to the --fixture at the same position in the list.
  test::RunningProgram sim(
      KORA_BINARY_DIR "/tovra-hostsim",
      {"--listen", "127.0.0.1:0", "--fixture", test::hostFixturePath("legacy-65"), "--listen",
       "localhost:0", "--fixture", test::hostFixturePath("nvme-80"), "--write-cert", cert});
  std::vector<std::string> versions;
  // The hosts announce themselves in the order of the arguments, so the versions can be compared
  // as an ordered list: legacy-65 gives 6.5.0, then nvme-80 gives 8.0.0.
  for (int i = 0; i < 2; ++i) {
    std::smatch match;
    std::string line = sim.readLine();
    // Group 1 is the host name and group 2 the port. A line that does not match must end the test
    // here, since std::stoi would throw on an empty group.
    ASSERT_TRUE(std::regex_match(line, match, std::regex("serving .* on https://(.*):(\\d+)/sdk")))
        << line;
    // Points OpenSSL's default trust file at the certificate that the program wrote for
    // --write-cert.
    test::ScopedEnv trust("SSL_CERT_FILE", cert);
    auto stub = std::make_shared<SoapStubAdapter>(match[1].str(), std::stoi(match[2].str()),
                                                  "tal.version.version9");
    versions.push_back(ServiceInstance("ServiceInstance", stub).content().about.version);
  }
  EXPECT_EQ(versions, (std::vector<std::string>{"6.5.0", "8.0.0"}));
}

TEST(HostSimTest, ProgramServesCopiesOfOneFixtureAndRecordsWhatTheyReceive) {
  test::TempDir dir;
  const std::string cert = (dir / "sim.pem").string();
  const std::string record = (dir / "requests.jsonl").string();
  // One pair of --listen and --fixture with --hosts 3 gives three hosts with the same content,
  // each on a port of its own.
  test::RunningProgram sim(
      KORA_BINARY_DIR "/tovra-hostsim",
      {"--listen", "127.0.0.1:0", "--fixture", test::hostFixturePath("nvme-80"), "--hosts", "3",
       "--record", record, "--hcl-feed", KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json",
       "--write-cert", cert});
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    std::smatch match;
    std::string line = sim.readLine();
    ASSERT_TRUE(
        std::regex_match(line, match, std::regex("serving .* on https://127.0.0.1:(\\d+)/sdk")))
        << line;
    ports.push_back(std::stoi(match[1].str()));
  }
  ASSERT_EQ(std::set<int>(ports.begin(), ports.end()).size(), 3u) << "one port per host";

  test::ScopedEnv trust("SSL_CERT_FILE", cert);
  // The calls run one after another in the order of ports, because the check of the record below
  // expects line i to carry ports[i].
  for (int port : ports) {
    auto stub = std::make_shared<SoapStubAdapter>("127.0.0.1", port, "tal.version.version9");
    EXPECT_EQ(ServiceInstance("ServiceInstance", stub).content().about.version, "8.0.0");
  }
  // Every copy serves the one list too.
  httplib::SSLClient client("127.0.0.1", ports.back());
  client.enable_server_certificate_verification(false);
  auto answer = client.Get("/service/kora/all.json");
  // A request that failed leaves no response behind the result, so the test must stop before it
  // reads the status.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, readFile(KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"));

  // A request is written once its answer is sent, so the last one may still be on its way.
  std::vector<boost::json::object> lines;
  // Looks at the record up to 500 times with 10 ms in between, about 5 seconds at the longest. It
  // stops once four lines are there: three SOAP calls and one GET.
  for (int wait = 0; wait < 500 && lines.size() < 4; ++wait) {
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each pass reads the whole file again, so lines kept from the pass before would be counted
    // twice.
    lines.clear();
    std::istringstream text(readFile(record));
    for (std::string line; std::getline(text, line);) {
      lines.push_back(boost::json::parse(line).as_object());
    }
  }
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].at("port").as_int64(), ports[i]);
    EXPECT_EQ(lines[i].at("method").as_string(), "POST");
    EXPECT_EQ(lines[i].at("target").as_string(), "/sdk");
    // The inner quotes are part of the recorded value, not only of the C++ literal.
    EXPECT_EQ(lines[i].at("action").as_string(), "\"urn:tal25/6.0\"");
    EXPECT_NE(lines[i].at("body").as_string().find("RetrieveProperty"), std::string::npos);
  }
  EXPECT_EQ(lines[3].at("method").as_string(), "GET");
  EXPECT_EQ(lines[3].at("target").as_string(), "/service/kora/all.json");
}

TEST(HostSimTest, LatencyHoldsBackEveryAnswerAndHandshake) {
  using std::chrono::milliseconds;
  struct Row {
    // An option that a row does not name keeps its default, and the last row shows that the
    // defaults hold nothing back.
    sim::SimulatedHost::Options options;
    std::size_t answers, handshakes;
    const char* catches;
  } rows[] = {
      {{.latency = milliseconds(1), .handshakeLatency = milliseconds(1)}, 2, 1, "both"},
      {{.latency = milliseconds(1)}, 2, 0, "answers only"},
      {{.handshakeLatency = milliseconds(1)}, 0, 1, "handshakes only"},
      {{}, 0, 0, "neither by default"},
  };
  test::TrustTestCertificate trust;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.catches);
    // A new host for each row, so the counters read below hold this row's calls alone.
    test::TestHost host(test::hostFixture("nvme-80"), row.options);
    // Two calls over one kept-alive connection: two answers, one handshake.
    auto stub = std::make_shared<SoapStubAdapter>("127.0.0.1", host.port(), "tal.version.version9");
    for (int call = 0; call < 2; ++call)
      EXPECT_EQ(ServiceInstance("ServiceInstance", stub).content().about.version, "8.0.0");
    // The test compares counts and not elapsed time, so 1 ms is enough and a slow machine cannot
    // change the outcome.
    EXPECT_EQ(host.host().answersHeldBack(), row.answers);
    EXPECT_EQ(host.host().handshakesHeldBack(), row.handshakes);
  }
}

TEST(HostSimTest, ProgramTakesLatencyOptions) {
  test::RunningProgram sim(
      KORA_BINARY_DIR "/tovra-hostsim",
      {"--listen", "127.0.0.1:0", "--fixture", test::hostFixturePath("nvme-80"), "--latency-ms",
       "20", "--handshake-ms", "5"});
  // The latency line comes before the first serving line, so a reader that looks for ports has to
  // take it off first.
  EXPECT_EQ(sim.readLine(), "holding every answer back 20 ms and every TLS handshake 5 ms");
  EXPECT_NE(sim.readLine().find("serving"), std::string::npos);
}

TEST(HostSimTest, ProgramRefusesBadArguments) {
  // The numbers sit just outside their ranges. A second copy after port 65535 would need port
  // 65536, which does not exist, and -1 and 60001 are one step past the ends of 0 to 60000.
  struct Row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      // a host without its fixture
      {{"--listen", "127.0.0.1:0"}, "give one --fixture for every --listen, at least one pair"},
      // no host at all from a pair
      {{"--listen", "127.0.0.1:0", "--fixture", "f.json", "--hosts", "0"},
       "--hosts takes 1 to 1000"},
      // copies that would run past the last port
      {{"--listen", "127.0.0.1:65535", "--fixture", "f.json", "--hosts", "2"},
       "--listen 127.0.0.1:65535: too few ports above it"},
      {{"--listen", "127.0.0.1:0", "--fixture", "f.json", "--latency-ms", "-1"},
       "--latency-ms takes 0 to 60000"},
      {{"--listen", "127.0.0.1:0", "--fixture", "f.json", "--handshake-ms", "60001"},
       "--handshake-ms takes 0 to 60000"},
  };
  for (const auto& row : rows) {
    test::ProgramRun run;
    run.args = row.args;
    auto result = test::runProgram(KORA_BINARY_DIR "/tovra-hostsim", run);
    EXPECT_EQ(result.exitStatus, 2) << row.message;
    // The whole error output is compared, so a second message or a missing line break fails the
    // row too.
    EXPECT_EQ(result.err, "tovra-hostsim: " + row.message + "\n");
  }
}

}  // namespace
}  // namespace kora
