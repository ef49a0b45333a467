/*
 * Checks the HTML report of a single host, from its summary tables to its detail list, against
 * literal markup. Records from the helpers in test::hostrecords are changed in a few fields,
 * judged and rendered, and the tests then look at the page, the judged result or the captured log.
 * Values from the host or the list have to be escaped on the page, while the log receives them
 * unescaped. A separate fragment stands in for a host that could not be reached.
 */
#include <gtest/gtest.h>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HostRecords.h"
#include "fakes/LogCapture.h"
#include "support/Errors.h"

namespace kora {
namespace {

using namespace test::hostrecords;

// Compares the whole page, so a changed space or line break fails too. The controller's own row
// says yes while the host's verdict says no, because a LOR cluster needs two compatible devices
// and this host has one. The page for this release has no PEX column and no network or memory
// part.
TEST(HostReportTest, RendersALorHostExactly) {
  auto c = qualified("Pelra N740P");
  // One empty entry is created first and filled below. The key hwglink with an https address
  // becomes a link, and its ampersand is escaped both in the address and in the visible text.
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  c.extraInfo[0].key = "hwglink";
  c.extraInfo[0].value = "https://hwg.example/p?id=1&x=2";
  test::LogCapture log;
  EXPECT_EQ(render(host("Tovra 7.0 U3", {c})),
            "<div>\n<h3>Summary</h3>\n<div>\n<ul>\n<li><b>Hostname</b>: tovra-1</li>\n"
            "<li><b>Tovra version</b>: Tovra 7.0 U3</li>\n</ul>\n</div>\n"
            "<div>Qualified for a <b>Kora LOR Cluster</b> (At least two Kora LOR compatible "
            "devices on HCL): " +
                kNo +
                "</div>\n<br><br>\n<li><b>Storage Device Check</b></li>\n"
                "<table class=\"table\"><thead><tr><th scope=\"col\" style=\"width: "
                "10%\">#</th><th scope=\"col\" style=\"width: 50%\">Storage Device "
                "Name</th><th scope=\"col\">Kora LOR compatible</th>\n</tr></thead>\n"
                "<tbody>\n<tr><th scope=\"row\">1</th><td>Pelra N740P</td><td>" +
                kYes +
                "</td>\n</tr>\n</tbody>\n</table>\n"
                "<div>For more details on hardware compatibility against Kora Cluster, please "
                "check <b>Detail Report</b> before getting started with Kora.</div>\n"
                "<h3>Detail Report</h3>\n<ul>\n<li>Hostname: tovra-1</li>\n"
                "<li>Tovra version: Tovra 7.0 U3</li>\n<li>Host Make/Model: Brex - K740</li>\n"
                "<li><b>Storage Device</b></li>\n<ul>\n"
                "<li><div class=\"gg-check-o\"><p style=\"margin-left: "
                "25px\">Pelra&nbsp;N740P</p></div></li>\n<ul>\n"
                "<li>   Device Name: hnhba1</li>\n<li>   Driver: hnraid3 (7.7)</li>\n"
                "<li>   PCI ID: vendor=0x1000, device=0x005d, subVendor=0x1028, "
                "subDevice=0x1f49</li>\n"
                "<li>   Device on Kora HCL: <span class=\"label label-success\">yes</span></li>\n"
                "<li>   Controller is Harnel certified for Tovra release: " +
                kYes +
                "</li>\n<li>   Firmware version: 25.5</li>\n"
                "<li>   Recommended firmware version: 25.5</li>\n"
                "<li>   Recommended driver version: 7.7, 7.8</li>\n"
                "<li>   Firmware supported: <span class=\"label label-success\">yes</span></li>\n"
                "<li>   Driver is Harnel certified: " +
                kYes +
                "</li>\n"
                "<li>HWG URL: <a href='https://hwg.example/p?id=1&amp;x=2'>"
                "https://hwg.example/p?id=1&amp;x=2</a></li>\n</ul>\n</ul>\n</ul>\n</div>");
  // Bullets go to the log with their values as they are.
  EXPECT_TRUE(log.contains("   HWG URL: https://hwg.example/p?id=1&x=2"));
  // The link is logged a second time with its anchor markup, and the ampersand is bare there as
  // well: escaping belongs to the page only.
  EXPECT_TRUE(
      log.contains("HWG URL: <a href='https://hwg.example/p?id=1&x=2'>"
                   "https://hwg.example/p?id=1&x=2</a>"));
  EXPECT_TRUE(log.contains("   Driver: hnraid3 (7.7)"));
  // Headings reach the log with their tags still in place.
  EXPECT_TRUE(log.contains("<b>Storage Device Check</b>"));
}

TEST(HostReportTest, RendersThePexPartsOfAPexHostExactly) {
  // Listed for both configurations, so the LOR and PEX columns can differ for one and the same
  // controller: yes for LOR, no for PEX.
  auto nvme = qualified("NVMe SSD", {KoraConfigType::kora, KoraConfigType::koraPex});
  nvme.controllerType = KoraControllerType::NVMe;
  nvme.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::diskGroup})};
  // 30 GB and four tenths is shown as 30 GB and lies below the 32 GB limit, so both the memory
  // table and the memory check in the detail list say no.
  auto h = host("Tovra 8.0 U1", {nvme}, 30 * kGb + kGb * 4 / 10);
  // Speeds go in as 10000 and 25000 and are shown as 10 and 25 Gbps. The second one sits exactly
  // on the 25 Gbps recommendation and meets it, so its row has an empty line where the first row
  // has the advice.
  h.pnics = std::vector<KoraHclNicInfo>{nic("hnnic0", 10000), nic("hnnic1", 25000)};
  const std::string page = render(h);
  // Each part is looked up on its own, so this proves that the parts are present and unbroken
  // inside, but not in which order they follow one another. A missing part is printed together
  // with the page.
  for (const std::string& part : std::vector<std::string>{
           // No PEX verdict: the only controller's first drive is for disk groups only.
           "(At lease one Kora PEX compatible device on HCL and host memory is over or equal to "
           "32GB): " +
               kNo + "</div>",
           "<th scope=\"col\">Kora LOR compatible</th>\n<th scope=\"col\">Kora PEX "
           "compatible</th>\n</tr></thead>",
           "<td>NVMe SSD</td><td>" + kYes + "</td>\n<td>" + kNo + "</td>\n</tr>",
           "<li><b>Network Device Check(For Kora PEX)</b></li>\n<table class=\"table\"><thead><tr>"
           "<th scope=\"col\" style=\"width: 10%\">#</th><th scope=\"col\" style=\"width: "
           "50%\">Network Device Name</th><th scope=\"col\" style=\"width: 5%\">Speed</th>\n"
           "<th scope=\"col\">Recommendation</th>\n</tr></thead>\n<tbody>\n"
           "<tr><th scope=\"row\">1</th><td>hnnic0</td><td>10 Gbps</td>\n"
           "<td>We recommend pnic with >= 25 Gbps for Kora PEX cluster</td>\n</tr>\n"
           "<tr><th scope=\"row\">2</th><td>hnnic1</td><td>25 Gbps</td>\n\n</tr>\n</tbody>\n"
           "</table>\n<li><b>Host Memory Check(For Kora PEX)</b></li>\n"
           "<table class=\"table\"> <thead><tr><th scope=\"col\" style=\"width: 10%\">#</th><th "
           "scope=\"col\">Memory Size</th><th scope=\"col\" style=\"width: "
           "50%\">Compatibility</th></tr></thead>\n<tbody><tr><th scope=\"row\">1</th><td>30 "
           "GB</td><td>" +
               kNo + "</td></tr></tbody>\n</table>\n",
           "<li>   Recommended driver version: 7.7, 7.8</li>\n"
           "<li><b>Kora LOR Compatibility</b>:</li>\n<ul>\n"
           "<li>   Firmware supported: <span class=\"label label-success\">yes</span></li>\n"
           "<li>   Driver is Harnel certified: " +
               kYes +
               "</li>\n</ul>\n"
               "<li><b>Kora PEX Compatibility</b>:</li>\n<ul>\n"
               "<li>   Firmware supported: <span class=\"label label-danger\">no</span></li>\n"
               "<li>   Driver is Harnel certified: " +
               kYes + "</li>\n</ul>\n</ul>\n</ul>\n",
           "<li><b>Network Device(Kora PEX)</b></li>\n<ul>\n<li>Device Name: hnnic0</li>\n<ul>\n"
           "<li>Network Speed: 10 Gbps</li>\n<li>Meet network speed requirement: <span "
           "class=\"label label-primary\">info</span> We recommend pnic with >= 25 Gbps for Kora "
           "PEX cluster</li>\n<li>Driver Name: hnxgb</li>\n</ul>\n<li>Device Name: hnnic1</li>\n"
           "<ul>\n<li>Network Speed: 25 Gbps</li>\n<li>Meet network speed requirement: <span "
           "class=\"label label-success\">yes</span></li>\n<li>Driver Name: hnxgb</li>\n</ul>\n"
           "</ul>\n<li><b>Memory Check(Kora PEX)</b></li>\n<ul>\n<li>Host Memory: 30 GB</li>\n"
           "<li>Meets host memory requirement: <span class=\"label label-danger\">no</span> "
           "physical memory is less than 32 GB</li>\n</ul>\n</ul>\n</div>"})
    EXPECT_TRUE(has(page, part)) << part << "\n---- in ----\n" << page;
}

