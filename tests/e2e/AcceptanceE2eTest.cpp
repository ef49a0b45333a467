// The console program as an administrator runs it: hosts of three releases, two of one release
// whose CLIs describe their records differently, one failing and one named twice, checked against a
// list served over HTTP, in one run and one report.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/cli/CommandLine.h"
#include "app/report/ReportPage.h"
#include "app/results/ResultsCodec.h"
#include "fakes/LoopbackServer.h"
#include "fakes/ProgramRun.h"
#include "fakes/ResultsSchema.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "sim/HclFeedServer.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

using test::TestHost;

// 2^30 bytes as a 64-bit value, so that 30 * kGiB, which is beyond 32 bits, does not overflow when
// a fixture's memory size is worked out.
constexpr std::int64_t kGiB = 1073741824;
// The badges exactly as the page writes them. The expectations below are built from them and
// compared byte for byte, so a change to the badge's markup has to be made here as well.
const std::string kYes = "<span class=\"label label-success\">yes</span>";
const std::string kNo = "<span class=\"label label-danger\">no</span>";

// The hosts in the order the user names them; the host of release 7.0 U3 is named twice.
enum Tab { kRelease65, kRelease70, kPex, kShortOfMemory, kBroken, kRelease70Again, kTabs };

// One run of the program over the whole fleet, shared by the tests of the suite: the run is the
// costly part (handshakes, a download, six visits); every test reads its report and log.
struct FleetRun {
  // Members are initialised in the order of their declaration, and several depend on that: the
  // hosts must exist before names asks for their names, and all of them before the constructor's
  // body starts the program.
  TestHost release65{test::hostFixture("accept-65")};
  TestHost release70{test::hostFixture("accept-70u3")};
  // Visited first, on a CLI that has no driver column for network adapters; the next host of the
  // same release has it, and its answers must be read with its own description.
  TestHost pex{[] {
    // A lambda called on the spot, because the fixture has to be changed before the host is built
    // from it. With the Driver column missing, this host's network details show "N/A" for both
    // adapters.
    auto fixture = test::hostFixture("accept-80u1");
    fixture.cliLacks["network.nic"] = {"Driver"};
    return fixture;
  }()};
  // The same fixture as pex but with its CLI whole and its memory cut, so the two hosts differ in
  // just the points that the panel rows compare: the PEX verdict, the driver names and the memory
  // details.
  TestHost shortOfMemory{[] {
    auto fixture = test::hostFixture("accept-80u1");
    // Integer arithmetic: 32212254720 + 429496729 = 32641751449 bytes. The page shows it as 30 GB,
    // below the 32 GB that PEX asks for.
    fixture.memorySize = 30 * kGiB + 4 * kGiB / 10;  // 30.4 GB
    return fixture;
  }()};
  // Answers the version query, then fails the inventory's PCI listing.
  TestHost broken{test::hostFixture(
      "accept-70u3", "",
      R"([{"on": "hardware.pci", "kind": "soapFault", "message": "PCI listing failed"}])")};
  // Declared before listServer, whose lambda assigns it. In the reverse order, a pointer assigned
  // while listServer was being built would be wiped by this member's own initialisation.
  std::shared_ptr<sim::HclFeed> feed;
  // Serves the sample list from the loopback address. The feed handle is kept so that a test can
  // count the downloads and the destructor can stop it.
  test::LoopbackServer listServer{[this](httplib::Server& server) {
    feed = sim::mountHclFeed(server,
                             {.documentFile = KORA_SOURCE_DIR "/fixtures/hcl/sample-hcl.json"});
  }};
  // Working directory of the program; the report and results.json are both looked for here after
  // the run.
  test::TempDir dir;
  // Must stay in step with the enum Tab, since the tests use a tab's number as the index into this
  // vector. Entries 1 and 5 are the same host, which gives six tabs from five hosts.
  std::vector<std::string> names{release65.name(),     release70.name(), pex.name(),
                                 shortOfMemory.name(), broken.name(),    release70.name()};
  test::ProgramResult result;
  std::string reportName;
  std::string report;

