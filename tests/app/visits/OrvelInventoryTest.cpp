// The walk of a central server's inventory, against the simulator's central server in the same
// process: what it finds, what it warns about, and which clusters the patterns choose.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/visits/OrvelInventory.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "sim/InProcessTransport.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

// Also handed to the parser with each inventory, since the host entries name their fixture by a
// relative path.
const std::string kFixtures = KORA_SOURCE_DIR "/fixtures/orvel";

// A host entry of the test inventories.
std::string host(const std::string& name, const std::string& more = "") {
  // `more` is pasted right after the fixture, so it has to bring its own leading comma: with `,
  // "vanishes": true` the entry ends in `.json", "vanishes": true}`. The doubled braces are how
  // fmt writes single ones. Nothing is escaped for JSON, so a name must already be valid inside a
  // JSON string.
  return fmt::format(R"({{"host": "{}", "fixture": "../hosts/accept-80u1.json"{}}})", name, more);
}

// Takes the inside of the datacenters array, without its brackets. The login written here is the
// one walk() reads back from the parsed inventory and logs in with.
std::string inventoryOf(const std::string& datacenters) {
  return R"({"login": {"userName": "u", "password": "p"}, "datacenters": [)" + datacenters + "]}";
}

// The inventory as the walk returned it, along with a flat text form of its clusters, so that a
// test can compare a whole walk with a list of strings.
struct Walked {
  OrvelInventory inventory;
  // "datacenter/cluster: host[state, maintenance], ..." per cluster, in walk order.
  std::vector<std::string> clusters;
};

// Parses the JSON, serves it from a management API in this process, logs in and walks from the
// root folder. Errors of the walk are not caught, so a test can expect them.
Walked walk(const std::string& json) {
  sim::OrvelInventory served = sim::parseOrvelInventory(json, kFixtures);
  // Both are copied out before `served` is moved into the API, after which its members can no
  // longer be relied on.
  const std::string user = served.userName;
  const std::string password = served.password;
  sim::ManagementApi api(std::move(served));
  auto stub = std::make_shared<SoapStubAdapter>(std::make_unique<sim::InProcessTransport>(api),
                                                "tal.version.version15");
  ServiceInstance si("ServiceInstance", stub);
  ServiceContent content = si.RetrieveServiceContent();
  content.sessionManager.Login(user, password);
  Walked walked;
  // The walk hands its reads to this runner as numbered tasks. They run one after another on the
  // single logged-in stub, which keeps the results the same from run to run.
  walked.inventory = WalkOrvelInventory(
      content.rootFolder.ref(),
      [&](std::size_t count,
          const std::function<void(std::size_t, const std::shared_ptr<StubAdapter>&)>& task) {
        for (std::size_t i = 0; i < count; ++i) task(i, stub);
      });
  for (const OrvelCluster& cluster : walked.inventory.clusters) {
    std::vector<std::string> hosts;
    // A cluster holds indexes into the inventory's list of hosts, not the hosts themselves.
    for (std::size_t index : cluster.hosts) {
      const OrvelHost& h = walked.inventory.hosts[index];
      hosts.push_back(fmt::format("{}[{}{}]", h.name, h.connectionState,
                                  h.maintenanceMode ? ", maintenance" : ""));
    }
    // A stand-alone host comes as a cluster that bears the host's own name, hence the mark. An
    // empty cluster ends after the colon and space, as in "West/Stage-C: ".
    walked.clusters.push_back(fmt::format("{}/{}{}: {}", cluster.datacenter, cluster.name,
                                          cluster.standalone ? " (stand-alone)" : "",
                                          fmt::join(hosts, ", ")));
  }
  return walked;
}

// Looks for a part of the text, so the tests don't depend on the full wording of a warning.
bool warned(const OrvelInventory& inventory, const std::string& part) {
  for (const std::string& warning : inventory.warnings)
    if (warning.find(part) != std::string::npos) return true;
  return false;
}