TEST(HostReportTest, AWaivedControllerHasItsBadgeAndItsReason) {
  auto driver = qualified("Old driver");
  // The helper names its device hnhba1, as the first test shows. A different name here lets the
  // waiver below apply to this controller and not to the other one.
  driver.deviceName = "hnhba2";
  // This is the single failing check, and the waiver replaces the "no" it would cause with a
  // badge.
  driver.driverVersionSupported = false;
  Judging judging;
  // The waiver names the host, the device, the reason, the last day and its line in the waivers
  // file. All but the host and device names are shown on the page, and the markup in the reason
  // must come out escaped.
  judging.waivers.waivers = {
      {"tovra-1", "hnhba2", "by agreement <b>", std::chrono::year(2027) / 3 / 31, 3}};
  const std::string page = render(host("Tovra 8.0 U1", {qualified("A"), driver}), judging);
  // Tovra 8.0 U1 has a LOR and a PEX column, and the one waiver puts its badge into both.
  EXPECT_TRUE(
      has(page, "<td>Old driver</td><td>" + RenderWaived() + "</td>\n<td>" + RenderWaived()))
      << page;
  EXPECT_TRUE(has(page, "<li>   Waived: " + RenderWaived() +
                            " until 2027-03-31 (waivers file line 3): by agreement &lt;b&gt;</li>"))
      << page;
}