  // Plays the whole session and keeps what came of it, asserting nothing itself: the checks are
  // left to the tests, and the first of them reports a run that went wrong together with its log.
  FleetRun() {
    // Nothing on the command line: the list URL, the host names and the password are typed at
    // the prompts; then ENTER at the pause after the failing host and at the one at the end.
    test::ProgramRun run;
    // A relative name, which the program resolves against run.workDir, so that the file ends up in
    // dir and runs do not overwrite each other's results.
    run.args = {"--json", "results.json"};
    // The input is given in full before the program starts, so its lines must come in the order of
    // the prompts: list URL, host names, password, then one empty line for each of the two pauses.
    // One prompt more or less would shift all later answers.
    run.input = listServer.url("/service/kora/all.json") + "\n";
    // Comparing addresses finds the last element, which works because name is a reference into the
    // vector. Comparing values would not do if the last name were repeated right before itself.
    // The result is one line, "a b c" and so on, closed by a newline.
    for (const auto& name : names) run.input += name + (&name == &names.back() ? "\n" : " ");
    run.input += "demo\n\n\n";
    // SSL_CERT_FILE is where OpenSSL looks for its trusted certificates, here the one the
    // simulated hosts are tested with. The other entries carry no value: a certificate directory,
    // a debug switch or a proxy taken over from the developer's shell could change how this run
    // behaves.
    run.env = {{"SSL_CERT_FILE", test::testCertificateFile()},
               {"SSL_CERT_DIR", std::nullopt},
               {"debug", std::nullopt},
               {"http_proxy", std::nullopt},
               {"HTTP_PROXY", std::nullopt}};
    run.workDir = dir.path().string();
    result = test::runProgram(test::consoleProgram(), run);
    auto files = test::reportFiles(dir.path());
    // The report is read just when there is exactly one. With none or several, reportName and
    // report stay empty, and the first test stops on the empty report and prints the log.
    if (files.size() == 1) {
      reportName = files[0];
      report = readFile(dir / reportName);
    }
  }
  // The body of a destructor runs before the members are destroyed, so the feed is stopped while
  // listServer still exists. The check covers a feed that was not mounted.
  ~FleetRun() {
    if (feed) feed->stop();
  }

  // The markup of one tab's panel: from its opening tag to the next panel (or the page's end).
  std::string panel(int tab) const {
    // The first tab has the class "active"; for the others the placeholder is empty and leaves a
    // blank before the quote, so tab 2 is searched as class='tab-pane ' id='tab2'. The id makes
    // the match unique to one tab.
    const std::string open = fmt::format("<div role='tabpanel' class='tab-pane {}' id='tab{}'>",
                                         tab == 0 ? "active" : "", tab);
    size_t start = report.find(open);
    // A panel that is not there comes back as an empty string. A row expecting some text to be
    // absent would hold on it too, so each tab with such a row needs another row that expects text
    // to be present.
    if (start == std::string::npos) return {};
    start += open.size();
    size_t end = report.find("<div role='tabpanel'", start);
    // The last tab has no panel after it, so its text runs on to the end of the page and includes
    // whatever follows the panel there.
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
};

// Holds the one FleetRun for all tests of the suite. The tests read it and do not change it, so
// they can run in any order or alone; a single selected test still pays for the whole run.
class AcceptanceE2eTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. A plain pointer puts the start
  // and the end of the run under the control of these two functions instead of static
  // initialisation.
  static void SetUpTestSuite() { fleet = new FleetRun; }
  static void TearDownTestSuite() {
    delete fleet;
    // Cleared so that a repeated run of the suite in the same process starts from the same state
    // as the first one.
    fleet = nullptr;
  }
  static FleetRun* fleet;
};

// Null until SetUpTestSuite has run, so nothing may use it during static initialisation.
FleetRun* AcceptanceE2eTest::fleet = nullptr;

