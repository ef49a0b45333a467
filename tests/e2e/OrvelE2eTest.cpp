// Whole clusters through a simulated central server: one login, the chosen clusters' hosts
// checked through it, a disconnected host told as not checked, and the inputs it refuses.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>

#include "fakes/ProgramRun.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Runs the console program against a simulated central server and compares three views of each
// run: exit status and error text, the report and results.json, and the calls the simulator
// recorded. The fixture holds the server and a temporary directory, and its run() joins the shared
// options and environment with what a test adds. The recorded calls show what the output cannot,
// such as a host that was left alone or a login that was never tried.
constexpr const char* kSampleList = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json";
constexpr const char* kOrvelUser = "kora-reader@orvel.local";
constexpr const char* kOrvelPassword = "orvel-secret";

// Counts the calls that contain part, not its occurrences, so a call that holds it twice counts
// once. Calls sent on to a host carry its name first, as in "tovra-a1.east.example.com:
// storage.core.device.List", which lets a test count by host, by operation or by both.
std::size_t countOf(const std::vector<std::string>& calls, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
    return c.find(part) != std::string::npos;
  }));
}

// Recognises CLI calls by a piece of their name: storage.core.device.List matches through ".List",
// while Login matches neither piece.
bool anyCliCall(const std::vector<std::string>& calls) {
  return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find(".List") != std::string::npos ||
           call.find("QueryModules") != std::string::npos;
  });
}

class OrvelE2eTest : public ::testing::Test {
 protected:
  // Lives as long as one test, so its calls and connections add up over all the runs that test
  // makes.
  test::TestOrvel orvel{"two-sites"};

  // The extra arguments go after the shared ones, so a test can give --orvel or --parallel a
  // second time and count on the later value.
  test::ProgramResult run(std::vector<std::string> extra,
                          std::map<std::string, std::optional<std::string>> env = {}) {
    test::ProgramRun how;
    how.args = {"--non-interactive", "--hcl-url",        kSampleList, "--orvel",
                orvel.address(),     "--orvel-username", kOrvelUser,  "--json",
                "results.json",      "--parallel",       "3"};
    how.args.insert(how.args.end(), extra.begin(), extra.end());
    how.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt},
               {"KORA_HCL_PASSWORD", std::nullopt},
               {"KORA_ORVEL_PASSWORD", kOrvelPassword}};
    // Must follow the assignment above, which replaces the whole map. An entry of the same name is
    // overwritten, and nullopt counts as a value here: it takes the certificate file away from a
    // run.
    for (auto& [name, value] : env) how.env[name] = value;
    how.input = "\n\n\n";
    how.workDir = dir->path().string();
    return test::runProgram(test::consoleProgram(), how);
  }

  // Each host of the results by name.
  std::map<std::string, json::object> results() {
    // Keyed by name, so two entries of one name would collapse into one; a size of 8 therefore
    // means eight different hosts. A missing results.json or "hosts" member ends the test with an
    // exception.
    std::map<std::string, json::object> hosts;
    json::value top = json::parse(readFile(dir->path() / "results.json"));
    for (const auto& host : top.at("hosts").as_array())
      hosts[std::string(host.at("name").as_string())] = host.as_object();
    return hosts;
  }

  // Held by pointer so that a test with several runs can swap in an empty directory between them.
  std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
};

TEST_F(OrvelE2eTest, ChecksEveryClusterThroughOneLogin) {
  test::ProgramResult result = run({});
  ASSERT_FALSE(result.timedOut);
  // A disconnected host and a failed one: some host could not be checked.
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  const std::vector<std::string> calls = orvel.calls();
  // Holds although three visits may run at once: they share the one session.
  EXPECT_EQ(countOf(calls, "Login"), 1u);
  // The disconnected host's summary is read in the walk, and nothing else is asked of it.
  EXPECT_EQ(countOf(calls, "tovra-b2.east.example.com: "), 1u);
  EXPECT_GT(countOf(calls, "tovra-a1.east.example.com: storage.core.device.List"), 0u);

  const std::string report = test::onlyReport(dir->path());
  for (const char* host : {"tovra-a1", "tovra-a2", "tovra-a3", "tovra-a4", "tovra-b1", "tovra-b2",
                           "tovra-b3", "tovra-lab1"})
    EXPECT_NE(
        report.find(fmt::format("<span class=\"host-name\">{}.east.example.com</span>", host)),
        std::string::npos)
        << host;
  EXPECT_NE(report.find("Not checked: the central server reports this host as disconnected."),
            std::string::npos);
  EXPECT_NE(
      report.find("tovra-a3.east.example.com</span> <span class=\"verdict outcome-qualified\">"
                  "qualified for Kora PEX, not for Kora LOR</span> <span "
                  "class=\"maintenance-mode\">in maintenance mode</span>"),
      std::string::npos);
  EXPECT_NE(report.find("Path listing failed"), std::string::npos);

  auto hosts = results();
  ASSERT_EQ(hosts.size(), 8u);
  EXPECT_EQ(hosts["tovra-b2.east.example.com"].at("notVisited").as_string(), "disconnected");
  EXPECT_EQ(hosts["tovra-b2.east.example.com"].at("error").as_string(),
            "not checked: disconnected");
  EXPECT_FALSE(hosts["tovra-b3.east.example.com"].at("checked").as_bool());
  EXPECT_TRUE(hosts["tovra-a2.east.example.com"].at("checked").as_bool());
  EXPECT_NE(result.err.find("Host tovra-b2.east.example.com is not checked: Orvel"),
            std::string::npos);
  // The password reaches the program through its environment and must not come back in its
  // messages.
  EXPECT_EQ(result.err.find(kOrvelPassword), std::string::npos);

  // Every cluster chosen is told, the one without hosts too.
  std::map<std::string, std::string> clusters;
  json::value top = json::parse(readFile(dir->path() / "results.json"));
  for (const auto& cluster : top.at("clusters").as_array())
    clusters[std::string(cluster.at("cluster").as_string())] =
        std::string(cluster.at("verdict").as_string());
  // Four entries for three named clusters: the host tovra-lab1 stands alone and is listed as a
  // cluster under its own name.
  EXPECT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters["Stage-C"], "no hosts");
  EXPECT_EQ(clusters["tovra-lab1.east.example.com"], "qualified for Kora LOR");
}