// The controllers go in as Listed, unnamed, Lor, Pex and come out as Pex, unnamed, Lor, Listed.
// PEX ones lead, then the other qualified ones in the order they came in, and the one not
// certified for the release is last.
TEST(HostReportTest, SortsQualifiedAndPexControllersFirstAndCountsUnnamedOnes) {
  auto listedOnly = qualified("Listed");
  listedOnly.releaseSupported = false;
  auto unnamed = qualified("");
  auto pex = qualified("Pex", {KoraConfigType::kora, KoraConfigType::koraPex});
  const HostResult result =
      judged(host("Tovra 7.0 U3", {listedOnly, unnamed, qualified("Lor"), pex}), {}, {});
  const std::string page = RenderHostReport(result);
  std::vector<std::string> order;
  // The dereference holds for the unnamed controller too, since its name is present but empty.
  for (const auto& c : result.record->controllers) order.push_back(*c.deviceDisplayName);
  EXPECT_EQ(order, (std::vector<std::string>{"Pex", "", "Lor", "Listed"}));
  // The unnamed controller keeps its number 2 although it has no row.
  EXPECT_TRUE(has(page, "<tr><th scope=\"row\">1</th><td>Pex</td>"));
  EXPECT_TRUE(has(page, "<tr><th scope=\"row\">3</th><td>Lor</td>"));
  EXPECT_FALSE(has(page, "<th scope=\"row\">2</th>"));
}

// Ties the number in the verdicts to what a reader can count on the page. Four controllers go in:
// one qualified, two not qualified, and one without a vendor id that is off the list as well but
// must not be counted.
TEST(HostReportTest, SummaryCountsTheControllersTheDetailListMarksNotQualified) {
  auto listedOnly = qualified("Listed");
  listedOnly.releaseSupported = false;
  auto offList = qualified("Off");
  offList.deviceOnHcl = false;
  auto noVendor = qualified("No vendor id");  // left out of the detail list
  noVendor.vendorId.reset();
  noVendor.deviceOnHcl = false;
  const HostResult result =
      judged(host("Tovra 7.0 U3 <b>", {listedOnly, qualified("Lor"), offList, noVendor}), {}, {});
  const std::string page = RenderHostReport(result);
  const HostVerdicts& summary = *result.verdicts;
  // Listed and Off make 2; counting the controller without a vendor id would make 3.
  EXPECT_EQ(summary.controllersNotQualified, 2);
  size_t marks = 0;
  // Each search starts one past the last hit, so each mark is counted once and the loop ends when
  // none is left.
  for (size_t at = page.find("gg-close-o"); at != std::string::npos;
       at = page.find("gg-close-o", at + 1))
    ++marks;
  EXPECT_EQ(marks, 2u);
  EXPECT_EQ(summary.release, "Tovra 7.0 U3 <b>");  // escaped where it is shown
  // Only one controller qualifies, and LOR needs two.
  EXPECT_FALSE(summary.lorQualified);
  EXPECT_FALSE(summary.pexCapable);
  EXPECT_FALSE(result.error.has_value());
  // The page leaves the controller without PCI ids out, and so does every count.
  EXPECT_FALSE(has(page, "No vendor id"));
  // The hidden controller keeps its entry in the verdicts, behind the three that are shown,
  // together with the reason why it has no place on the page.
  EXPECT_EQ(summary.controllers[3].notShownBecause, "no PCI ids");
}