// Comes first because its failures explain the others: it looks at the exit status and the log
// before anything depends on the report's contents.
TEST_F(AcceptanceE2eTest, RunAsksForWhatIsMissingAndEndsNormallyWithOneReport) {
  const auto& run = fleet->result;
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("Unknown Error"), std::string::npos) << run.err;
  ASSERT_FALSE(fleet->report.empty()) << run.err;
  // The whole standard output is compared, so an additional prompt or a log line on this stream
  // fails the test. The prompts follow each other without line breaks because the answers come
  // from the prepared input and are not echoed. The pause for an error appears once, for the one
  // failing host.
  EXPECT_EQ(run.out,
            "Enter a valid URL for the HCL (leave blank for "
            "http://hcl.harnel.com/service/kora/all.json): "
            "Enter hostname [hostname ...]: "
            "Enter password for user root: "
            "Please review error. Press ENTER to continue ..."
            "Exiting program. Press ENTER to continue ...");
  // One download serves all six visits; a fetch per host would be counted here as more than one.
  EXPECT_EQ(fleet->feed->documentRequests(), 1);
}

TEST_F(AcceptanceE2eTest, TabsFollowTheGivenOrderWithTheRepeatedHostTwice) {
  // All six items are joined into one string without separators and searched as a whole, which
  // proves in one step that they are complete, adjacent and in the order given.
  std::string tabs;
  for (int i = 0; i < kTabs; ++i)
    tabs += fmt::format(
        "<li role='presentation' class='{0}'><a href='#tab{1}' aria-controls='tab{1}' "
        "role='tab' data-toggle='tab'>{2}</a></li>",
        i == 0 ? "active" : "", i, fleet->names[static_cast<size_t>(i)]);
  EXPECT_NE(fleet->report.find(tabs), std::string::npos) << fleet->report;
  // Both tabs of the repeated host show the one fragment of its later visit.
  const std::string first = fleet->panel(kRelease70), again = fleet->panel(kRelease70Again);
  // Has to stop the test here: an empty string is a prefix of every text, so the next check would
  // pass without having compared anything.
  ASSERT_FALSE(first.empty());
  // rfind with position 0 matches at the start or not at all, so this is a prefix test. Equality
  // would not hold, as the repeated host is the last tab and its panel runs to the end of the
  // page.
  EXPECT_EQ(again.rfind(first, 0), 0u) << again;
}

TEST_F(AcceptanceE2eTest, OverviewCountsEachHostOnceAndHasARowPerTab) {
  const std::string& report = fleet->report;
  const size_t overview = report.find("<section id=\"overview\"");
  ASSERT_NE(overview, std::string::npos);
  EXPECT_LT(overview, report.find("<ul class=\"nav-tabs\""));
  // The expected numbers add up: 5 different hosts, less 1 that failed, make 4 checked. Of those,
  // the 6.5 host qualifies for LOR, pex for PEX, and the 7.0 U3 host and the one short of memory
  // for neither, so 1 + 1 + 2 = 4.
  struct Count {
    const char* kind;
    int number;
  };
  // The repeated host counts once; the two hosts of 8.0 U1 have one LOR drive each.
  // Checked are the hosts visited without failure; the host of release 7.0 U3 qualifies for none.
  for (const auto& [kind, number] : {Count{"given", 5}, Count{"checked", 4}, Count{"lor", 1},
                                     Count{"pex", 1}, Count{"notqualified", 2}, Count{"failed", 1}})
    EXPECT_NE(report.find(fmt::format("data-count=\"{}\" aria-pressed=\"false\"><span "
                                      "class=\"overview-number\">{}</span>",
                                      kind, number)),
              std::string::npos)
        << kind;
  // Each search starts where the one before ended, so the rows must come in tab order. Without the
  // moving position, the search for tab 5 would find the repeated host's first row, that of tab 1.
  size_t at = overview;
  for (int i = 0; i < kTabs; ++i) {
    const std::string& name = fleet->names[static_cast<size_t>(i)];
    at = report.find(fmt::format("data-host=\"{}\" data-kinds=\"", name), at);
    ASSERT_NE(at, std::string::npos) << "row of tab " << i;
    // Ties the row to its tab: the link must carry both the number of the tab and the name of the
    // host, which tells the two rows of the repeated host apart.
    at = report.find(
        fmt::format("\"><td><a class=\"overview-host\" href=\"#tab{}\">{}</a>", i, name), at);
    ASSERT_NE(at, std::string::npos) << "row of tab " << i;
  }
  EXPECT_NE(report.find("<td>Tovra 8.0 U1</td><td>" + kNo + "</td><td>" + kNo +
                        "</td><td class=\"newest-ready\">none</td><td>0</td>"),
            std::string::npos)
      << "the host short of memory";
  // The newest release a host is ready for as it is, whatever release it runs.
  EXPECT_NE(report.find("<td class=\"newest-ready\">Kora 6.6</td>"), std::string::npos);
}

