#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/ControllerRecords.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"
#include "hcl/UpgradePlan.h"

namespace kora {
namespace {

using Strings = std::vector<std::string>;

// A RAID controller (1000:0097:1000:3090) listed on release "T" for drivers "drv" (2.0, with
// firmware fw2, a driver bundle with a SHA-1, a tool with a short one and a firmware file with a
// SHA-256 only) and "drvit" (personality firmware),
// and on release "S"; and an NVMe drive (144d:a824:144d:a801) whose firmware N1 on "T" is
// certified for single-tier pools only.
constexpr const char* kList = R"json({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "eula": {},
  "data": {"controller": [{"vid": "1000", "did": "0097", "svid": "1000", "ssid": "3090", "id": 7,
    "model": "RAID 9", "releases": {
      "S": {"drv": {"1.0": {"firmware": "fw1"}}},
      "T": {"koraSupport": ["Hybrid"],
        "drv": {"2.0": {"driver": {"link": "https://dl.example/drv-2.0.zip",
                                   "sha1": "cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34"},
          "firmwares": [{"firmware": "fw2",
            "fwfiles": [{"link": "https://dl.example/fw2.bin", "sha1": "",
              "sha256": "ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12"}],
            "tools": [{"link": "http://dl.example/tool.zip", "sha1": "9a", "type": "offlinebundle-x"}]
          }]}},
        "drvit": {"3.0": {"driver": {"link": "https://dl.example/drvit.zip", "sha1": "ef56"},
          "firmwares": [{"firmware": "20.00.07.00 (IR)",
            "fwfiles": [{"link": "https://dl.example/ir.rom", "sha1": "77"}]}]}}}}}],
   "ssd": [{"vid": "144d", "did": "a824", "svid": "144d", "ssid": "a801", "id": 9,
    "devicetype": "NVMe", "model": "NVMe 1", "releases": {"T": {"hnnvme": {"1.0": {
      "driver": {"link": "https://dl.example/nvme.zip", "sha1": "12"},
      "firmwares": [{"firmware": "N1", "koraSupport": {"tier": ["singletier"]}}]}}}}}]}})json";

// The PCI ids are the ones collectedController sets, and the rows rely on them matching the RAID
// entry of kList. The optional aux text carries the host's firmware personality, such as "P14
// (IT)".
KoraHclControllerInfo raid(std::string driverName, std::string driver, std::string fw,
                           std::optional<std::string> aux = {}) {
  return test::collectedController(std::move(driverName), std::move(driver), std::move(fw),
                                   std::move(aux));
}

// Starts from a RAID record and overwrites the ids, so that it matches the ssd entry of kList
// instead. The driver is fixed at the listed hnnvme 1.0, which leaves the firmware as the only
// thing a row can vary.
KoraHclControllerInfo nvme(std::string fw) {
  KoraHclControllerInfo c = raid("hnnvme", "1.0", std::move(fw));
  c.deviceName = "hnhba1";
  c.vendorId = 0x144d;
  c.deviceId = 0xa824;
  c.subVendorId = 0x144d;
  c.subDeviceId = 0xa801;
  c.controllerType = KoraControllerType::NVMe;
  c.diskMode = "All Flash";
  KoraHclDiskInfo disk;
  disk.deviceName = "nvme0";
  c.disks.push_back(disk);
  return c;
}

class UpgradePlanTest : public test::HclStoreFixture {
 protected:
  // This override replaces the base version, so the base has to be called explicitly, and it runs
  // before the list is loaded.
  void SetUp() override {
    test::HclStoreFixture::SetUp();
    KoraHclUtil::updateHclDb(boost::json::parse(kList));
  }
  // Takes the record by value because CheckAgainstHcl writes to it; the caller's table row stays
  // as it was and can still be compared afterwards.
  static ControllerPlan plan(KoraHclControllerInfo c, const std::string& release) {
    KoraHclUtil::CheckAgainstHcl(c, release);
    return PlanController(c, release);
  }
};

KoraDownloadItem item(std::string url, std::string sha1sum) {
  KoraDownloadItem out;
  out.url = std::move(url);
  out.sha1sum = std::move(sha1sum);
  return out;
}

// Keeps the order of the plan, so comparing the result checks the sequence of downloads as well as
// their kinds.
Strings kinds(const ControllerPlan& plan) {
  Strings out;
  for (const auto& download : plan.downloads) out.push_back(download.kind);
  return out;
}

