/*
 * Host records with one or two chosen defects are judged, and the verdicts are compared with the
 * expected ones and often with the rendered page as well. Much of the risk is that page and
 * verdicts disagree, so several tests render and judge the same host and require the same answer
 * from both. The numbers behind the cases are the two LOR devices and the 32 GB for PEX that a
 * host needs. Waivers and the cluster kind asked for come in through a Judging object, which is
 * built anew for each case.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HostRecords.h"
#include "support/Errors.h"

namespace kora {
namespace {

using namespace test::hostrecords;

// A host needs two qualified LOR controllers, so with a pair a single defect is enough to turn the
// verdict. The PEX rows use one device and vary the memory or the release.
TEST(HostJudgeTest, HostVerdicts) {
  auto uncertifiedDriver = qualified("B");
  uncertifiedDriver.driverVersionSupported = false;
  auto pex = qualified("P", {KoraConfigType::koraPex});
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  // Firmware is marked unsupported and its version is emptied; the empty version has to win, since
  // there is nothing to compare with the list.
  auto firmwareUnknown = qualified("F");
  firmwareUnknown.fwVersion = "";
  firmwareUnknown.fwVersionSupported = false;
  // These are the ends of the page's two verdict lines. The status follows directly, so adding it
  // to the text checks the right line and not some other yes or no.
  const std::string lor = "devices on HCL): ";
  const std::string pexLine = "host memory is over or equal to 32GB): ";
  // Memory is rounded to whole GB before it is compared with 32: 31.5 becomes 32 and is enough,
  // 30.4 becomes 30 and is not.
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
    const HostVerdicts summary = *judged(row.host).verdicts;
    EXPECT_TRUE(has(page, lor + RenderStatus(summary.lorQualified))) << row.catches;
    // The PEX line has to be on the page exactly when the release is PEX-capable, so neither a
    // missing nor a surplus line goes unnoticed.
    EXPECT_EQ(summary.pexCapable, has(page, pexLine)) << row.catches;
    if (summary.pexCapable) {
      EXPECT_TRUE(has(page, pexLine + RenderStatus(summary.pexQualified))) << row.catches;
    }
  }

  // Releases before 8.0, and the 6.5 hosts listed as Kora 6.6, get no PEX parts at all.
  for (const char* release : {"Tovra 7.0 U3", "Kora 6.6"}) {
    auto h = host(release, {pex});
    // The host gets a network card so that the missing "Network" part is due to the release and
    // not to an empty list.
    h.pnics = std::vector<KoraHclNicInfo>{nic("hnnic0", 10000)};
    const std::string page = render(h);
    EXPECT_FALSE(has(page, "PEX")) << release;
    EXPECT_FALSE(has(page, "Network")) << release;
    // The page must end with its lists closed in balance even though the parts that usually follow
    // are left out.
    EXPECT_TRUE(page.ends_with("</ul>\n</ul>\n</ul>\n</div>")) << release;
  }
}

// The host has one qualified controller and needs two for LOR, so the second controller and its
// waiver decide the result.
TEST(HostJudgeTest, AWaiverStandsInForTheChecksAShownControllerFailed) {
  auto driver = qualified("Old driver");
  driver.deviceName = "hnhba2";
  driver.driverVersionSupported = false;
  auto offList = qualified("Off list");
  offList.deviceName = "hnhba3";
  offList.deviceOnHcl = false;
  // With no compatible kind there is nothing the waiver could make it count for: the controller is
  // waived, yet the host stays one LOR device short.
  offList.koraCompatibility = std::vector<KoraConfigType>{};
  auto noIds = driver;  // the page leaves it out
  noIds.deviceName = "hnhba64";
  noIds.vendorId.reset();
  const std::chrono::year_month_day expires = std::chrono::year(2027) / 3 / 31;
  struct Row {
    const char* catches;
    KoraHclControllerInfo second;
    std::vector<Waiver> waivers;
    bool lor;
    // A waiver that applies moves a controller from the not-qualified count to the waived one: 0
    // and 1 become 1 and 0. The controller that the page leaves out is in neither.
    int waived;
    int notQualified;
  } rows[] = {
      {"without a waiver one qualified controller is too few", driver, {}, false, 0, 1},
      {"a waiver of the controller whose driver failed makes two",
       driver,
       {{"tovra-*", "hnhba2", "by agreement <b>", expires, 3}},
       true,
       1,
       0},
      {"by PCI ids too", driver, {{"tovra-1", "1000:005d:1028:1f49", "r", expires, 3}}, true, 1, 0},
      {"a waiver of another host changes nothing",
       driver,
       {{"tovra-2", "hnhba2", "r", expires, 3}},
       false,
       0,
       1},
      {"a waiver of a qualified controller changes nothing",
       driver,
       {{"tovra-1", "hnhba1", "r", expires, 3}},
       false,
       0,
       1},
      {"a waived controller whose entry serves no cluster counts for none",
       offList,
       {{"tovra-1", "hnhba3", "r", expires, 3}},
       false,
       1,
       0},
      {"a waiver of a controller the page leaves out applies to nothing",
       noIds,
       {{"tovra-1", "hnhba64", "r", expires, 3}},
       false,
       0,
       0},
  };
  for (const auto& row : rows) {
    Judging judging;
    judging.waivers.waivers = row.waivers;
    const HostResult result = judged(host("Tovra 7.0 U3", {qualified("A"), row.second}), judging);
    // This is a reference into result, which therefore has to be a named object that lives as long
    // as the checks.
    const HostVerdicts& verdicts = *result.verdicts;
    EXPECT_EQ(verdicts.lorQualified, row.lor) << row.catches;
    EXPECT_EQ(verdicts.controllersWaived, row.waived) << row.catches;
    EXPECT_EQ(verdicts.controllersNotQualified, row.notQualified) << row.catches;
    // The release has no PEX, so no reason about PEX can remain once LOR is reached; reasons are
    // empty exactly when the host is LOR-qualified.
    EXPECT_EQ(verdicts.whyNot.empty(), row.lor) << row.catches;
    EXPECT_EQ(RenderHostReport(result).find("waived") != std::string::npos, row.waived > 0)
        << row.catches;
  }

  // A waived LOR-only controller does not make a host PEX-qualified.
  auto raid = qualified("RAID");
  // The waiver supplies the second LOR device, on a release where PEX is judged too. It lifts
  // failed checks but adds no kind the controller does not serve.
  raid.deviceName = "hnhba2";
  raid.driverVersionSupported = false;
  Judging judging;
  judging.waivers.waivers = {{"tovra-1", "hnhba2", "r", expires, 3}};
  const HostVerdicts pex = *judged(host("Tovra 8.0 U1", {qualified("A"), raid}), judging).verdicts;
  EXPECT_TRUE(pex.lorQualified);
  EXPECT_FALSE(pex.pexQualified);
  EXPECT_FALSE(pex.controllers[1].pex);
}

// On a PEX-capable release the firmware of an NVMe controller counts for LOR only if its first
// drive is of a kind that LOR can use. The host verdict, the controller's row and the firmware
// line in the detail have to say the same about it.
TEST(HostJudgeTest, AnNvmeControllerHasOneLorVerdictOnAPexCapableRelease) {
  using Kind = KoraDiskCompatibilityType;
  // Both kinds are listed as compatible and the other checks pass, so a "no" can come from the
  // drive kind alone.
  auto nvme = [](Kind firstDrive, std::string firmware = "25.5") {
    auto c = qualified("C", {KoraConfigType::kora, KoraConfigType::koraPex});
    c.controllerType = KoraControllerType::NVMe;
    c.fwVersion = std::move(firmware);
    c.disks = std::vector<KoraHclDiskInfo>{disk({firstDrive})};
    return c;
  };
  // The control case: same kinds and same drive as the first row, but without the NVMe type the
  // drive kind does not affect LOR.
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
  // The text starts at the LOR heading so that a firmware line under another heading cannot match.
  const std::string lorFirmware =
      "<li><b>Kora LOR Compatibility</b>:</li>\n<ul>\n<li>   Firmware supported: ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    // The controller is put in twice because LOR needs two devices; the host's verdict is then the
    // verdict of that one controller.
    const std::string page = render(host(row.release, {row.controller, row.controller}));
    EXPECT_TRUE(has(page, "devices on HCL): " + RenderStatus(row.lor))) << page;
    EXPECT_TRUE(has(page, "<td>C</td><td>" + RenderStatus(row.lor) + "</td>")) << page;
    // Where the detail has a LOR firmware line, the verdicts say what it says.
    if (has(page, lorFirmware)) {
      EXPECT_TRUE(has(page, lorFirmware + RenderStatus(row.lor)));
    }
  }
}

// Failed controllers are grouped by reason, and the groups appear in the order in which their
// first controller stands in the host. Shortfalls of the host, such as memory or a missing device,
// come after them.
TEST(HostJudgeTest, WhyNotNamesTheFirstFailedCheckOfEachControllerAndTheHostsShortfalls) {
  auto driver = qualified("D");
  driver.driverVersionSupported = false;
  auto offList = qualified("O");
  offList.deviceOnHcl = false;
  auto release = qualified("R");
  release.releaseSupported = false;
  release.driverVersionSupported = false;  // the release is the first check it fails
  auto firmware = qualified("F");
  firmware.fwVersionSupported = false;
  // It serves both kinds, so together with one LOR controller it makes the host LOR-qualified and
  // leaves PEX as the open question.
  auto pex = qualified("P", {KoraConfigType::kora, KoraConfigType::koraPex});
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  auto pexDriver = pex;
  pexDriver.driverVersionSupported = false;
  auto noVendor = offList;  // not in the detail list, so no reason either
  noVendor.vendorId.reset();
  using Reasons = std::vector<std::string>;
  // In the counting row the driver failure comes first and again third, which gives "2
  // controllers" at the head of the list. The controller without a vendor id would otherwise turn
  // "1 controller: not on the list" into 2.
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
  // Whole lists are compared, so a surplus reason fails as well. That matters for LOR-qualified
  // hosts, where just the reasons that keep PEX away may be told.
  for (auto& row : rows) {
    EXPECT_EQ(judged(row.host).verdicts->whyNot, row.expected) << row.catches;
  }
}

// With halves going to the even neighbour, 24.5 becomes 24 and 25.5 becomes 26. Negative values
// have to mirror that, so -25.5 becomes -26.
TEST(HostJudgeTest, RoundsHalvesToTheEvenNeighbour) {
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

// The release decides which checks apply, so a record without one has to throw with the host's
// name in the message and must not yield verdicts.
TEST(HostJudgeTest, ARecordWithoutReleaseNameIsAFailure) {
  auto h = host("x", {});
  h.releaseName.reset();
  test::expectThrowMessage<KoraError>([&] { judged(h); }, "No release name for host tovra-1");
}

// One single-tier device is enough for PEX but short of the two for LOR, so the same host changes
// its answer with the kind asked for.
TEST(HostJudgeTest, QualifiedMeansTheClusterKindTheRunAsksFor) {
  auto pex = qualified("P", {KoraConfigType::koraPex});
  pex.disks = std::vector<KoraHclDiskInfo>{disk({KoraDiskCompatibilityType::singleTier})};
  struct Row {
    const char* catches;
    KoraHostHclInfo host;
    QualifyFor qualifyFor;
    bool qualified;
  } rows[] = {
      {"PEX alone qualifies for any kind", host("Tovra 8.0 U1", {pex}), QualifyFor::any, true},
      {"but not when LOR is asked for", host("Tovra 8.0 U1", {pex}), QualifyFor::lor, false},
      {"and does when PEX is", host("Tovra 8.0 U1", {pex}), QualifyFor::pex, true},
      {"LOR alone on a release without PEX", host("Tovra 7.0 U3", {qualified("A"), qualified("B")}),
       QualifyFor::any, true},
      {"cannot qualify for PEX", host("Tovra 7.0 U3", {qualified("A"), qualified("B")}),
       QualifyFor::pex, false},
  };
  for (const auto& row : rows) {
    Judging judging;
    judging.qualifyFor = row.qualifyFor;
    const HostResult result = judged(row.host, judging);
    EXPECT_EQ(result.verdicts->qualified, row.qualified) << row.catches;
    // IsQualified works from the finished result and has to agree with the flag stored during
    // judging.
    EXPECT_EQ(IsQualified(result), row.qualified) << row.catches;
  }
}

}  // namespace
}  // namespace kora