TEST_F(AcceptanceE2eTest, EachPanelShowsItsVerdictsTablesAndDetails) {
  // The verdict up to its badge; the rows append kYes or kNo and the closing tag, so that the
  // sentence and its answer are matched as one piece.
  const std::string lorVerdict =
      "<div>Qualified for a <b>Kora LOR Cluster</b> (At least two Kora LOR compatible devices on "
      "HCL): ";
  const std::string pexVerdict =
      "<div>Qualified for a <b>Kora PEX Cluster</b> (At lease one Kora PEX compatible device on "
      "HCL and host memory is over or equal to 32GB): ";
  // The warning for a controller that is not on the list. A listed controller gets the release and
  // driver lines instead, so this text also shows which branch the page took.
  const std::string notListed =
      "<li>   Device on Kora HCL: <span class=\"label label-danger\">no</span> (This controller "
      "can not be used to attach Kora Disks. If you are not planning to use it for Kora, please "
      "ignore this warning.)</li>";
  // The NVMe block of a certified drive: LOR and PEX firmware verdicts from its first drive.
  auto nvmeBlock = [](const std::string& firmware, bool lor, bool pex) {
    // The driver answer {4} is used in both lists and is yes each time, so the firmware alone
    // decides between LOR and PEX. For example, ("9CV10410", false, true) gives LOR firmware no,
    // PEX firmware yes, and two recommended versions; "0106" recommends itself.
    return fmt::format(
        "<li>   Firmware version: {0}</li>\n"
        "<li>   Recommended firmware version: {1}</li>\n"
        "<li>   Recommended driver version: 1.2.4.11-1hnw.801.0.0.21495797</li>\n"
        "<li><b>Kora LOR Compatibility</b>:</li>\n<ul>\n"
        "<li>   Firmware supported: {2}</li>\n"
        "<li>   Driver is Harnel certified: {4}</li>\n</ul>\n"
        "<li><b>Kora PEX Compatibility</b>:</li>\n<ul>\n"
        "<li>   Firmware supported: {3}</li>\n"
        "<li>   Driver is Harnel certified: {4}</li>\n</ul>\n",
        firmware, firmware == "0106" ? "0106" : "9CV10200, 9CV10410", lor ? kYes : kNo,
        pex ? kYes : kNo, kYes);
  };
  // The cell for the recommendation is left out altogether for the 25 Gbps adapter, where an empty
  // line remains; hence the two newlines in a row after its speed.
  const std::string pexNetwork =
      "<th scope=\"col\">Recommendation</th>\n</tr></thead>\n<tbody>\n"
      "<tr><th scope=\"row\">1</th><td>hnnic0</td><td>10 Gbps</td>\n"
      "<td>We recommend pnic with >= 25 Gbps for Kora PEX cluster</td>\n</tr>\n"
      "<tr><th scope=\"row\">2</th><td>hnnic1</td><td>25 Gbps</td>\n\n</tr>\n</tbody>";
  // Both hosts of 8.0 U1 have the same two adapters, so the driver names are the one thing that
  // varies between them: "N/A" twice for the host whose CLI lacks the column, hnxgb and hnice for
  // the other.
  auto pexNetworkDetails = [](const std::string& driver0, const std::string& driver1) {
    return "<li>Device Name: hnnic0</li>\n<ul>\n<li>Network Speed: 10 Gbps</li>\n"
           "<li>Meet network speed requirement: <span class=\"label label-primary\">info</span> "
           "We recommend pnic with >= 25 Gbps for Kora PEX cluster</li>\n<li>Driver Name: " +
           driver0 +
           "</li>\n</ul>\n<li>Device Name: hnnic1</li>\n<ul>\n<li>Network Speed: 25 Gbps</li>\n"
           "<li>Meet network speed requirement: " +
           kYes + "</li>\n<li>Driver Name: " + driver1 + "</li>\n</ul>";
  };
  // The first badge is for LOR, the second for PEX. Each drive is good for one of the two: LOR
  // needs two devices and gets one, so the host fails it; PEX needs one and gets it, so the host
  // passes if its memory suffices.
  const std::string pexControllers =
      "<th scope=\"col\">Kora PEX compatible</th>\n</tr></thead>\n<tbody>\n"
      "<tr><th scope=\"row\">1</th><td>Quell Corporation Q7-N5600 NVMe SSD</td><td>" +
      kNo + "</td>\n<td>" + kYes + "</td>\n</tr>\n" +
      "<tr><th scope=\"row\">2</th><td>KOVANI KM6-R NVMe SSD</td><td>" + kYes + "</td>\n<td>" +
      kNo + "</td>\n</tr>\n</tbody>";

  // catches says in the failure message what the row is there to detect. shown has a default so
  // that rows can leave it out; false means the text must not be in the panel.
  struct Row {
    int tab;
    const char* catches;
    std::string text;
    bool shown = true;
  };
  // Each row is searched on its own within one tab's panel, so the order of the rows does not
  // matter and a text in another host's panel does not count. The second tab of the repeated host
  // needs no rows, as its panel is compared with the first one's above.
  const std::vector<Row> rows = {
      {kRelease65, "release 6.5 is filed as Kora 6.6", "<li><b>Tovra version</b>: Kora 6.6</li>"},
      {kRelease65, "two qualified controllers make a LOR host", lorVerdict + kYes + "</div>"},
      {kRelease65, "Kora 6.6 is no PEX-capable release", "Kora PEX", false},
      {kRelease65, "the driver the list certifies for Kora 6.6",
       "<li>   Recommended driver version: 7.703.18.00-1OEM.650.0.0.4598673</li>\n"
       "<li>   Driver is Harnel certified: " +
           kYes + "</li>"},
      {kRelease65, "make and model of the host",
       "<li>Host Make/Model: Brex Inc. - Vantaline K630</li>"},

      {kRelease70, "one qualified controller is not enough for LOR", lorVerdict + kNo + "</div>"},
      {kRelease70, "7.0 U3: no PEX line, column, network or memory table or detail", "Kora PEX",
       false},
      {kRelease70, "7.0 U3: no network details either", "Device Name: hnnic0", false},
      {kRelease70,
       "sorted rows; the adapter without a name keeps its number 4; the name escaped once",
       "<tbody>\n<tr><th scope=\"row\">1</th><td>Lumetra Pelra N730 Mini</td><td>" + kYes +
           "</td>\n</tr>\n<tr><th scope=\"row\">2</th><td>Quorratec Smart Array N408i-a SR "
           "Mk-10</td><td>" +
           kNo + "</td>\n</tr>\n<tr><th scope=\"row\">3</th><td>Talvo TLV-1886</td><td>" + kNo +
           "</td>\n</tr>\n<tr><th scope=\"row\">5</th><td>O&#39;Neil SAS-3 Controller</td><td>" +
           kNo + "</td>\n</tr>\n</tbody>\n</table>"},
      {kRelease70, "the heading encodes the apostrophe, the blanks and the hyphen",
       "<li><div class=\"gg-close-o\"><p style=\"margin-left: "
       "25px\">O&#39;Neil&nbsp;SAS&nbsp;3&nbsp;Controller</p></div></li>"},
      {kRelease70, "PCI ids: four padded digits, then no padding",
       "<li>   PCI ID: vendor=0x1bd4, device=0x0033, subVendor=0x1bd4, subDevice=0x33</li>"},
      {kRelease70, "a controller off the list",
       "<li>   Driver: oneil_sas3 (3.1.0)</li>\n" +
           std::string("<li>   PCI ID: vendor=0x1bd4, "
                       "device=0x0033, subVendor=0x1bd4, "
                       "subDevice=0x33</li>\n") +
           notListed},
      {kRelease70, "on the list, not for 7.0 U3: releases by version words, no recommendations",
       "<li>   Controller is Harnel certified for Tovra release: " + kNo +
           "</li>\n<li>Releases supported: Kora 6.6, Tovra 6.7 U3, Tovra 8.0, Tovra 8.0 U1</li>\n"
           "<li>HWG URL: <a href='https://hcl.harnel.com/kora/guide?id=51886'>"
           "https://hcl.harnel.com/kora/guide?id=51886</a></li>\n</ul>"},
      {kRelease70, "listed for the release with a driver the list does not certify",
       "<li>   Recommended driver version: 70.4149.0.5000-1OEM.700.1.0.15843807</li>\n"
       "<li>   Driver is Harnel certified: " +
           kNo + "</li>"},
      {kRelease70, "the certified controller recommends every listed driver version",
       "<li>   Recommended driver version: 7.716.03.00-1hnw.703.0.0.19193900, "
       "7.718.02.00-1OEM.700.1.0.15843807</li>\n<li>   Driver is Harnel certified: " +
           kYes + "</li>"},

      {kPex, "8.0 U1 is PEX-capable", "<li><b>Tovra version</b>: Tovra 8.0 U1</li>"},
      {kPex, "one of two qualified NVMe drives counts for LOR, as its firmware line says",
       lorVerdict + kNo + "</div>"},
      {kPex, "a single-tier drive and 31.5 GB (rounded to 32) make a PEX host",
       pexVerdict + kYes + "</div>"},
      {kPex, "LOR and PEX columns follow the first disk of each drive", pexControllers},
      {kPex, "10 Gbps gets the recommendation cell, 25 Gbps an empty piece", pexNetwork},
      {kPex, "memory rounded half to even",
       "<tbody><tr><th scope=\"row\">1</th><td>32 GB</td><td>" + kYes + "</td></tr></tbody>"},
      {kPex, "a drive certified for single tier only: LOR no, PEX yes",
       nvmeBlock("9CV10410", false, true)},
      {kPex, "a drive whose first disk is only disk group: LOR yes, PEX no",
       nvmeBlock("0106", true, false)},
      {kPex, "network details: info badge below 25 Gbps, yes from 25",
       pexNetworkDetails("N/A", "N/A")},
      {kPex, "memory details",
       "<li>Host Memory: 32 GB</li>\n<li>Meets host memory requirement: " + kYes +
           " physical memory is larger than or equal to 32 GB</li>"},

      {kShortOfMemory, "30.4 GB keeps the host out of PEX", pexVerdict + kNo + "</div>"},
      {kShortOfMemory, "and its drives for LOR as on the host before", lorVerdict + kNo + "</div>"},
      {kShortOfMemory, "the drivers its own CLI describes, unlike the host visited before",
       pexNetworkDetails("hnxgb", "hnice")},
      {kShortOfMemory, "memory details below the threshold",
       "<li>Host Memory: 30 GB</li>\n<li>Meets host memory requirement: " + kNo +
           " physical memory is less than 32 GB</li>"},

      {kBroken, "the failing host's panel starts with its name and verdict",
       fmt::format("<h2 class=\"host-heading\"><span class=\"host-name\">{}</span> <span "
                   "class=\"verdict outcome-failed\">failed</span></h2>\n<div class=\"alert",
                   fleet->names[kBroken])},
      {kShortOfMemory, "a panel starts with its host's name and verdict",
       fmt::format("<h2 class=\"host-heading\"><span class=\"host-name\">{}</span> <span "
                   "class=\"verdict outcome-notqualified\">not qualified</span></h2>\n<div>\n"
                   "<h3>Summary</h3>",
                   fleet->names[kShortOfMemory])},
      {kBroken, "the failing host's tab holds the error fragment",
       fmt::format("<div class=\"alert alert-danger\">\nProblem connecting to host {}: PCI listing "
                   "failed<p>See console output for more details.</p>\n</div>",
                   fleet->names[kBroken])},
      {kBroken, "and nothing of a report", "<h3>Summary</h3>", false},
  };
  for (const auto& row : rows) {
    const std::string panel = fleet->panel(row.tab);
    // One comparison covers both kinds of row: whether the text was found has to equal shown.
    // EXPECT rather than ASSERT lets one run list every row that differs.
    EXPECT_EQ(panel.find(row.text) != std::string::npos, row.shown)
        << "tab " << row.tab << ": " << row.catches << "\n--- text\n"
        << row.text << "\n--- panel\n"
        << panel;
  }
}

