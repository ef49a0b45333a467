/*
 * Hosts are checked against a target release with small HCL documents loaded into KoraHclUtil, and
 * the verdict word, the plan for each controller and the texts drawn from them are compared. The
 * two fixtures differ in the list they load: kList knows LOR alone, while kPexList has an NVMe
 * drive that serves one or both pool kinds depending on release and firmware. CheckTargetRelease
 * is called directly where the target alone matters; TargetPexTest::judge also judges the host at
 * its own release, so that both views can be compared. The last tests cover how releases are
 * collected, ordered, shortened and looked up by name.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/report/ReportOverview.h"
#include "app/report/UpgradeSection.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/HostRecords.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

// Two RAID controllers certified for Kora on "Tovra 7.0 U3" with driver "drv" 2.0 and firmware
// fw2; neither is listed on "Tovra 7.0".
constexpr const char* kList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "eula": {},
  "supportedReleases": ["Tovra 7.0", "Tovra 7.0 U3"],
  "data": {"controller": [
    {"vid": "1000", "did": "0097", "svid": "1000", "ssid": "1", "id": 7, "model": "RAID A",
     "koraSupport": {"mode": ["Kora"]},
     "releases": {"Tovra 7.0 U3": {"drv": {"2.0": {"firmware": "fw2"}}}}},
    {"vid": "1000", "did": "0098", "svid": "1000", "ssid": "1", "id": 8, "model": "RAID B",
     "koraSupport": {"mode": ["Kora"]},
     "releases": {"Tovra 7.0 U3": {"drv": {"2.0": {"firmware": "fw2"}}}}}]}})";

KoraHclControllerInfo controller(std::int64_t deviceId, std::string driverName, std::string driver,
                                 std::string fw) {
  KoraHclControllerInfo c;
  // The name uses the decimal device id: 0x97 gives hnhba151 and 0x98 gives hnhba152, the names
  // that later tests look for.
  c.deviceName = "hnhba" + std::to_string(deviceId);
  c.vendorId = 0x1000;
  c.deviceId = deviceId;
  c.subVendorId = 0x1000;
  // Together the four ids match the entries of the lists, where this one is written as "1"; a
  // different value would leave the controller off the list.
  c.subDeviceId = 1;
  c.driverName = std::move(driverName);
  c.driverVersion = std::move(driver);
  c.fwVersion = std::move(fw);
  c.diskMode = "Hybrid";
  return c;
}

class TargetReleaseTest : public test::HclStoreFixture {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, so that this list is the one in place when the test
    // starts.
    test::HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(boost::json::parse(kList));
  }
};

// Two LOR devices are needed at the target. Ready means they are there already, changes needed
// means the planned updates bring them about, and not certified means that even those updates are
// not enough.
TEST_F(TargetReleaseTest, VerdictAtTheTargetWeighsThePlannedChanges) {
  struct Row {
    const char* catches;
    KoraHclControllerInfo a, b;
    TargetVerdict verdict;
  };
  // In the fourth row the first controller can go from driver 1.0 to 2.0, but the list has no
  // driver "other" for the second. One device is the most the changes can reach, so the word is
  // not "changes needed".
  const Row rows[] = {
      {"both certified as they are", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "drv", "2.0", "fw2"), TargetVerdict::ready},
      {"one driver to change", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "drv", "1.0", "fw2"), TargetVerdict::changesNeeded},
      {"driver and firmware to change on both", controller(0x97, "drv", "1.0", "fw1"),
       controller(0x98, "drv", "1.0", "fw0"), TargetVerdict::changesNeeded},
      {"a change that cannot make two LOR devices", controller(0x97, "drv", "1.0", "fw2"),
       controller(0x98, "other", "2.0", "fw2"), TargetVerdict::notCertified},
      {"nothing to change, one controller without a pair", controller(0x97, "drv", "2.0", "fw2"),
       controller(0x98, "other", "2.0", "fw2"), TargetVerdict::notCertified},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    KoraHostHclInfo host;
    host.hostname = "h";
    // Neither controller is listed on the host's own release, so a "ready" shows that the target
    // is what gets judged.
    host.releaseName = "Tovra 7.0";
    host.controllers.push_back(row.a);
    host.controllers.push_back(row.b);
    const TargetResult target = CheckTargetRelease(host, "Tovra 7.0 U3", "h", Judging{});
    EXPECT_EQ(target.verdict, row.verdict);
    EXPECT_FALSE(target.downgrade);
    // A controller gets a plan even if nothing needs to change or nothing can be done for it.
    EXPECT_EQ(target.controllers.size(), 2u);
  }
  // The same check towards an older release: it is flagged as a downgrade, and a controller that
  // is certified today loses its listing there.
  KoraHostHclInfo newer;
  newer.hostname = "h";
  newer.releaseName = "Tovra 7.0 U3";
  newer.controllers.push_back(controller(0x97, "drv", "2.0", "fw2"));
  const TargetResult down = CheckTargetRelease(newer, "Tovra 7.0", "h", Judging{});
  EXPECT_TRUE(down.downgrade);
  EXPECT_EQ(down.controllers.at(0).reason, "not certified on Tovra 7.0");
}

// Releases with PEX: an NVMe drive (144d:a824:144d:a801, Kora and Kora PEX) whose firmware N1 is
// certified for disk groups only on "Tovra 8.0", for both pool kinds on "Tovra 8.0 U1", where N2
// serves single-tier pools only; a RAID controller (1000:0097:1000:1) listed on "Tovra 8.0 U1"
// with driver "drv" 2.0 (firmwares fw2 and fw3) and 3.0 (fw4).
constexpr const char* kPexList = R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "eula": {},
  "supportedReleases": ["Tovra 8.0", "Tovra 8.0 U1"],
  "data": {"controller": [
    {"vid": "1000", "did": "0097", "svid": "1000", "ssid": "1", "id": 7, "model": "RAID A",
     "koraSupport": {"mode": ["Kora"]},
     "releases": {"Tovra 8.0 U1": {"drv": {
       "2.0": {"firmwares": [{"firmware": "fw2"}, {"firmware": "fw3"}]},
       "3.0": {"firmwares": [{"firmware": "fw4"}]}}}}}],
   "ssd": [{"vid": "144d", "did": "a824", "svid": "144d", "ssid": "a801", "id": 9,
    "devicetype": "NVMe", "model": "NVMe 1", "koraSupport": {"mode": ["Kora", "Kora PEX"]},
    "releases": {
      "Tovra 8.0": {"hnnvme": {"1.0": {"firmwares": [
        {"firmware": "N1", "koraSupport": {"tier": ["AF-Cache"]}}]}}},
      "Tovra 8.0 U1": {"hnnvme": {"1.0": {"firmwares": [
        {"firmware": "N1", "koraSupport": {"tier": ["SingleTier-Storage", "AF-Cache"]}},
        {"firmware": "N2", "koraSupport": {"tier": ["SingleTier-Storage"]}}]}}}}}]}})";

// The ids are those of the NVMe entry in kPexList and the driver is the listed one, so the
// firmware passed in and the release decide which kinds the drive serves. The number keeps several
// drives of one host apart.
KoraHclControllerInfo drive(int n, std::string fw) {
  KoraHclControllerInfo c;
  c.deviceName = "hnhba" + std::to_string(n);
  c.deviceDisplayName = "NVMe " + std::to_string(n);
  c.vendorId = 0x144d;
  c.deviceId = 0xa824;
  c.subVendorId = 0x144d;
  c.subDeviceId = 0xa801;
  c.driverName = "hnnvme";
  c.driverVersion = "1.0";
  c.fwVersion = std::move(fw);
  c.controllerType = KoraControllerType::NVMe;
  c.diskMode = "All Flash";
  // The controller brings one disk of its own, as the drive kinds are judged on a controller's
  // disks.
  KoraHclDiskInfo disk;
  disk.deviceName = "nvme" + std::to_string(n);
  c.disks.push_back(disk);
  return c;
}

class TargetPexTest : public test::HclStoreFixture {
 protected:
  void SetUp() override {
    test::HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(boost::json::parse(kPexList));
  }
  // The host as a run with `target` judges it: its own release and the target.
  static HostResult judge(KoraHostHclInfo host, const std::string& target,
                          const Judging& judging = {}) {
    // The target check comes first and works on the host as collected, before CheckAllAgainstHcl
    // is run on it for its own release. The call to JudgeHost has to be last, since it moves both
    // the host and the target result away.
    TargetResult atTarget = CheckTargetRelease(host, target, "h", judging);
    KoraHclUtil::CheckAllAgainstHcl(host, host.releaseName, /*includeExtraInfo=*/true);
    return JudgeHost("h", std::move(host), {"Brex", "K740"}, std::move(atTarget), judging);
  }
};

