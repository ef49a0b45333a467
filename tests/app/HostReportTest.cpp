/*
 * Checks the HTML that one checked host is turned into, and the verdicts, counts and reasons
 * worked out beside it. The builders make a controller that is qualified, and a test then spoils
 * the fields it is about, so a changed verdict can be traced to them. The page, the verdicts, the
 * summary and the reasons are compared on the same records, because they must agree on what counts
 * as qualified. Rendering also sorts the host's controllers in place, which decides how the tests
 * call it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/HostReport.h"
#include "fakes/ControllerRecords.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "support/Errors.h"

namespace kora {
namespace {

constexpr std::int64_t kGb = 1073741824;

KoraHclDiskInfo disk(std::vector<KoraDiskCompatibilityType> types) {
  KoraHclDiskInfo d;
  d.deviceName = "t10.disk";
  d.koraDisk = true;
  d.koraCompatibility = std::move(types);
  return d;
}

// A controller that is listed and certified for the release, its driver and its firmware.
KoraHclControllerInfo qualified(const std::string& displayName,
                                std::vector<KoraConfigType> configs = {KoraConfigType::kora}) {
  return test::certifiedController(displayName, std::move(configs));
}

KoraHclNicInfo nic(const std::string& name, std::int32_t mbps) {
  KoraHclNicInfo n;
  n.deviceName = name;
  n.driverName = "hnxgb";
  n.nicLinkSpeedInMbps = mbps;
  return n;
}

// The default 64 GB is well over the 32 GB that PEX needs, so memory decides a verdict only where
// a test passes its own size. The hostname differs from the "tovra-1" given to the renderer, and
// the exact page shows the latter.
KoraHostHclInfo host(const std::string& release, std::vector<KoraHclControllerInfo> controllers,
                     std::int64_t memoryBytes = 64 * kGb) {
  KoraHostHclInfo h;
  h.hostname = "h1";
  h.hclChecked = true;
  h.releaseName = release;
  h.controllers = std::move(controllers);
  KoraHclComputeResource compute;
  compute.memory.memorySize = memoryBytes;
  h.computeResource = compute;
  return h;
}

// Takes the host by value because RenderCheckedHost reorders the controllers of the host it gets;
// the caller's record stays as it was built.
std::string render(KoraHostHclInfo h) { return RenderCheckedHost(h, {"Brex", "K740"}, "tovra-1"); }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Spelled out instead of taken from RenderStatus, so the tests that use these also pin the markup
// of the badge.
const std::string kYes = "<span class=\"label label-success\">yes</span>";
const std::string kNo = "<span class=\"label label-danger\">no</span>";

// The whole page is compared, so a change of markup, spacing or order fails here. One controller
// shows both levels of verdict: its own row says yes, while the host gets no because LOR needs
// two.
TEST(HostReportTest, RendersALorHostExactly) {
  auto c = qualified("Pelra N740P");
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  c.extraInfo[0].key = "hwglink";
  c.extraInfo[0].value = "https://hwg.example/p?id=1&x=2";
  // Must exist before render runs, as the bullets are logged while the page is built.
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
  // The log has the link in two forms, as plain text and as an anchor, and the ampersand is left
  // bare in both.
  EXPECT_TRUE(
      log.contains("HWG URL: <a href='https://hwg.example/p?id=1&x=2'>"
                   "https://hwg.example/p?id=1&x=2</a>"));
  EXPECT_TRUE(log.contains("   Driver: hnraid3 (7.7)"));
  EXPECT_TRUE(log.contains("<b>Storage Device Check</b>"));
}

// The controller passes for LOR and fails for PEX on one point, the diskGroup kind of its first
// drive. So the PEX cell and the PEX firmware line say no, while the PEX driver line still says
// yes.
TEST(HostReportTest, RendersThePexPartsOfAPexHostExactly) {
  auto nvme = qualified("NVMe SSD", {KoraConfigType::kora, KoraConfigType::koraPex});
  nvme.controllerType = KoraControllerType::NVMe;
  nvme.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::diskGroup})};
  // 30.4 GB, multiplied before dividing so that the integer division loses less than a byte. It
  // shows as 30 GB and fails the 32 GB limit.
  auto h = host("Tovra 8.0 U1", {nvme}, 30 * kGb + kGb * 4 / 10);
  // One adapter is below the advised speed and one exactly on it: 10000 Mbps shows as 10 Gbps with
  // the recommendation, 25000 Mbps as 25 Gbps with a yes.
  h.pnics = std::vector<KoraHclNicInfo>{nic("hnnic0", 10000), nic("hnnic1", 25000)};
  const std::string page = render(h);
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

// Rows sit on both sides of a limit: two good controllers against one good and one uncertified,
// 31.5 GB against 30.4 GB. Memory is rounded before it is compared, so 31.5 becomes 32 and passes,
// and 30.4 becomes 30 and fails.
TEST(HostReportTest, HostVerdicts) {
  auto uncertifiedDriver = qualified("B");
  uncertifiedDriver.driverVersionSupported = false;
  auto pex = qualified("P", {KoraConfigType::koraPex});
  // The first drive must be of the singleTier kind for PEX; with diskGroup alone the PEX verdict
  // would be no.
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  auto firmwareUnknown = qualified("F");
  // Both fields matter: the false flag alone would fail the controller, and the empty version is
  // what takes the firmware check out.
  firmwareUnknown.fwVersion = "";
  firmwareUnknown.fwVersionSupported = false;
  // These are the ends of the two verdict sentences. The badge follows directly, so sentence plus
  // badge cannot match another yes or no in the page. The plural "devices" keeps the first from
  // matching the PEX sentence.
  const std::string lor = "devices on HCL): ";
  const std::string pexLine = "host memory is over or equal to 32GB): ";
  struct Row {
    const char* catches;
    KoraHostHclInfo host;
    std::string expected;
  } rows[] = {
      {"two qualified LOR controllers qualify",
       host("Tovra 7.0 U3", {qualified("A"), qualified("B")}), lor + kYes},
      {"one of them with an uncertified driver does not",
       host("Tovra 7.0 U3", {qualified("A"), uncertifiedDriver}), lor + kNo},
      {"an empty firmware version needs no firmware verdict",
       host("Tovra 7.0 U3", {qualified("A"), firmwareUnknown}), lor + kYes},
      {"31.5 GB rounds to 32 and qualifies for PEX",
       host("Tovra 8.0 U1", {pex}, 31 * kGb + kGb / 2), pexLine + kYes},
      {"30.4 GB does not", host("Tovra 8.0 U1", {pex}, 30 * kGb + kGb * 4 / 10), pexLine + kNo},
      {"Tovra 8.0 itself is PEX-capable", host("Tovra 8.0", {pex}, 32 * kGb), pexLine + kYes},
  };
  for (auto& row : rows) {
    const std::string page = render(row.host);
    EXPECT_TRUE(has(page, row.expected)) << row.catches;
    // The overview's summary gives the verdicts the panel shows.
    const HostSummary summary = SummarizeCheckedHost(row.host, "tovra-1");
    EXPECT_TRUE(has(page, lor + RenderStatus(summary.lorQualified))) << row.catches;
    // No value in the summary must go with no PEX sentence in the page, and the other way round; a
    // host that fails PEX has the value false instead.
    EXPECT_EQ(summary.pexQualified.has_value(), has(page, pexLine)) << row.catches;
    if (summary.pexQualified) {
      EXPECT_TRUE(has(page, pexLine + RenderStatus(*summary.pexQualified))) << row.catches;
    }
  }

  // Releases before 8.0, and the 6.5 hosts listed as Kora 6.6, get no PEX parts at all.
  for (const char* release : {"Tovra 7.0 U3", "Kora 6.6"}) {
    // A PEX controller and, below, a network adapter are given on purpose, so that the release is
    // what keeps the PEX and network parts out.
    auto h = host(release, {pex});
    h.pnics = std::vector<KoraHclNicInfo>{nic("hnnic0", 10000)};
    const std::string page = render(h);
    EXPECT_FALSE(has(page, "PEX")) << release;
    EXPECT_FALSE(has(page, "Network")) << release;
    EXPECT_TRUE(page.ends_with("</ul>\n</ul>\n</ul>\n</div>")) << release;
  }
}

// The host has one qualified controller and one off the list, so LOR, which needs two, hangs on
// the waiver. A waiver counts when both its host pattern and its device fit, and the summary then
// moves the controller from not qualified to waived.
TEST(HostReportTest, AWaiverInForceMakesAControllerThatIsNotQualifiedCount) {
  auto offList = qualified("Off list");
  // A name of its own, because the other controller is hnhba1 and a waiver by name must fit just
  // one of them.
  offList.deviceName = "hnhba2";
  offList.deviceOnHcl = false;
  // With no compatible kind left, the waiver has to stand in for the listing as well as for the
  // failed check.
  offList.koraCompatibility = std::vector<KoraConfigType>{};
  const std::chrono::year_month_day expires = std::chrono::year(2027) / 3 / 31;
  // A waiver by PCI ids gives vendor, device, subVendor and subDevice in hex, the same four that
  // the detail list prints as 0x1000, 0x005d, 0x1028 and 0x1f49. The last number of a waiver is
  // its line in the waivers file, which the page shows.
  struct Row {
    const char* catches;
    std::vector<Waiver> waivers;
    bool lor;
    int waived;
    int notQualified;
  } rows[] = {
      {"without a waiver one qualified controller is too few", {}, false, 0, 1},
      {"a waiver of the controller off the list makes two",
       {{"tovra-*", "hnhba2", "by agreement <b>", expires, 3}},
       true,
       1,
       0},
      {"by PCI ids too", {{"tovra-1", "1000:005d:1028:1f49", "r", expires, 3}}, true, 1, 0},
      {"a waiver of another host changes nothing",
       {{"tovra-2", "hnhba2", "r", expires, 3}},
       false,
       0,
       1},
      {"a waiver of a qualified controller changes nothing",
       {{"tovra-1", "hnhba1", "r", expires, 3}},
       false,
       0,
       1},
  };
  for (const auto& row : rows) {
    // The judging calls take no waivers as an argument, so this object has to be built before
    // them. Each row has its own, and the one before is gone by then; otherwise the rows that
    // expect no waiver could see an earlier one.
    WaiversInForce inForce(row.waivers);
    const KoraHostHclInfo h = host("Tovra 7.0 U3", {qualified("A"), offList});
    const HostVerdicts verdicts = JudgeCheckedHost(h, "tovra-1");
    EXPECT_EQ(verdicts.lorQualified, row.lor) << row.catches;
    const HostSummary summary = SummarizeCheckedHost(h, "tovra-1");
    EXPECT_EQ(summary.lorQualified, row.lor) << row.catches;
    EXPECT_EQ(summary.controllersWaived, row.waived) << row.catches;
    EXPECT_EQ(summary.controllersNotQualified, row.notQualified) << row.catches;
    // Release 7.0 U3 has no PEX verdict to explain, so the reasons are empty exactly when LOR is
    // met.
    EXPECT_EQ(summary.whyNot.empty(), row.lor) << row.catches;
  }

  // The panel: its own badge in the summary table, the reason (escaped) and expiry in the detail.
  WaiversInForce inForce({{"tovra-1", "hnhba2", "by agreement <b>", expires, 3}});
  // On an 8.0 release the table has a LOR and a PEX column, and the waived badge must stand in
  // both.
  const std::string page = render(host("Tovra 8.0 U1", {qualified("A"), offList}));
  EXPECT_TRUE(has(page, "<td>Off list</td><td>" + RenderWaived() + "</td>\n<td>" + RenderWaived()))
      << page;
  EXPECT_TRUE(has(page, "<li>   Waived: " + RenderWaived() +
                            " until 2027-03-31 (waivers file line 3): by agreement &lt;b&gt;</li>"))
      << page;
}

// The table cell, the host's verdict and the LOR firmware line of the detail must agree. On 8.0 U1
// an NVMe controller whose first drive is singleTier only is refused for LOR, although it is
// certified. The other rows each change one condition, the drive kind, the firmware version, the
// release or the controller type, and the verdict becomes yes.
TEST(HostReportTest, AnNvmeControllerHasOneLorVerdictOnAPexCapableRelease) {
  using Kind = KoraDiskCompatibilityType;
  auto nvme = [](Kind firstDrive, std::string firmware = "25.5") {
    auto c = qualified("C", {KoraConfigType::kora, KoraConfigType::koraPex});
    c.controllerType = KoraControllerType::NVMe;
    c.fwVersion = std::move(firmware);
    c.disks = std::vector<KoraHclDiskInfo>{disk({firstDrive})};
    return c;
  };
  auto notNvme = qualified("C", {KoraConfigType::kora, KoraConfigType::koraPex});
  notNvme.disks = std::vector<KoraHclDiskInfo>{disk({Kind::singleTier})};
  struct Row {
    const char* catches;
    std::string release;
    KoraHclControllerInfo controller;
    bool lor;
  } rows[] = {
      {"a first drive of the single-tier kind only", "Tovra 8.0 U1", nvme(Kind::singleTier), false},
      {"a first drive of the disk-group kind", "Tovra 8.0 U1", nvme(Kind::diskGroup), true},
      {"no firmware version, no firmware line", "Tovra 8.0 U1", nvme(Kind::singleTier, ""), true},
      {"a release before 8.0", "Tovra 7.0 U3", nvme(Kind::singleTier), true},
      {"a controller that is not NVMe", "Tovra 8.0 U1", notNvme, true},
  };
  // The heading is part of the search because the PEX section has a firmware line with the same
  // words.
  const std::string lorFirmware =
      "<li><b>Kora LOR Compatibility</b>:</li>\n<ul>\n<li>   Firmware supported: ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    // The controller is given twice because LOR needs two devices, so the host's verdict turns on
    // this controller alone and must equal the one in its row.
    const std::string page = render(host(row.release, {row.controller, row.controller}));
    EXPECT_TRUE(has(page, "devices on HCL): " + RenderStatus(row.lor))) << page;
    EXPECT_TRUE(has(page, "<td>C</td><td>" + RenderStatus(row.lor) + "</td>")) << page;
    // Where the detail has a LOR firmware line, the verdicts say what it says.
    if (has(page, lorFirmware)) {
      EXPECT_TRUE(has(page, lorFirmware + RenderStatus(row.lor)));
    }
  }
}

// Controllers that fail the same check share one reason with a count. In the row of six, driver
// appears twice and offList, release and firmware once each, which gives four reasons; noVendor is
// off the list too but adds nothing, so that count stays 1.
TEST(HostReportTest, WhyNotNamesTheFirstFailedCheckOfEachControllerAndTheHostsShortfalls) {
  auto driver = qualified("D");
  driver.driverVersionSupported = false;
  auto offList = qualified("O");
  offList.deviceOnHcl = false;
  auto release = qualified("R");
  release.releaseSupported = false;
  release.driverVersionSupported = false;  // the release is the first check it fails
  auto firmware = qualified("F");
  firmware.fwVersionSupported = false;
  auto pex = qualified("P", {KoraConfigType::kora, KoraConfigType::koraPex});
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  // Copied after the drive is set, so the driver is the one thing that keeps this controller from
  // PEX.
  auto pexDriver = pex;
  pexDriver.driverVersionSupported = false;
  auto noVendor = offList;  // not in the detail list, so no reason either
  noVendor.vendorId.reset();
  using Reasons = std::vector<std::string>;
  // A shortage of devices is told only where no failed controller explains it. qualified("N", {})
  // fails no check but has no compatible kind, so its host is told "1 Kora LOR device, 2 needed".
  // In the last row offList explains the LOR shortage but was not listed for PEX, so the missing
  // PEX device is told as well.
  struct Row {
    const char* catches;
    KoraHostHclInfo host;
    Reasons expected;
  } rows[] = {
      {"a qualified host has no reason",
       host("Tovra 7.0 U3", {qualified("A"), qualified("B")}),
       {}},
      {"controllers counted by their first failed check, in order of appearance",
       host("Tovra 7.0 U3", {driver, offList, driver, release, firmware, noVendor}),
       {"2 controllers: driver not certified", "1 controller: not on the list",
        "1 controller: release not certified", "1 controller: firmware not certified"}},
      {"too few LOR devices without a failed controller",
       host("Tovra 7.0 U3", {qualified("A"), qualified("N", {})}),
       {"1 Kora LOR device, 2 needed"}},
      {"no controller at all", host("Kora 6.6", {}), {"no storage controller"}},
      {"LOR-qualified, short of PEX memory; the failed non-PEX controller is no reason for it",
       host("Tovra 8.0 U1", {pex, qualified("A"), offList}, 30 * kGb),
       {"memory below 32 GB"}},
      {"LOR-qualified without a PEX device",
       host("Tovra 8.0", {qualified("A"), qualified("B")}),
       {"no Kora PEX device"}},
      {"a failed PEX device is told once",
       host("Tovra 8.0 U1", {pexDriver, qualified("A"), qualified("B")}),
       {"1 controller: driver not certified"}},
      {"short of both",
       host("Tovra 8.0 U1", {offList}, 16 * kGb),
       {"1 controller: not on the list", "memory below 32 GB", "no Kora PEX device"}},
  };
  for (auto& row : rows) {
    // Here the verdicts are worked out first and passed in, while the summary below starts from
    // the host alone; both ways must give the same reasons in the same order.
    EXPECT_EQ(WhyNotQualified(row.host, JudgeCheckedHost(row.host, "tovra-1")), row.expected)
        << row.catches;
    EXPECT_EQ(SummarizeCheckedHost(row.host, "tovra-1").whyNot, row.expected) << row.catches;
  }
}

// The PEX controller comes first, then the other qualified ones, then the one that fails. The
// unnamed controller and "Lor" rank alike and come out in the order given.
TEST(HostReportTest, SortsQualifiedAndPexControllersFirstAndCountsUnnamedOnes) {
  auto listedOnly = qualified("Listed");
  listedOnly.releaseSupported = false;
  auto unnamed = qualified("");
  auto pex = qualified("Pex", {KoraConfigType::kora, KoraConfigType::koraPex});
  auto h = host("Tovra 7.0 U3", {listedOnly, unnamed, qualified("Lor"), pex});
  // Called directly and not through render(), which would sort a copy: the loop below reads the
  // new order from h itself.
  const std::string page = RenderCheckedHost(h, {}, "tovra-1");
  std::vector<std::string> order;
  for (const auto& c : h.controllers) order.push_back(*c.deviceDisplayName);
  EXPECT_EQ(order, (std::vector<std::string>{"Pex", "", "Lor", "Listed"}));
  // The unnamed controller keeps its number 2 although it has no row.
  EXPECT_TRUE(has(page, "<tr><th scope=\"row\">1</th><td>Pex</td>"));
  EXPECT_TRUE(has(page, "<tr><th scope=\"row\">3</th><td>Lor</td>"));
  EXPECT_FALSE(has(page, "<th scope=\"row\">2</th>"));
}

// Three of the four controllers fail a check, but two are counted. The one without a vendor id has
// no entry in the detail list, and the summary's number must match the marks a reader finds there.
TEST(HostReportTest, SummaryCountsTheControllersTheDetailListMarksNotQualified) {
  auto listedOnly = qualified("Listed");
  listedOnly.releaseSupported = false;
  auto offList = qualified("Off");
  offList.deviceOnHcl = false;
  auto noVendor = qualified("No vendor id");  // left out of the detail list
  noVendor.vendorId.reset();
  noVendor.deviceOnHcl = false;
  auto h = host("Tovra 7.0 U3 <b>", {listedOnly, qualified("Lor"), offList, noVendor});
  const std::string page = RenderCheckedHost(h, {}, "tovra-1");
  const HostSummary summary = SummarizeCheckedHost(h, "tovra-1");
  EXPECT_EQ(summary.controllersNotQualified, 2);
  size_t marks = 0;
  // Counts the icon of a failed controller, going on one character past each hit so that the same
  // one is not found again.
  for (size_t at = page.find("gg-close-o"); at != std::string::npos;
       at = page.find("gg-close-o", at + 1))
    ++marks;
  EXPECT_EQ(marks, 2u);
  EXPECT_EQ(summary.release, "Tovra 7.0 U3 <b>");  // escaped where it is shown
  // Only "Lor" counts, one short of the two that LOR needs.
  EXPECT_FALSE(summary.lorQualified);
  EXPECT_FALSE(summary.pexQualified.has_value());
  EXPECT_FALSE(summary.error.has_value());
}

TEST(HostReportTest, ListsTheReleasesOfAControllerNotCertifiedForTheHostsRelease) {
  auto c = qualified("Old HBA");
  c.releaseSupported = false;
  // Given out of order: the page must list them ascending, with a plain release before its update,
  // so 6.7, 6.7 U3, 7.0, 7.0 U3.
  c.releasesOnHcl =
      std::vector<std::string>{"Tovra 7.0 U3", "Tovra 6.7 U3", "Tovra 7.0", "Tovra 6.7"};
  // An extra entry with this key must not add a line of its own: the expected text closes the list
  // straight after the supported releases.
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  c.extraInfo[0].key = "releases";
  c.extraInfo[0].value = "x";
  const std::string page = render(host("Tovra 8.0 U1", {c}));
  EXPECT_TRUE(has(page, "<li>   Controller is Harnel certified for Tovra release: " + kNo +
                            "</li>\n<li>Releases supported: Tovra 6.7, Tovra 6.7 U3, Tovra 7.0, "
                            "Tovra 7.0 U3</li>\n</ul>"));
  EXPECT_FALSE(has(page, "Recommended"));
}

TEST(HostReportTest, EscapesEveryValueFromTheHostOrTheList) {
  // The detail heading turns spaces and hyphens into non-breaking spaces while the table cell
  // keeps them, so the name is expected in two forms.
  auto c = qualified("O'Neil SAS-3 <Controller>");
  c.driverName = "<b>drv</b>";
  c.driverVersion.reset();
  c.deviceId.reset();
  c.extraInfo = std::vector<KeyValue>{KeyValue{}};
  c.extraInfo[0].key = "hwglink";
  // Unlike the https link of the exact test, this value must end up as escaped text with no anchor
  // around it.
  c.extraInfo[0].value = "javascript:alert('x')";
  auto h = host("Tovra 7.0 <U3>", {c});
  const std::string page = RenderCheckedHost(h, {"A&B", "<i>"}, "<img src=x>");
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
  EXPECT_FALSE(has(page, "<a href"));
}

TEST(HostReportTest, RoundsHalvesToTheEvenNeighbour) {
  struct Row {
    std::int64_t n, d, expected;
  } rows[] = {
      {24500, 1000, 24},              // a half goes down to an even number
      {25500, 1000, 26},              // and up to one
      {25499, 1000, 25},              // below a half goes down
      {31 * kGb + kGb / 2, kGb, 32},  // memory
      {0, 1000, 0},
      {-24500, 1000, -24},  // negative values round alike
      {-25500, 1000, -26},
      {-25501, 1000, -26},
      {-25499, 1000, -25},
      // The most negative value has no opposite to round by.
      {std::numeric_limits<std::int64_t>::min(), kGb, -8589934592},
  };
  for (const auto& row : rows) EXPECT_EQ(roundHalfToEven(row.n, row.d), row.expected) << row.n;
}

TEST(HostReportTest, ARecordWithoutReleaseNameIsAFailure) {
  // No controllers are needed, as the missing release name alone must make rendering throw. The
  // message names the host by the argument "tovra-1" and not by the record's own hostname.
  auto h = host("x", {});
  h.releaseName.reset();
  test::expectThrowMessage<KoraError>([&] { RenderCheckedHost(h, {}, "tovra-1"); },
                                      "No release name for host tovra-1");
}

// The host name and the exception's text are both escaped, while the fixed markup around them
// stays as it is.
TEST(HostReportTest, ErrorFragmentEscapesHostAndFailure) {
  EXPECT_EQ(RenderHostError("a<b", KoraError("bad & worse")),
            "<div class=\"alert alert-danger\">\nProblem connecting to host a&lt;b: bad &amp; "
            "worse<p>See console output for more details.</p>\n</div>");
}

}  // namespace
}  // namespace kora