TEST_F(AcceptanceE2eTest, LogTellsTheRunAndRepeatsTheBullets) {
  const auto& err = fleet->result.err;
  const auto& names = fleet->names;
  struct Row {
    const char* catches;
    std::string line;
  };
  // Each line is searched with " - " before it and a newline after it. It must therefore be the
  // complete message of a log entry, and added words at either end would fail the row.
  const std::vector<Row> rows = {
      {"the list is downloaded", "Downloading latest HCL DB ..."},
      {"its publication time in UTC", "HCL current as of: 2024-03-15 04:30:00"},
      {"a bullet is logged without its list-item tags",
       "Releases supported: Kora 6.6, Tovra 6.7 U3, Tovra 8.0, Tovra 8.0 U1"},
      {"the guide link is logged before its bullet",
       "   HWG URL: https://hcl.harnel.com/kora/guide?id=51886"},
      {"a bullet's markup is logged as it is", "<b>Network Device Check(For Kora PEX)</b>"},
      {"the failing host's cause", "ProcessHost Exception: PCI listing failed"},
      {"the failing host by name",
       fmt::format("Connect to Remote Host {} Error. Please check host connection",
                   names[kBroken])},
      {"where the report is", "Wrote report to " + fleet->reportName},
      {"how to read it", "Please use a browser to view report output file " + fleet->reportName},
  };
  for (const auto& row : rows)
    EXPECT_NE(err.find(" - " + row.line + "\n"), std::string::npos)
        << row.catches << ": " << row.line << "\n"
        << err;

  // Newest release first, hosts of one version in the order given; the repeated host twice.
  // Each visit starts with its progress line.
  const std::vector<int> visits = {kPex,    kShortOfMemory,  kRelease70,
                                   kBroken, kRelease70Again, kRelease65};
  // Carried through both searches of every visit, which forces the sequence progress, fetch, next
  // progress. The fetch lines of visits 3 and 5 are identical, as both are of the repeated host,
  // so a search from the start would find the wrong one.
  size_t at = 0;
  for (size_t i = 0; i < visits.size(); ++i) {
    const std::string& name = names[static_cast<size_t>(visits[i])];
    // Pairs the place in the visiting order with the name from the tab order: the first visit is
    // to tab 2, logged as host 1 of 6.
    const std::string progress = fmt::format(" - Checking host {} of 6: {}\n", i + 1, name);
    const std::string fetch = fmt::format(" - Fetching hardware information of host {}...\n", name);
    at = err.find(progress, at);
    ASSERT_NE(at, std::string::npos) << "visit " << i + 1 << " out of order\n" << err;
    at = err.find(fetch, at);
    ASSERT_NE(at, std::string::npos) << "visit " << i + 1 << " without its fetch\n" << err;
  }
}