// A drive with N2 serves single-tier pools, so one of them makes a PEX host but no LOR host. Two
// drives with N1 serve both kinds on "Tovra 8.0 U1" and just LOR on "Tovra 8.0". Whether that is
// enough depends on the kind the run asks for.
TEST_F(TargetPexTest, TheVerdictWordFollowsTheKindsThatCount) {
  struct Row {
    const char* catches;
    std::string release, target;
    std::vector<KoraHclControllerInfo> controllers;
    QualifyFor qualifyFor;
    TargetVerdict verdict;
    // A lost kind is reported whatever the verdict word is: the same host loses PEX in both of the
    // last rows, yet is ready in one and not certified in the other.
    std::vector<std::string> loses;
  };
  const Row rows[] = {
      {"a PEX-only host at its own release is ready, as its own verdict says",
       "Tovra 8.0 U1",
       "Tovra 8.0 U1",
       {drive(1, "N2")},
       QualifyFor::any,
       TargetVerdict::ready,
       {}},
      {"... and not when LOR is what counts",
       "Tovra 8.0 U1",
       "Tovra 8.0 U1",
       {drive(1, "N2")},
       QualifyFor::lor,
       TargetVerdict::notCertified,
       {}},
      {"a host losing PEX at the target says so",
       "Tovra 8.0 U1",
       "Tovra 8.0",
       {drive(1, "N1"), drive(2, "N1")},
       QualifyFor::any,
       TargetVerdict::ready,
       {"loses Kora PEX at Tovra 8.0"}},
      {"... and is not ready when PEX is what counts",
       "Tovra 8.0 U1",
       "Tovra 8.0",
       {drive(1, "N1"), drive(2, "N1")},
       QualifyFor::pex,
       TargetVerdict::notCertified,
       {"loses Kora PEX at Tovra 8.0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    Judging judging;
    judging.qualifyFor = row.qualifyFor;
    const HostResult result =
        judge(test::hostrecords::host(row.release, row.controllers), row.target, judging);
    ASSERT_TRUE(result.target);
    EXPECT_EQ(result.target->verdict, row.verdict);
    EXPECT_EQ(result.target->loses, row.loses);
    // With the target equal to the host's own release two separate paths answer the same question,
    // so they must not differ.
    if (row.release == row.target) {
      EXPECT_EQ(result.target->lorQualified, result.verdicts->lorQualified);
      EXPECT_EQ(result.target->pexQualified, result.verdicts->pex());
    }
  }
}

TEST_F(TargetPexTest, AChangeNoVerdictNeedsIsAdviceAndLeavesReady) {
  // Two NVMe drives make the host LOR and PEX qualified; the RAID controller's firmware fw1 is not
  // listed, and no verdict needs it.
  KoraHclControllerInfo raid = controller(0x97, "drv", "2.0", "fw1");
  raid.deviceDisplayName = "RAID A";
  const HostResult result =
      judge(test::hostrecords::host("Tovra 8.0 U1", {drive(1, "N1"), drive(2, "N1"), raid}),
            "Tovra 8.0 U1");
  ASSERT_TRUE(result.target);
  EXPECT_TRUE(result.target->lorQualified);
  EXPECT_EQ(result.target->pexQualified, true);
  EXPECT_EQ(result.target->verdict, TargetVerdict::ready);
  const auto& plans = result.target->controllers;
  // The plan is looked up by name, so the test does not depend on the order of the plans.
  const auto plan = std::find_if(plans.begin(), plans.end(),
                                 [](const auto& p) { return p.deviceName == "hnhba151"; });
  ASSERT_NE(plan, plans.end());
  // The plan still proposes the listed firmware; the advice flag is what keeps it from turning
  // "ready" into "changes needed".
  EXPECT_EQ(plan->step, PlanStep::change);
  EXPECT_TRUE(plan->advice);
}

// A plan prefers to keep the driver when the list has it and picks a firmware that serves as many
// of the controller's kinds as possible. Driver 2.0 with fw9 stays at 2.0 and goes to fw3, while
// the unlisted 1.0 goes to the newest pair, 3.0 with fw4.
TEST_F(TargetPexTest, ThePlanTakesThePairThatCertifies) {
  struct Row {
    const char* catches;
    KoraHclControllerInfo controller;
    PlanStep step;
    std::optional<std::string> driverTo, fwTo;
    // These two exclude each other here: an empty firmware cannot be called wrong, so it is marked
    // unknown and the listed one is named without counting as a change.
    bool fwChange, fwUnknown;
  };
  const Row rows[] = {
      {"a listed firmware that serves both kinds where the host's serves single-tier only",
       drive(1, "N2"), PlanStep::change, "1.0", "N1", true, false},
      {"nothing to change for a firmware that serves both", drive(1, "N1"),
       PlanStep::nothingToChange, "1.0", "N1", false, false},
      {"an empty firmware is unknown: no change, the listed one named", drive(1, ""),
       PlanStep::nothingToChange, "1.0", "N1", false, true},
      {"no listed pair matches: the newest", controller(0x97, "drv", "1.0", "fw9"),
       PlanStep::change, "3.0", "fw4", true, false},
      {"the firmware alone changes where the driver is listed",
       controller(0x97, "drv", "2.0", "fw9"), PlanStep::change, "2.0", "fw3", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    KoraHclControllerInfo second = row.controller;
    // The second controller is a copy with another name, since one alone could never make a LOR
    // host.
    second.deviceName += "b";
    const HostResult result =
        judge(test::hostrecords::host("Tovra 8.0 U1", {row.controller, second}), "Tovra 8.0 U1");
    ASSERT_TRUE(result.target);
    // Both controllers have the same data, so the first plan speaks for the second too.
    const ControllerPlan& plan = result.target->controllers.at(0);
    EXPECT_EQ(plan.step, row.step);
    EXPECT_EQ(plan.driverTo, row.driverTo);
    EXPECT_EQ(plan.fwTo, row.fwTo);
    EXPECT_EQ(plan.fwChange, row.fwChange);
    EXPECT_EQ(plan.fwUnknown, row.fwUnknown);
    // Either way the two controllers make a LOR host once the plans are carried out.
    EXPECT_TRUE(result.target->plannedLor);
  }
  // The single-tier firmware makes a PEX host that the planned firmware makes LOR too.
  Judging lor;
  // Asking for LOR makes the firmware change count. Two drives with N2 are no LOR devices; moving
  // them to N1 makes them so, and the plan is then needed and no longer mere advice.
  lor.qualifyFor = QualifyFor::lor;
  const HostResult pex =
      judge(test::hostrecords::host("Tovra 8.0 U1", {drive(1, "N2"), drive(2, "N2")}),
            "Tovra 8.0 U1", lor);
  EXPECT_EQ(pex.target->verdict, TargetVerdict::changesNeeded);
  EXPECT_FALSE(pex.target->controllers.at(0).advice);
}

// The drive gives one LOR device on either release and the RAID controller has to be the second,
// so the verdict at the target depends on whether its waiver holds there.
TEST_F(TargetPexTest, TodaysWaiversHoldAtTheTargetOnlyWhenTheyNameIt) {
  // The RAID controller's driver 1.0 is waived on "Tovra 8.0 U1"; the list names it on no other
  // release, so on "Tovra 8.0" only a waiver that names that release keeps the host LOR qualified.
  KoraHclControllerInfo raid = controller(0x97, "drv", "1.0", "fw2");
  raid.deviceDisplayName = "RAID A";
  const KoraHostHclInfo host = test::hostrecords::host("Tovra 8.0 U1", {drive(1, "N1"), raid});
  struct Row {
    const char* catches;
    // The releases a waiver names extend it to a target. If the list is empty, the waiver holds
    // for the host's release of today and no further.
    std::vector<std::string> releases;
    TargetVerdict verdict;
    bool restsOnWaiver;
  };
  const Row rows[] = {
      {"a waiver for today's release only", {}, TargetVerdict::notCertified, false},
      {"a waiver naming the target without the product word", {"8.0"}, TargetVerdict::ready, true},
      {"a waiver naming another release", {"Tovra 8.0 U2"}, TargetVerdict::notCertified, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    Judging judging;
    // The host part is "h" because that is the name judge hands to both checks.
    Waiver waiver{"h", "hnhba151", "by agreement", std::chrono::year(2099) / 1 / 1, 1};
    waiver.releases = row.releases;
    judging.waivers.waivers.push_back(waiver);
    const HostResult result = judge(host, "Tovra 8.0", judging);
    // Today's verdict rests on the waiver in all three rows, even where it names another release,
    // so a difference at the target cannot come from the host's present state.
    EXPECT_TRUE(result.verdicts->lorQualified);
    ASSERT_TRUE(result.target);
    EXPECT_EQ(result.target->verdict, row.verdict);
    EXPECT_EQ(result.target->lorQualified, row.verdict == TargetVerdict::ready);
    EXPECT_EQ(result.target->restsOnWaiver, row.restsOnWaiver);
    const auto& plans = result.target->controllers;
    const auto plan = std::find_if(plans.begin(), plans.end(),
                                   [](const auto& p) { return p.deviceName == "hnhba151"; });
    ASSERT_NE(plan, plans.end());
    // A waiver does not hide the finding: the reason stays in the plan, and the two flags tell
    // where the waiver applies.
    EXPECT_EQ(plan->reason, "not certified on Tovra 8.0");
    EXPECT_TRUE(plan->waivedToday);
    EXPECT_EQ(plan->waivedAtTarget, row.restsOnWaiver);
    const std::string section = RenderUpgradeSection(*result.target);
    // The page has to tell the two cases apart, or a reader could take today's waiver as valid
    // after the upgrade.
    EXPECT_NE(section.find(row.restsOnWaiver ? ">waived<" : ">waived today only<"),
              std::string::npos)
        << section;
  }
}

// Four controllers: a needs a new driver, b a new firmware, and the last two have a driver the
// list does not know. Updating a and b gives the two LOR devices, so the verdict is "changes
// needed" while two controllers stay uncertified. The texts must say so.
TEST_F(TargetReleaseTest, TheOverviewTellsWhatTheChangesLeaveUncertified) {
  KoraHostHclInfo host;
  host.hostname = "h";
  host.releaseName = "Tovra 7.0";
  KoraHclControllerInfo a = controller(0x97, "drv", "1.0", "fw2");
  KoraHclControllerInfo b = controller(0x98, "drv", "2.0", "fw1");
  KoraHclControllerInfo c = controller(0x97, "other", "2.0", "fw2");
  // The name is set by hand because a and c have the same device id and would both be called
  // hnhba151.
  c.deviceName = "hnhba9";
  for (auto* each : {&a, &b, &c}) each->deviceDisplayName = each->deviceName;
  host.controllers = std::vector<KoraHclControllerInfo>{a, b, c, c};
  host.controllers[3].deviceName = "hnhba10";
  const TargetResult changes = CheckTargetRelease(host, "Tovra 7.0 U3", "h", Judging{});
  EXPECT_EQ(changes.verdict, TargetVerdict::changesNeeded);
  EXPECT_EQ(WhatToDoText(changes),
            "update drv 1.0 -> 2.0; update the firmware of hnhba152 fw1 -> fw2; 2 controllers "
            "stay not certified");
  HostResult result;
  // The result holds nothing but the target, which is all that the cell needs for this text.
  result.target = changes;
  EXPECT_NE(RenderTargetCell(&result).find("2 controllers stay not certified"), std::string::npos);
  EXPECT_NE(
      RenderUpgradeSection(changes).find("2 controllers stay not certified after the changes"),
      std::string::npos);

  // With the unknown driver alone no update is left to propose, so the cell gives the reason and
  // not a list of steps.
  host.controllers = std::vector<KoraHclControllerInfo>{c};
  const TargetResult none = CheckTargetRelease(host, "Tovra 7.0 U3", "h", Judging{});
  EXPECT_EQ(none.verdict, TargetVerdict::notCertified);
  result.target = none;
  EXPECT_NE(RenderTargetCell(&result).find("1 controller: driver not certified"), std::string::npos)
      << RenderTargetCell(&result);
}

TEST_F(TargetReleaseTest, TheReleasesTheEntriesNameAreTargetsToo) {
  // kList names "Tovra 7.0" only in supportedReleases and "Tovra 7.0 U3" in both.
  EXPECT_EQ(KoraHclUtil::getHclDbKnownReleases(),
            (std::vector<std::string>{"Tovra 7.0 U3", "Tovra 7.0"}));
  boost::json::object list = boost::json::parse(kList).as_object();
  // Without this member the names can come from the entries alone. "Tovra 7.0" then disappears,
  // since no entry mentions it.
  list.erase("supportedReleases");
  // The second controller gets a release that occurs nowhere else in the list, so finding it shows
  // that more than the first entry is read.
  list["data"].as_object()["controller"].as_array()[1].as_object()["releases"].as_object().emplace(
      "Tovra 8.0", boost::json::parse(R"({"drv": {"3.0": {"firmware": "fw3"}}})"));
  KoraHclUtil::updateHclDb(list);
  const std::vector<std::string> known = KoraHclUtil::getHclDbKnownReleases();
  EXPECT_EQ(known, (std::vector<std::string>{"Tovra 8.0", "Tovra 7.0 U3"}));
  EXPECT_EQ(ResolveTargetRelease("8.0", known), "Tovra 8.0");
}

// One controller is fine on "Tovra 7.0 U3" and the other needs a driver there; neither is listed
// on "Tovra 7.0". The host is therefore ready on no release, and the newest ready one is empty.
TEST_F(TargetReleaseTest, EveryReleaseAtAGlanceKeepsTheThirtyNewest) {
  KoraHostHclInfo host;
  host.hostname = "h";
  host.releaseName = "Tovra 7.0";
  host.controllers.push_back(controller(0x97, "drv", "2.0", "fw2"));
  host.controllers.push_back(controller(0x98, "drv", "1.0", "fw2"));
  const ReleaseVerdicts two =
      VerdictsAtReleases(host, KoraHclUtil::getHclDbKnownReleases(), "h", Judging{});
  EXPECT_EQ(two.verdicts,
            (std::vector<ReleaseVerdict>{{"Tovra 7.0 U3", TargetVerdict::changesNeeded},
                                         {"Tovra 7.0", TargetVerdict::notCertified}}));
  EXPECT_EQ(ReleasesAtAGlanceText(two),
            "Qualifies as it is on: none; with changes on: Tovra 7.0 U3; not on: Tovra 7.0");
  EXPECT_EQ(NewestReadyRelease(two), std::nullopt);
  // Hundreds of releases, some with markup and placeholders: the 30 newest, the rest counted.
  std::vector<std::string> many;
  // The names run from 300 down to 1, newest first as the known releases are. Doubled braces come
  // out as a plain {}, so a later formatting step that took the name for a pattern would fail or
  // change it.
  for (int i = 300; i > 0; --i) many.push_back(fmt::format("Tovra {}.0 <b>{{}}</b>", i));
  const ReleaseVerdicts kept = VerdictsAtReleases(host, many, "h", Judging{});
  ASSERT_EQ(kept.verdicts.size(), kReleasesShown);
  EXPECT_EQ(kept.verdicts.front().release, "Tovra 300.0 <b>{}</b>");
  // 300 releases less the 30 kept.
  EXPECT_EQ(kept.leftOut, 270u);
  EXPECT_NE(ReleasesAtAGlanceText(kept).find("(270 older releases left out)"), std::string::npos);
}

// The product word may be left out of the name. Both lists are given oldest first, so the message
// has to sort them itself to put the newest in front.
TEST_F(TargetReleaseTest, UnknownNameListsTheReleasesNewestFirst) {
  EXPECT_EQ(ResolveTargetRelease("7.0 U3", {"Tovra 7.0", "Tovra 7.0 U3"}), "Tovra 7.0 U3");
  test::expectThrowMessage<KoraError>(
      [] {
        ResolveTargetRelease("7.1", {"Tovra 7.0", "Tovra 7.0 U3"});
      },
      "argument --target-release: unknown release '7.1' (the HCL knows: Tovra 7.0 "
      "U3, Tovra 7.0)");
  // With no known release there is nothing to suggest, and the message says so where an empty list
  // would otherwise stand.
  test::expectThrowMessage<KoraError>(
      [] { ResolveTargetRelease("7.1", {}); },
      "argument --target-release: unknown release '7.1' (the HCL names no release)");
}

}  // namespace
}  // namespace kora