TEST(OrvelInventoryTest, WalksTheSampleInventory) {
  Walked walked = walk(readFile(kFixtures + "/two-sites.json"));
  // Nested folders, a stand-alone host after the folders of its level, an empty cluster.
  EXPECT_EQ(
      walked.clusters,
      (std::vector<std::string>{
          "East/tovra-lab1.east.example.com (stand-alone): tovra-lab1.east.example.com[connected]",
          "East/Prod-A: tovra-a1.east.example.com[connected], "
          "tovra-a2.east.example.com[connected], tovra-a3.east.example.com[connected, "
          "maintenance], tovra-a4.east.example.com[connected]",
          "East/Prod-B: tovra-b1.east.example.com[connected], "
          "tovra-b2.east.example.com[disconnected], tovra-b3.east.example.com[connected]",
          "West/Stage-C: "}));
  EXPECT_TRUE(walked.inventory.warnings.empty())
      << fmt::format("{}", fmt::join(walked.inventory.warnings, "\n"));
  EXPECT_EQ(walked.inventory.hosts.front().version, "6.5.0");
}

// Each case puts one obstacle into a small inventory and lists the clusters that must still be
// found, together with a part of the warning that tells of the obstacle.
TEST(OrvelInventoryTest, TellsWhatCannotBeWalkedAndWalksTheRest) {
  struct Case {
    const char* what;
    std::string datacenters;
    std::vector<std::string> clusters;
    std::string warning;
  };
  // In the loop, folder G links back to F, which holds it: cluster C is still listed once. The
  // host labelled x stays in A, where it is met first, and B keeps just h2. A host name with
  // markup or one already taken is replaced, by host-4 and host-5 in these rows, while the
  // cluster's markup is kept as it is. The line end in the datacenter's name turns into U+FFFD,
  // whose three UTF-8 bytes are spelled out in the expected text; the X after them is no hex
  // digit, so the escape ends there.
  const std::vector<Case> cases = {
      {"a loop of folders",
       R"({"name": "D", "hostFolder": [{"folder": "F", "label": "f", "children": [
            {"folder": "G", "children": [{"link": "f"}, {"cluster": "C", "hosts": [)" +
           host("h1") + "]}]}]}]}",
       {"D/C: h1[connected]"},
       "a second time"},
      {"a host in two clusters",
       R"({"name": "D", "hostFolder": [{"cluster": "A", "hosts": [)" +
           host("h1", R"(, "label": "x")") + R"(]}, {"cluster": "B", "hosts": [{"link": "x"}, )" +
           host("h2") + "]}]}",
       {"D/A: h1[connected]", "D/B: h2[connected]"},
       "it is checked once, in A"},
      {"a cluster that vanishes",
       R"({"name": "D", "hostFolder": [{"cluster": "Gone", "vanishes": true, "hosts": [)" +
           host("h1") + R"(]}, {"cluster": "B", "hosts": [)" + host("h2") + "]}]}",
       {"D/B: h2[connected]"},
       "could not be read while it was walked"},
      {"a host that vanishes",
       R"({"name": "D", "hostFolder": [{"cluster": "A", "hosts": [)" +
           host("h1", R"(, "vanishes": true)") + ", " + host("h2") + "]}]}",
       {"D/A: h2[connected]"},
       "could not be read while the inventory was walked"},
      {"names with markup and line ends",
       R"({"name": "D\nX", "hostFolder": [{"cluster": "<b>A</b>", "hosts": [)" + host("<i>h1</i>") +
           ", " + host("h2", R"(, "connectionState": "notResponding")") + "]}]}",
       {"D\xEF\xBF\xBDX/<b>A</b>: host-4[connected], h2[notResponding]"},
       "which cannot be a host's name"},
      {"two hosts of one name",
       R"({"name": "D", "hostFolder": [{"cluster": "A", "hosts": [)" + host("h1") + ", " +
           host("h1") + "]}]}",
       {"D/A: h1[connected], host-5[connected]"},
       "as another host is"},
  };
  for (const Case& c : cases) {
    Walked walked = walk(inventoryOf(c.datacenters));
    EXPECT_EQ(walked.clusters, c.clusters) << c.what;
    EXPECT_TRUE(warned(walked.inventory, c.warning))
        << c.what << ": " << fmt::format("{}", fmt::join(walked.inventory.warnings, "\n"));
  }
}

// Puts 100000 empty folders side by side in one datacenter, well past the 25000 objects that the
// error names. The walk must give up with a KoraError instead of returning a part of the
// inventory.
TEST(OrvelInventoryTest, StopsAtAHundredThousandEntries) {
  std::string folders;
  for (int i = 0; i < 100000; ++i)
    folders += fmt::format(R"({}{{"folder": "f{}"}})", i ? "," : "", i);
  try {
    walk(inventoryOf(R"({"name": "D", "hostFolder": [)" + folders + "]}"));
    FAIL() << "walked without end";
  } catch (const KoraError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 25000 objects"), std::string::npos) << e.what();
  }
}

// An empty list of patterns sets no limit. A cluster pattern may match the bare name, as "Stage-?"
// does, or the name with its datacenter, as "East/Prod-B" does. When both kinds are given a
// cluster has to match both: "*" with "East" leaves out Stage-C, which lies in West.
TEST(OrvelInventoryTest, PatternsChooseClusters) {
  const OrvelInventory inventory = walk(readFile(kFixtures + "/two-sites.json")).inventory;
  struct Case {
    std::vector<std::string> clusters;
    std::vector<std::string> datacenters;
    std::vector<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {{}, {}, {"tovra-lab1.east.example.com", "Prod-A", "Prod-B", "Stage-C"}},
      {{"Prod-*"}, {}, {"Prod-A", "Prod-B"}},
      {{"East/Prod-B", "Stage-?"}, {}, {"Prod-B", "Stage-C"}},
      {{}, {"W*"}, {"Stage-C"}},
      {{"*"}, {"East"}, {"tovra-lab1.east.example.com", "Prod-A", "Prod-B"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> chosen;
    for (const OrvelCluster* cluster : SelectOrvelClusters(inventory, c.clusters, c.datacenters))
      chosen.push_back(cluster->name);
    EXPECT_EQ(chosen, c.chosen) << fmt::format("{} / {}", fmt::join(c.clusters, " "),
                                               fmt::join(c.datacenters, " "));
  }
  struct Bad {
    std::vector<std::string> clusters;
    std::vector<std::string> datacenters;
    std::string message;
  };
  // One pattern without a match fails the whole choice, even though Prod-A beside it matches. In
  // the last row Stage-C and East each match something, but no cluster satisfies the two together,
  // which has a message of its own.
  const std::vector<Bad> bad = {
      {{"Prod-A", "Prod-X"},
       {},
       "argument --cluster: 'Prod-X' matches no cluster; the inventory has 4 clusters: "
       "East/tovra-lab1.east.example.com, East/Prod-A, East/Prod-B, West/Stage-C"},
      {{}, {"North"}, "argument --datacenter: 'North' matches no datacenter;"},
      {{"Stage-C"}, {"East"}, "no cluster matches both --cluster and --datacenter;"},
  };
  for (const Bad& b : bad) {
    try {
      SelectOrvelClusters(inventory, b.clusters, b.datacenters);
      ADD_FAILURE() << b.message;
    } catch (const NoClusterMatches& e) {
      // Compares just as many characters as the row gives, so a row may stop early: the last two
      // end at the semicolon and leave out what follows it.
      EXPECT_EQ(std::string(e.what()).substr(0, b.message.size()), b.message);
    }
  }
}

// Without patterns an empty result is fine. Once a pattern is given it must match something, and
// in an empty inventory even "*" does not.
TEST(OrvelInventoryTest, AnInventoryWithoutClustersGivesNoneUnlessAPatternAsks) {
  const OrvelInventory inventory = walk(inventoryOf(R"({"name": "D"})")).inventory;
  EXPECT_TRUE(SelectOrvelClusters(inventory, {}, {}).empty());
  EXPECT_THROW(SelectOrvelClusters(inventory, {"*"}, {}), NoClusterMatches);
}

// The names run from C00 to C24, padded to two digits. The message gives the full count but lists
// twenty, so C19 is the last one named and C20 the first one left out.
TEST(OrvelInventoryTest, NamesTheFirstTwentyClustersOfMany) {
  std::string clusters;
  for (int i = 0; i < 25; ++i)
    clusters += fmt::format(R"({}{{"cluster": "C{:02}"}})", i ? "," : "", i);
  const OrvelInventory inventory =
      walk(inventoryOf(R"({"name": "D", "hostFolder": [)" + clusters + "]}")).inventory;
  try {
    SelectOrvelClusters(inventory, {"nothing"}, {});
    FAIL();
  } catch (const NoClusterMatches& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("has 25 clusters, the first 20: D/C00, D/C01"), std::string::npos) << text;
    EXPECT_NE(text.find("D/C19"), std::string::npos);
    EXPECT_EQ(text.find("D/C20"), std::string::npos);
  }
}

}  // namespace
}  // namespace kora