// The time in the expectation is that of the sample list, the same instant the log test expects as
// 2024-03-15 04:30:00; another sample list means changing both.
TEST_F(AcceptanceE2eTest, TheListsAgeIsShownAndAStaleListWarnedAboutOnce) {
  // The template's date, and the list's time as the page shows times, with its zone.
  EXPECT_NE(fleet->report.find("Generated " + FormatReportDate(std::time(nullptr)) +
                               " &middot; HCL published " +
                               FormatPageTime(*ParseIsoUtc("2024-03-15T04:30:00Z")) + " &middot;"),
            std::string::npos);
  const auto& err = fleet->result.err;
  // The number before the text is left out of the search because the age grows by one each day,
  // while the list's date is fixed and stays beyond the limit of 90 days.
  const size_t warning =
      err.find(" days old (older than 90 days); its verdicts may be out of date\n");
  ASSERT_NE(warning, std::string::npos) << err;
  // The text " days old" is 9 characters long, so starting 10 after its beginning skips the
  // warning just found, and any further match would be a second one.
  EXPECT_EQ(err.find("days old", warning + 10), std::string::npos);
}

// The results as JSON with the hosts' names (their ports change from run to run) as "<tab>".
std::string normalisedResults(const FleetRun& fleet) {
  // Works on the text before it is parsed, which reaches a name wherever it stands as a whole
  // string, whatever the structure around it.
  std::string text = readFile(fleet.dir / "results.json");
  for (size_t i = 0; i < fleet.names.size(); ++i) {
    // The quotes belong to the search so that a name that begins another, such as one with port
    // 4433 beside one with 44331, is not replaced inside the longer one. A name within a longer
    // text stays as it is. The repeated host is already replaced as "host1" when index 5 comes, so
    // "host5" does not occur.
    const std::string quoted = "\"" + fleet.names[i] + "\"";
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at))
      text.replace(at, quoted.size(), fmt::format("\"host{}\"", i));
  }
  return text;
}