TEST_F(OrvelE2eTest, ChosenClusterAtATargetReleaseBesideAHostGivenDirectly) {
  test::TestHost direct{test::hostFixture("accept-70u3")};
  // One after another this time: the session's one connection serves every visit in turn.
  test::ProgramResult result =
      run({"--cluster", "Prod-A", "--cluster", "West/*", "--target-release", "8.0", "--hostname",
           direct.name(), "--parallel", "1"},
          {{"KORA_HCL_PASSWORD", "demo"}});
  ASSERT_FALSE(result.timedOut);
  // Leaves open whether the hosts qualify for the target release; only 3, a host that could not be
  // checked, is ruled out.
  EXPECT_NE(result.exitStatus, 3) << result.err;
  auto hosts = results();
  std::vector<std::string> names;
  for (const auto& [name, host] : hosts) names.push_back(name);
  // The map yields its names sorted, and the direct host's numeric address comes before the names
  // that start with a letter.
  EXPECT_EQ(names, (std::vector<std::string>{
                       direct.name(), "tovra-a1.east.example.com", "tovra-a2.east.example.com",
                       "tovra-a3.east.example.com", "tovra-a4.east.example.com"}));
  for (const auto& [name, host] : hosts)
    EXPECT_EQ(host.at("target").at("release").as_string(), "Tovra 8.0") << name;
  EXPECT_EQ(countOf(orvel.calls(), "tovra-b1.east.example.com: storage"), 0u);
  EXPECT_EQ(orvel.server().connectionsAccepted(), 1u);
}

TEST_F(OrvelE2eTest, RefusesWhatCannotBeChecked) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string message;
  };
  // Refused arguments end with 2, a failed login or certificate check with 3. A pattern can only
  // be judged once the inventory has been read, so those cases log in first and still end with 2.
  const std::vector<Case> cases = {
      {"a pattern that matches no cluster",
       {"--cluster", "Prod-Z"},
       {},
       2,
       "kora-hcl-check: error: argument --cluster: 'Prod-Z' matches no cluster; the inventory has "
       "4 clusters: East/tovra-lab1.east.example.com, East/Prod-A, East/Prod-B, West/Stage-C"},
      {"a datacenter pattern that matches none",
       {"--datacenter", "North"},
       {},
       2,
       "argument --datacenter: 'North' matches no datacenter"},
      {"an address that can never be a server's",
       {"--orvel", "orvel example"},
       {},
       2,
       "kora-hcl-check: error: argument --orvel: "},
      {"a rejected login",
       {},
       {{"KORA_ORVEL_PASSWORD", "wrong-Secret-42"}},
       3,
       "Orvel " + orvel.address() +
           " refused the login: Cannot complete login due to an incorrect user name or password."},
      {"an untrusted certificate",
       {},
       {{"SSL_CERT_FILE", std::nullopt}},
       3,
       "Certificate verification failed for 127.0.0.1"},
  };
  for (const Case& c : cases) {
    dir = std::make_unique<test::TempDir>();
    // The server keeps the calls of earlier cases, so their number is noted here and that many are
    // cut from the front afterwards. With 5 calls before and 8 after, only the last 3 are
    // examined.
    const std::size_t before = orvel.calls().size();
    test::ProgramResult result = run(c.args, c.env);
    EXPECT_EQ(result.exitStatus, c.status) << c.what << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << "\n" << result.err;
    // A refused run must leave no report behind, which can be told only because each case starts
    // with an empty directory.
    EXPECT_TRUE(test::reportFiles(dir->path()).empty()) << c.what;
    std::vector<std::string> calls = orvel.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    EXPECT_FALSE(anyCliCall(calls)) << c.what;
    EXPECT_EQ(result.err.find("wrong-Secret-42"), std::string::npos) << c.what;
  }
}

TEST_F(OrvelE2eTest, RefusesAHostAsCentralServer) {
  test::TestHost host{test::hostFixture("accept-70u3")};
  // Built by hand because run() would name the simulated central server. The test certificate is
  // still accepted, so the refusal comes from what the server is and not from its certificate.
  test::ProgramRun how;
  how.args = {"--non-interactive", "--hcl-url", kSampleList, "--orvel", host.name()};
  how.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
             {"debug", std::nullopt},
             {"KORA_ORVEL_PASSWORD", "x"}};
  how.workDir = dir->path().string();
  test::ProgramResult result = test::runProgram(test::consoleProgram(), how);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.err.find("is not an Orvel central server"), std::string::npos) << result.err;
  // The kind of server is settled before any login, so the credentials are not sent to a host that
  // is no central server.
  EXPECT_EQ(countOf(host.calls(), "Login"), 0u);
}

}  // namespace
}  // namespace kora