TEST_F(UpgradePlanTest, PlansPerController) {
  struct Row {
    // Shown by SCOPED_TRACE when a check in the row fails.
    const char* catches;
    KoraHclControllerInfo controller;
    std::string release;
    PlanStep step;
    std::string reason;
    bool driverChange, fwChange;
    // fwTo is empty when the list offers no certified pair; fwFrom still holds what the host runs.
    std::optional<std::string> fwFrom, fwTo;
    Strings downloads;
    Strings poolKinds;
  };
  // Only the vendor id differs from a certified controller, which separates "not on the list" from
  // "not certified on T".
  KoraHclControllerInfo unlisted = raid("drv", "2.0", "fw2");
  unlisted.vendorId = 0x1111;
  const Row rows[] = {
      {"driver and firmware already certified: nothing to download",
       raid("drv", "2.0", "fw2"),
       "T",
       PlanStep::nothingToChange,
       "",
       false,
       false,
       "fw2",
       "fw2",
       {},
       {}},
      {"driver to change brings the bundle and the tools",
       raid("drv", "1.0", "fw2"),
       "T",
       PlanStep::change,
       "",
       true,
       false,
       "fw2",
       "fw2",
       {"driver", "tool"},
       {}},
      {"firmware to change brings the firmware files only",
       raid("drv", "2.0", "fw1"),
       "T",
       PlanStep::change,
       "",
       false,
       true,
       "fw1",
       "fw2",
       {"firmware"},
       {}},
      {"both to change",
       raid("drv", "1.0", "fw1"),
       "T",
       PlanStep::change,
       "",
       true,
       true,
       "fw1",
       "fw2",
       {"driver", "tool", "firmware"},
       {}},
      {"personality firmware is shown with the host's personality",
       raid("drvit", "3.0", "20.00.07.00", "P14 (IT)"),
       "T",
       PlanStep::change,
       "",
       false,
       true,
       "20.00.07.00 (IT)",
       "20.00.07.00 (IR)",
       {"firmware"},
       {}},
      {"the same personality is certified",
       raid("drvit", "3.0", "20.00.07.00", "(IR)"),
       "T",
       PlanStep::nothingToChange,
       "",
       false,
       false,
       "20.00.07.00 (IR)",
       "20.00.07.00 (IR)",
       {},
       {}},
      {"no pair for the host's driver name",
       raid("other", "2.0", "fw2"),
       "T",
       PlanStep::notCertified,
       "not certified on T",
       false,
       false,
       "fw2",
       {},
       {},
       {}},
      {"controller not listed at all",
       unlisted,
       "T",
       PlanStep::notCertified,
       "not on the list",
       false,
       false,
       "fw2",
       {},
       {},
       {}},
      {"release not listed for the controller",
       raid("drv", "2.0", "fw2"),
       "U",
       PlanStep::notCertified,
       "not certified on U",
       false,
       false,
       "fw2",
       {},
       {},
       {}},
      {"NVMe drives qualify for the target's pool kinds",
       nvme("N1"),
       "T",
       PlanStep::nothingToChange,
       "",
       false,
       false,
       "N1",
       "N1",
       {},
       {"singleTier"}},
      {"NVMe drives off the certified firmware get no pool kind",
       nvme("N0"),
       "T",
       PlanStep::change,
       "",
       false,
       true,
       "N0",
       "N1",
       {},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    const ControllerPlan p = plan(row.controller, row.release);
    EXPECT_EQ(p.step, row.step);
    EXPECT_EQ(p.reason, row.reason);
    EXPECT_EQ(p.driverChange, row.driverChange);
    EXPECT_EQ(p.fwChange, row.fwChange);
    EXPECT_EQ(p.fwFrom, row.fwFrom);
    EXPECT_EQ(p.fwTo, row.fwTo);
    EXPECT_EQ(kinds(p), row.downloads);
    EXPECT_EQ(p.poolKinds, row.poolKinds);
    // The host's driver version is reported whatever the outcome, also for controllers that are
    // not certified.
    EXPECT_EQ(p.driverFrom, row.controller.driverVersion);
    // The expected target follows from the driver name alone, since kList has one version per
    // driver on "T": 3.0 for drvit, 2.0 for drv, and 1.0 for the remaining hnnvme rows.
    if (row.step != PlanStep::notCertified) {
      EXPECT_EQ(p.driverTo, p.driverName == "drvit" ? "3.0"
                            : p.driverName == "drv" ? "2.0"
                                                    : "1.0");
    } else {
      EXPECT_FALSE(p.driverTo);
    }
  }
}

TEST_F(UpgradePlanTest, DownloadRecordsKeepLinkChecksumAndFormat) {
  const ControllerPlan p = plan(raid("drv", "1.0", "fw1"), "T");
  ASSERT_EQ(p.downloads.size(), 3u);
  EXPECT_EQ(p.downloads[0].url, "https://dl.example/drv-2.0.zip");
  EXPECT_EQ(p.downloads[0].sha1sum, "cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34");
  EXPECT_EQ(p.downloads[0].sha256, "");
  // A checksum of no digest's length is none.
  EXPECT_EQ(p.downloads[1].sha1sum, "");
  EXPECT_EQ(p.downloads[2].sha1sum, "");
  EXPECT_EQ(p.downloads[2].sha256,
            "ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12");
  EXPECT_EQ(p.downloads[0].formatType, "offlinebundle");
  EXPECT_EQ(p.downloads[1].formatType, "offlinebundle");
  EXPECT_EQ(p.downloads[2].url, "https://dl.example/fw2.bin");
  EXPECT_EQ(p.downloads[2].formatType, "rom");
}

TEST_F(UpgradePlanTest, MalformedDownloadsAreLeftOutWithALogLine) {
  struct Row {
    const char* catches;
    KoraDownloadItem item;
    std::string flaw;
  };
  const Row rows[] = {
      {"no link", item("", "ab"), "no link"},
      {"a script link", item("javascript:alert(1)", "ab"), "not an http(s) link"},
      {"a file link", item("file:///etc/passwd", "ab"), "not an http(s) link"},
      {"a scheme without a host", item("https://", "ab"), "not an http(s) link"},
      {"a link with a blank", item("https://dl.example/a b", "ab"), "not an http(s) link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    KoraHclControllerInfo c = raid("drv", "1.0", "fw2");
    KoraHclUtil::CheckAgainstHcl(c, "T");
    ASSERT_EQ(c.driversOnHcl.size(), 1u);
    c.driversOnHcl[0].driverLink = row.item;
    test::LogCapture log;
    const ControllerPlan p = PlanController(c, "T");
    EXPECT_EQ(p.step, PlanStep::change);
    EXPECT_EQ(kinds(p), Strings{"tool"});
    EXPECT_TRUE(log.containsPart("Upgrade plan of hnhba0: driver download left out, " + row.flaw))
        << log.text();
  }
  // Upper-case schemes are web links too.
  KoraHclControllerInfo c = raid("drv", "1.0", "fw2");
  KoraHclUtil::CheckAgainstHcl(c, "T");
  c.driversOnHcl[0].driverLink = item("HTTPS://dl.example/a", "AB12");
  EXPECT_EQ(kinds(PlanController(c, "T")), (Strings{"driver", "tool"}));
}

TEST_F(UpgradePlanTest, ALinkWithoutAChecksumIsShownMarkedSo) {
  for (const std::string& sha1 : Strings{"", "<b>", "ab12", std::string(41, 'a')}) {
    SCOPED_TRACE(sha1);
    KoraHclControllerInfo c = raid("drv", "1.0", "fw2");
    KoraHclUtil::CheckAgainstHcl(c, "T");
    c.driversOnHcl[0].driverLink = item("https://dl.example/a", sha1);
    test::LogCapture log;
    const ControllerPlan p = PlanController(c, "T");
    ASSERT_EQ(kinds(p), (Strings{"driver", "tool"}));
    EXPECT_EQ(p.downloads[0].sha1sum, "");
    EXPECT_EQ(p.downloads[0].sha256, "");
    EXPECT_TRUE(log.containsPart("driver download without a checksum in the list")) << log.text();
  }
}

TEST(UpgradePlanReleaseNames, OrderAndLookUp) {
  const Strings listed = {"Kora 6.6",     "Tovra 8.0 U10", "Tovra 7.0",   "Tovra 8.0",
                          "Tovra 8.0 U2", "Tovra 7.0 U3",  "Tovra 8.0 U2"};
  EXPECT_EQ(ReleasesNewestFirst(listed), (Strings{"Tovra 8.0 U10", "Tovra 8.0 U2", "Tovra 8.0",
                                                  "Tovra 7.0 U3", "Tovra 7.0", "Kora 6.6"}));
  // A repeat is dropped also when an equal version under another product word stands between.
  EXPECT_EQ(ReleasesNewestFirst({"Tovra 8.0", "Kora 8.0", "Tovra 8.0"}),
            (Strings{"Tovra 8.0", "Kora 8.0"}));
  EXPECT_LT(CompareReleases("Tovra 6.7 U3", "Tovra 7.0"), 0);
  EXPECT_EQ(CompareReleases("Tovra 8.0", "Tovra 8.0"), 0);

  struct Row {
    const char* name;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"Tovra 8.0 U2", "Tovra 8.0 U2"},  // the full name
      {"8.0 U2", "Tovra 8.0 U2"},        // without the product word
      {" 8.0 ", "Tovra 8.0"},            // blanks around it
      {"6.6", "Kora 6.6"},               // whatever the product word
      {"8.0 U", {}},                     // no prefix match
      {"tovra 8.0", "Tovra 8.0"},        // in any case, given as the list spells it
      {"8.0 u2", "Tovra 8.0 U2"},
      {"Tovra", {}},  // the product word alone
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindListedRelease(row.name, listed), row.found);
  }
}

}  // namespace
}  // namespace kora