TEST_F(AcceptanceE2eTest, ResultsAsJsonFollowTheSchemaAndTheGoldenFile) {
  ASSERT_TRUE(std::filesystem::exists(fleet->dir / "results.json")) << fleet->result.err;
  // An empty string means no violations; comparing with it prints the violations themselves when
  // there are some.
  EXPECT_EQ(test::resultsSchemaViolations(fleet->dir / "results.json"), "");
  const std::string actual = normalisedResults(*fleet);
  const std::string goldenFile = KORA_SOURCE_DIR "/fixtures/results/acceptance.golden.json";
  auto golden = boost::json::parse(readFile(goldenFile));
  // Takes the version of the program under test, so the golden file need not be changed with each
  // new version.
  golden.as_object()["programVersion"] = ProgramVersion();
  // The time of the run differs from run to run; the schema has checked its form.
  const auto parsed = boost::json::parse(actual);
  // ASSERT, because at() throws on a missing key and would hide the real cause.
  ASSERT_TRUE(parsed.as_object().contains("runTime"));
  golden.as_object()["runTime"] = parsed.at("runTime");
  // Compares the parsed values, so blanks and the order of an object's keys make no difference,
  // while the order within arrays does.
  if (parsed != golden) {
    // Leaves the normalised results in the build directory for comparison with the golden file.
    // programVersion and runTime may differ there too, since those two were aligned in memory
    // alone.
    writeFile(KORA_BINARY_DIR "/acceptance.results.json", actual);
    ADD_FAILURE() << "results differ from " << goldenFile << "; written to " KORA_BINARY_DIR
                  << "/acceptance.results.json";
  }
}

}  // namespace
}  // namespace kora