TEST(HostReportTest, ListsTheReleasesOfAControllerNotCertifiedForTheHostsRelease) {
  auto c = qualified("Old HBA");
  c.releaseSupported = false;
  // Given out of order on purpose of the check below: the page lists them ascending, with a
  // release ahead of its own update, so 6.7 comes before 6.7 U3 and 7.0.
  c.releasesOnHcl =
      std::vector<std::string>{"Tovra 7.0 U3", "Tovra 6.7 U3", "Tovra 7.0", "Tovra 6.7"};
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  // The expected text runs from the certification line through the release list to the end of the
  // list without a gap, so this entry must not add a bullet of its own there.
  c.extraInfo[0].key = "releases";
  c.extraInfo[0].value = "x";
  const std::string page = render(host("Tovra 8.0 U1", {c}));
  EXPECT_TRUE(has(page, "<li>   Controller is Harnel certified for Tovra release: " + kNo +
                            "</li>\n<li>Releases supported: Tovra 6.7, Tovra 6.7 U3, Tovra 7.0, "
                            "Tovra 7.0 U3</li>\n</ul>"));
  // Recommended driver and firmware versions are left out when the controller is not certified for
  // the host's release.
  EXPECT_FALSE(has(page, "Recommended"));
}

TEST(HostReportTest, EscapesEveryValueFromTheHostOrTheList) {
  // The name is shown in two ways: the detail heading turns spaces and the hyphen into
  // non-breaking spaces, the table cell keeps them. The quote and the angle brackets are escaped
  // in both.
  auto c = qualified("O'Neil SAS-3 <Controller>");
  c.driverName = "<b>drv</b>";
  // Missing values must not be dereferenced: the driver version shows as N/A, and the device id as
  // 0xN/A behind its fixed prefix.
  c.driverVersion.reset();
  c.deviceId.reset();
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  c.extraInfo[0].key = "hwglink";
  // Unlike the https address in the first test, this one must stay text. Escaping alone would not
  // be enough, because a script address works inside a link without any markup characters.
  c.extraInfo[0].value = "javascript:alert('x')";
  const std::string page =
      RenderHostReport(judged(host("Tovra 7.0 <U3>", {c}), {}, {"A&B", "<i>"}, "<img src=x>"));
  for (const std::string& part : std::vector<std::string>{
           "O&#39;Neil&nbsp;SAS&nbsp;3&nbsp;&lt;Controller&gt;</p>",
           "<td>O&#39;Neil SAS-3 &lt;Controller&gt;</td>",
           "<li>   Driver: &lt;b&gt;drv&lt;/b&gt; (N/A)</li>",
           "device=0xN/A,",
           "<li><b>Hostname</b>: &lt;img src=x&gt;</li>",
           "<li>Tovra version: Tovra 7.0 &lt;U3&gt;</li>",
           "<li>Host Make/Model: A&amp;B - &lt;i&gt;</li>",
           "<li>HWG URL: javascript:alert(&#39;x&#39;)</li>",
       })
    EXPECT_TRUE(has(page, part)) << part << "\n---- in ----\n" << page;
  // Looks for any link at all, since the address above is the only value on this page that could
  // become one.
  EXPECT_FALSE(has(page, "<a href"));
}

// Both arguments are escaped, while the fragment's own tags stay markup.
TEST(HostReportTest, ErrorFragmentEscapesHostAndFailure) {
  EXPECT_EQ(RenderHostError("a<b", "bad & worse"),
            "<div class=\"alert alert-danger\">\nProblem connecting to host a&lt;b: bad &amp; "
            "worse<p>See console output for more details.</p>\n</div>");
}

}  // namespace
}  // namespace kora
