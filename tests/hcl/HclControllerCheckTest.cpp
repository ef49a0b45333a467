/*
 * Checks how a host's storage controllers are judged against an installed hardware list. A test
 * builds a small list as JSON text, installs it through `KoraHclUtil::updateHclDb`, runs the check
 * on a controller or a whole host, and reads the verdicts and listed versions off the same record.
 * The installed list is state shared by the calls that follow, so it has to be in place before a
 * check, and a later install replaces it. Table-driven tests name the failing row through
 * `SCOPED_TRACE`. The ranking of two driver and firmware pairs is tested directly, without a list.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fakes/ControllerRecords.h"
#include "fakes/HclStoreFixture.h"
#include "fakes/LogCapture.h"

namespace kora {
namespace {

namespace json = boost::json;
using Strings = std::vector<std::string>;

// A list with one controller entry (PCI id 1000:0097:1000:3090, guide id 7) made of `members`.
std::string listWith(const std::string& members, const std::string& section = "controller") {
  // `members` closes the entry, so it must be a comma-separated run of JSON members with no comma
  // at its end. The ids are hexadecimal text, as in the feed: "0097" is device 0x97.
  return R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "eula": {"lic": "EULA text"},
    "data": {")" +
         section + R"(": [{"vid": "1000", "did": "0097", "svid": "1000", "ssid": "3090",
    "id": 7, "model": "HBA 9500", )" +
         members + "}]}}";
}

// The defaults agree with a list entry for driver "1.0" with firmware "fw1", so a test passes just
// the values it wants to differ. An empty optional means the host reported no such version. The
// driver name "drv" has to equal the key that `installDrivers` writes under release "R".
KoraHclControllerInfo hostController(std::optional<std::string> driverVersion = "1.0",
                                     std::optional<std::string> fw = "fw1",
                                     std::optional<std::string> aux = {}) {
  return test::collectedController("drv", std::move(driverVersion), std::move(fw), std::move(aux));
}

// Converts the values to their text so that they compare with plain strings and a failure prints
// readable names.
Strings texts(const Array<KoraDiskCompatibilityType>& values) {
  Strings out;
  for (const auto& value : values) out.emplace_back(value.str());
  return out;
}

class HclControllerCheckTest : public test::HclStoreFixture {
 protected:
  // Parses the text and makes it the list that later checks read; malformed JSON in a test throws
  // here, before the check runs.
  static void install(const std::string& text) { KoraHclUtil::updateHclDb(json::parse(text)); }
  // Installs an entry whose release "R" lists driver "drv" with the given versions.
  static void installDrivers(const std::string& versions, const std::string& more = "") {
    // `more` is placed ahead of the releases member and so must end with a comma when it isn't
    // empty, while `versions` must be a complete JSON object. The release's own disk mode is
    // Hybrid, which lets a test tell it from modes taken from a firmware item.
    install(listWith(more + R"("releases": {"R": {"koraSupport": ["Hybrid"], "drv": )" + versions +
                     "}}"));
  }
  // Takes the controller by value and returns the checked copy, so the caller's record keeps its
  // unchecked state unless the result is assigned back to it.
  static KoraHclControllerInfo check(KoraHclControllerInfo c,
                                     const std::optional<KoraConfigType>& type = {}) {
    KoraHclUtil::CheckAgainstHcl(c, "R", false, type);
    return c;
  }
};

// Driver and firmware get separate verdicts, so a row can expect one to hold while the other
// fails.
TEST_F(HclControllerCheckTest, DriverAndFirmwareVerdicts) {
  struct Row {
    const char* catches;
    std::string listedDriver, listedFw;
    std::optional<std::string> hostDriver, hostFw, hostAux;
    bool driverOk, fwOk;
  };
  const Row rows[] = {
      {"hnw versions are cut after the last hnw",
       "7.716.03.00-1hnw",
       "fw1",
       "7.716.03.00-1hnw.700.1.0.15843807",
       "fw1",
       {},
       true,
       true},
      {"an hnw host version never equals the bare number",
       "7.716.03.00",
       "fw1",
       "7.716.03.00-1hnw.700.1.0.15843807",
       "fw1",
       {},
       false,
       true},
      {"-1OEM versions are cut before the suffix",
       "4.1.2",
       "fw1",
       "4.1.2-1OEM.700.1.0.15525992",
       "fw1",
       {},
       true,
       true},
      {"other versions are only trimmed", " 4.1.2 ", "fw1", "4.1.2", "fw1", {}, true, true},
      {"an empty listed firmware matches any reported firmware",
       "1.0",
       "",
       "1.0",
       "x",
       {},
       true,
       true},
      {"an unreported firmware is never judged", "1.0", "", "1.0", {}, {}, true, false},
      {"firmware compared after trimming both", "1.0", " fw1 ", "1.0", "fw1  ", {}, true, true},
      {"personality firmware needs the aux personality", "1.0", "20.00.07.00 (IT)", "1.0",
       "20.00.07.00", "P14 (IT)", true, true},
      {"personality firmware without an aux version",
       "1.0",
       "20.00.07.00 (IT)",
       "1.0",
       "20.00.07.00",
       {},
       true,
       false},
      {"personality firmware with another personality", "1.0", "20.00.07.00(IT)", "1.0",
       "20.00.07.00", "(IR)", true, false},
  };
  // Each pass installs a fresh list, so a row can't be satisfied by the versions of the row before
  // it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    installDrivers(R"({")" + row.listedDriver + R"(": {"firmware": ")" + row.listedFw + R"("}})");
    auto c = check(hostController(row.hostDriver, row.hostFw, row.hostAux));
    // Device and release match in every row, so a false verdict below comes from comparing
    // versions and not from a failed lookup.
    EXPECT_TRUE(*c.deviceOnHcl && *c.releaseSupported);
    EXPECT_EQ(*c.driverVersionSupported, row.driverOk);
    EXPECT_EQ(*c.fwVersionSupported, row.fwOk);
    // The listed version is reported as the list spells it: in the " 4.1.2 " row the blanks
    // remain, though the comparison ignored them.
    EXPECT_EQ(c.driverVersionsOnHcl.items(), Strings{row.listedDriver});
  }
}

// Pins the ranking used to pick one pair out of several: driver and firmware both matching, then
// firmware alone, then driver alone, then nothing. Two pairs that both match fully go to the
// candidate; two that match on firmware alone go to the greater driver version.
TEST_F(HclControllerCheckTest, BetterListedPair) {
  struct Row {
    const char* catches;
    std::string bestDriver, bestFw, candidateDriver, candidateFw;
    bool better;
  };
  // The host runs driver 7.5 with firmware F.
  const Row rows[] = {
      {"both match: the later one wins", "7.5", "F", "7.5", "F", true},
      {"firmware only, against a pair matching nothing", "1", "X", "2", "F", true},
      {"firmware only, newer by string order: 7.9 beats 7.10", "7.10", "F", "7.9", "F", true},
      {"firmware only, older by string order", "7.9", "F", "7.10", "F", false},
      {"firmware only never beats driver and firmware", "7.5", "F", "9", "F", false},
      {"firmware only beats driver only", "7.5", "X", "9", "F", true},
      {"driver only beats a pair matching nothing", "1", "X", "7.5", "X", true},
      {"driver only never beats firmware only", "1", "F", "7.5", "X", false},
      {"nothing matching is never better", "1", "X", "2", "Y", false},
  };
  // Sets just the two versions; the remaining fields keep their defaults.
  auto pair = [](const std::string& driver, const std::string& fw) {
    KoraHclDriverInfo info;
    info.driverVersion = driver;
    info.fwVersion = fw;
    return info;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    auto c = hostController("7.5", "F");
    // The current best comes first and the candidate second, and swapping them changes the answer.
    // With firmware F on both sides, driver "7.9" beats "7.10" because the strings first differ at
    // '9' against '1', while the reverse order gives false.
    EXPECT_EQ(KoraHclUtil::_isBetterHclDriverInfo(pair(row.bestDriver, row.bestFw),
                                                  pair(row.candidateDriver, row.candidateFw), c),
              row.better);
  }
}

TEST_F(HclControllerCheckTest, FirmwareItemChoiceAndListedRecords) {
  // Version 1.0 has five items: the string and the object without firmware are passed over, then
  // come fwA and two fw1 items that differ in support and files. Version 2.0 has no firmware the
  // host runs. Version 3.0 holds an object where an array belongs.
  installDrivers(R"({
    "1.0": {"type": "inbox", "eula": "lic",
            "driver": {"link": "https://d/drv.zip", "sha1": "abc", "type": "offlinebundle-x",
                       "patchId": "P1"},
            "firmwares": [
              "not an object", {"koraSupport": ["All Flash"]},
              {"firmware": "fwA", "koraSupport": {"mode": ["Kora PEX"]}},
              {"firmware": "fw1", "koraSupport": ["All Flash"]},
              {"firmware": "fw1", "koraSupport": ["Hybrid", "Other"],
               "fwfiles": [{"link": "https://d/a.rom", "sha256": "s"}, {"link": "https://d/b"},
                           {"link": "https://d/c", "sha1": "c1", "type": "bin-2"}],
               "tools": [{"link": "https://d/t.zip", "sha1": "t1"}]}]},
    "2.0": {"firmwares": [{"firmware": "fwB"}, {"firmware": "fwC"}]},
    "3.0": {"firmwares": {"firmware": "fw1"}}})");
  test::LogCapture log;
  auto c = check(hostController("1.0", "fw1"));
  // All three versions are listed, but 3.0 yields no driver record, so the two lists can differ in
  // length and their indexes must not be paired.
  EXPECT_EQ(c.driverVersionsOnHcl.items(), (Strings{"1.0", "2.0", "3.0"}));
  ASSERT_EQ(c.driversOnHcl.size(), 2u);
  const KoraHclDriverInfo& first = c.driversOnHcl[0];
  EXPECT_EQ(*first.fwVersion, "fw1");  // the last matching item
  // "Other" is no known disk mode: it is left out of the record and logged, as the log check
  // further down confirms.
  EXPECT_EQ(first.diskModes.items(), Strings{"Hybrid"});
  ASSERT_EQ(first.toolsLinks.size(), 1u);
  // The tool has no type member, and its ".zip" link gives "offlinebundle". Where a type is
  // present it is cut at the dash: "offlinebundle-x" gives "offlinebundle" and "bin-2" gives
  // "bin".
  EXPECT_EQ(*first.toolsLinks[0].formatType, "offlinebundle");
  EXPECT_EQ(*first.driverType, "inbox");
  // The version's eula "lic" is a key into the list's top-level eula object, and the record
  // carries the text found there.
  EXPECT_EQ(*first.eula, "EULA text");
  EXPECT_EQ(first.driverLink->url, "https://d/drv.zip");
  EXPECT_EQ(first.driverLink->sha1sum, "abc");
  EXPECT_EQ(*first.driverLink->formatType, "offlinebundle");
  EXPECT_EQ(*first.driverLink->itemId, "P1");
  EXPECT_EQ(*c.driversOnHcl[1].fwVersion, "fwB");  // no match: the first usable item
  EXPECT_FALSE(c.driversOnHcl[1].driverType);
  // Firmware is gathered over the versions in the order met and without repeats: fw1 occurs twice
  // under 1.0 but once here.
  EXPECT_EQ(c.fwVersionOnHcl.items(), (Strings{"fwA", "fw1", "fwB", "fwC"}));
  EXPECT_TRUE(*c.driverVersionSupported && *c.fwVersionSupported);
  EXPECT_EQ(c.diskModeOnHcl.items(), Strings{"Hybrid"});  // the best pair's, not the release's
  EXPECT_TRUE(log.contains("Unsupported disk mode : Other"));

  ASSERT_EQ(first.fwLinks.size(), 2u);
  EXPECT_EQ(*first.fwLinks[0].formatType, "rom");
  // This file has a sha256 but no sha1, and the link is kept with an empty sha1 sum.
  EXPECT_EQ(first.fwLinks[0].sha1sum, "");
  EXPECT_EQ(*first.fwLinks[1].formatType, "bin");

  // Items whose koraSupport names modes are filtered by the configuration type; the others stay.
  c = check(hostController("1.0", "fw1"), KoraConfigType::kora);
  // fwA names just the mode "Kora PEX", so it drops out for `kora`. The fw1 items have an array as
  // koraSupport, which names no modes, and fwB and fwC have none.
  EXPECT_EQ(c.fwVersionOnHcl.items(), (Strings{"fw1", "fwB", "fwC"}));
  c = check(hostController("1.0", "fw1"), KoraConfigType::koraPex);
  EXPECT_EQ(c.fwVersionOnHcl.items(), (Strings{"fwA", "fw1", "fwB", "fwC"}));

  // Under `koraPex` the single item of 1.0 is filtered out, and the version then disappears from
  // the listed drivers too, unlike 3.0 above, which stayed listed without a record. Version 2.0
  // uses the short form, with its firmware directly on the version.
  installDrivers(R"({"1.0": {"firmwares": [{"firmware": "f", "koraSupport": {"mode": ["Kora"]}}]},
                     "2.0": {"firmware": "f"}})");
  c = check(hostController("1.0", "f"), KoraConfigType::koraPex);
  EXPECT_EQ(c.driverVersionsOnHcl.items(), Strings{"2.0"});
  EXPECT_EQ(c.driversOnHcl.size(), 1u);
  EXPECT_TRUE(log.contains("No compatible fw for driver 1.0"));
}

// The disk types come from the firmware item that matches the host, and they are written to the
// controller's disks.
TEST_F(HclControllerCheckTest, NvmeDrivesGetTheMatchingItemsTiers) {
  struct Row {
    const char* catches;
    std::string itemSupport;  // members added to the firmware item
    std::string deviceType;
    Strings expected;
  };
  // Tiers are trimmed and compared without regard to case, so " SingleTier " gives `singleTier`;
  // "AF-4" and "af-6" both mean `diskGroup`, which is added once. The result follows the order of
  // the tiers. The lower-case "nvme" row also shows that the device type's case doesn't matter,
  // since it still gets both disk modes.
  const Row rows[] = {
      {"tiers give disk compatibility types",
       R"(, "koraSupport": {"tier": [" SingleTier ",
       "AF-4", "af-6"]})",
       "NVMe",
       {"singleTier", "diskGroup"}},
      {"an unrecognised tier leaves the drives as they were",
       R"(, "koraSupport": {"tier": ["gold"]})",
       "nvme",
       {"KoraDiskCompatibilityType_Unknown"}},
      {"no koraSupport certifies both", "", "NVMe", {"diskGroup", "singleTier"}},
      {"an array certifies disk groups only",
       R"(, "koraSupport": ["All Flash"])",
       "NVMe",
       {"diskGroup"}},
      {"a SCSI controller gets nothing from the check",
       "",
       "SCSI",
       {"KoraDiskCompatibilityType_Unknown"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    installDrivers(R"({"1.0": {"firmwares": [{"firmware": "fw1")" + row.itemSupport + "}]}}",
                   R"("devicetype": ")" + row.deviceType + R"(", )");
    auto c = hostController();
    KoraHclDiskInfo disk;
    disk.deviceName = "d0";
    // Starting from Unknown makes "left as it was" visible: a check that cleared the array would
    // give an empty result instead.
    disk.koraCompatibility =
        std::vector{KoraDiskCompatibilityType::KoraDiskCompatibilityType_Unknown};
    // Two equal disks are attached and the second is inspected, so a check that stops after the
    // first disk fails.
    c.disks = std::vector{disk, disk};
    c = check(c);
    EXPECT_EQ(texts(c.disks[1].koraCompatibility), row.expected);
    // NVMe devices are certified for both disk modes whatever the item says.
    EXPECT_EQ(c.diskModeOnHcl.size(), row.deviceType == "SCSI" ? 1u : 2u);
  }
}

// Covers what is read from the entry itself, ahead of its drivers: releases, modes, guide record
// and extra information, then how the release and disk mode are judged.
TEST_F(HclControllerCheckTest, EntryLevelVerdicts) {
  install(listWith(R"("type": "x", "hwglink": "https://g/7", "queueDepth": 895,
      "koraSupport": {"mode": ["Kora", "Kora PEX", "Other"]},
      "releases": {"R": {"drv": {"1.0": {"firmware": "fw1"}}}, "S": {"koraSupport": ["Hybrid"]}})",
                   "ssd"));
  auto c = hostController();
  c.fwVersion = " fw1  ";
  // Release "R" lists no koraSupport, so this mode has nothing to be matched against.
  c.diskMode = "All Flash";
  // Starting from null, the check has to create the array before it can add to it.
  c.extraInfo.setNull();
  // The third argument asks for the extra information; the calls further down omit it and expect
  // the array to stay empty.
  KoraHclUtil::CheckAgainstHcl(c, "R", true);
  EXPECT_EQ(*c.fwVersion, "fw1");  // trimmed in place
  // Reports the entry's releases in full, not just the one asked for.
  EXPECT_EQ(c.releasesOnHcl.items(), (Strings{"R", "S"}));
  std::vector<std::string> modes;
  for (const auto& mode : c.koraCompatibility) modes.emplace_back(mode.str());
  // Unlike an unknown disk mode, an unknown configuration mode isn't dropped: "Other" takes its
  // place as the Unknown value.
  EXPECT_EQ(modes, (Strings{"kora", "koraPex", "KoraConfigType_Unknown"}));
  EXPECT_EQ(c.controllerType, KoraControllerType::SCSI);
  ASSERT_EQ(c.hwgEntryInfo.size(), 1u);
  EXPECT_EQ(c.hwgEntryInfo[0].hwgId, 7);
  EXPECT_EQ(*c.hwgEntryInfo[0].hwgModelName, "HBA 9500");
  // The order is fixed: guide link, releases, queue depth. Values are text, so the releases object
  // is serialised in list order and the number 895 becomes "895".
  ASSERT_EQ(c.extraInfo.size(), 3u);
  EXPECT_EQ(c.extraInfo[0].value, "https://g/7");
  EXPECT_EQ(c.extraInfo[1].key, "releases");
  EXPECT_EQ(c.extraInfo[1].value,
            R"({"R":{"drv":{"1.0":{"firmware":"fw1"}}},"S":{"koraSupport":["Hybrid"]}})");
  EXPECT_EQ(c.extraInfo[2].value, "895");
  // An ssd entry with no disk modes supports any disk mode.
  EXPECT_TRUE(*c.diskModeSupported);

  struct Row {
    const char* catches;
    std::optional<std::string> release, driverName, diskMode;
    bool releaseOk, diskModeOk;
    Strings diskModes;
  };
  // These rows reuse the list installed above. "N/A" passes for release "S" but not when no
  // release is given, so the release has to be found before a disk mode can be supported.
  const Row rows[] = {
      {"unlisted release: no driver or disk-mode verdicts", "T", "drv", "Hybrid", false, false, {}},
      {"unlisted driver: disk modes from the release",
       "S",
       "other",
       "Hybrid",
       true,
       true,
       {"Hybrid"}},
      {"N/A is always supported", "S", "drv", "N/A", true, true, {"Hybrid"}},
      {"a disk mode the release lacks", "S", "drv", "All Flash", true, false, {"Hybrid"}},
      {"no release at all", {}, "drv", "N/A", false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    auto d = hostController();
    d.driverName = row.driverName;
    d.diskMode = row.diskMode;
    // Set to false first, so a true below can only come from the check and the dereference has a
    // value in rows where no release is found.
    d.diskModeSupported = false;
    KoraHclUtil::CheckAgainstHcl(d, row.release);
    EXPECT_TRUE(*d.deviceOnHcl);
    EXPECT_EQ(*d.releaseSupported, row.releaseOk);
    EXPECT_EQ(*d.diskModeSupported, row.diskModeOk);
    EXPECT_EQ(d.diskModeOnHcl.items(), row.diskModes);
    // Holds for driver "drv" as well, because release "S" lists no drivers at all.
    EXPECT_TRUE(d.driverVersionsOnHcl.empty() && !*d.driverVersionSupported);
    EXPECT_TRUE(d.extraInfo.empty());
  }
}

// Separates two cases: without a vendor id the controller isn't looked up and nothing is logged,
// while one that is looked up in vain gets a controller type and a log line.
TEST_F(HclControllerCheckTest, ControllersNotLookedUpOrNotFound) {
  installDrivers(R"({"1.0": {"firmware": "fw1"}})");
  test::LogCapture log;
  auto c = hostController();
  c.vendorId.reset();
  // A stale true from an earlier check must be overwritten even when the lookup is skipped.
  c.deviceOnHcl = true;
  c = check(c);
  EXPECT_FALSE(*c.deviceOnHcl);
  EXPECT_FALSE(c.controllerType);
  EXPECT_EQ(log.text(), "");

  c = hostController();
  // The list has device 0x97, so 0x98 is a complete id without an entry.
  c.deviceId = 0x98;
  c = check(c);
  EXPECT_EQ(c.controllerType, KoraControllerType::SCSI);
  EXPECT_FALSE(*c.deviceOnHcl);
  EXPECT_TRUE(log.contains("Find no matching HCl entry for the controller hnhba0"));
}

// An exception while checking one controller must neither escape `CheckAllAgainstHcl` nor stop the
// loop over the others.
TEST_F(HclControllerCheckTest, AFailingControllerIsLoggedAndTheNextOneChecked) {
  struct Row {
    const char* catches;
    std::string members;
    std::optional<std::string> hostDriver;
    std::string message;
    bool releaseReached;
  };
  // `releaseReached` tells how far the check got. The entry's koraSupport is read before the
  // release is judged, so that failure leaves the release unsupported; the remaining rows fail at
  // or below the release, once its verdict is already true.
  const Row rows[] = {
      {"koraSupport that is not an object", R"("koraSupport": ["Kora"], "releases": {"R": {}})",
       "1.0", "koraSupport is not an object: [\"Kora\"]", false},
      {"a driver without link",
       R"("releases": {"R": {"drv": {"1.0": {"firmware": "fw1", "driver": {"sha1": "x"}}}}})",
       "1.0", "A download item has no link: {\"sha1\":\"x\"}", true},
      {"a driver version without firmware", R"("releases": {"R": {"drv": {"1.0": {}}}})", "1.0",
       "Driver version 1.0 lists no firmware", true},
      {"a null host driver version reaching a driver comparison",
       R"("releases": {"R": {"drv": {"1.0": {"firmware": "fw1"}}}})",
       {},
       "A driver version to compare is missing",
       true},
      {"a release that is not an object", R"("releases": {"R": ["x"]})", "1.0",
       "R is not an object: [\"x\"]", true},
      {"a driver that is not an object", R"("releases": {"R": {"drv": 5}})", "1.0",
       "drv is not an object: 5", true},
      {"fwfiles that is not an array",
       R"("releases": {"R": {"drv": {"1.0": {"firmware": "fw1", "fwfiles": {}}}}})", "1.0",
       "fwfiles is not an array: {}", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    // The second entry, device 0098, is well formed and lists the same release, so the second
    // controller passes if its turn comes.
    install(R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "data": {"controller": [
        {"vid": "1000", "did": "0097", "id": 7, )" +
            row.members + R"(},
        {"vid": "1000", "did": "0098", "id": 8, "releases": {"R": {}}}]}})");
    KoraHostHclInfo host;
    host.hostname = "h";
    // No release is passed to the check, so the one on the host record is used.
    host.releaseName = "R";
    auto next = hostController();
    next.deviceName = "hnhba1";
    next.deviceId = 0x98;
    // The failing controller must come first; in the other order the test wouldn't show that the
    // loop goes on.
    host.controllers = std::vector{hostController(row.hostDriver), next};
    test::LogCapture log;
    KoraHclUtil::CheckAllAgainstHcl(host);
    // The newline in the expected text ties the match to the end of the log line, so extra text
    // after the message fails the test.
    EXPECT_NE(log.text().find("HCL check exception:" + row.message + "\n"), std::string::npos)
        << log.text();
    EXPECT_TRUE(host.hclChecked);
    // Verdicts reached before the exception are kept on the record and not rolled back.
    EXPECT_TRUE(*host.controllers[0].deviceOnHcl);
    EXPECT_EQ(*host.controllers[0].releaseSupported, row.releaseReached);
    EXPECT_FALSE(*host.controllers[0].driverVersionSupported);
    EXPECT_TRUE(*host.controllers[1].releaseSupported);
  }
}

TEST_F(HclControllerCheckTest, OddIdsKeepTheListAndTheDeviceOnIt) {
  struct Row {
    const char* catches;
    std::string idMember;
    bool guideRecord;
  };
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold. An id that can't be used
  // costs the guide record alone: device and release are still judged.
  const Row rows[] = {
      {"an integer id names the guide record", R"("id": 7,)", true},
      {"no id at all", "", false},
      {"a text id", R"("id": "seven",)", false},
      {"an id wider than the guide's", R"("id": 4294967296,)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.catches);
    // The second entry's vendor id is wider than 64 bits: it matches nothing, the list still loads.
    install(R"({"jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT", "data": {"controller": [
        {"vid": "1000", "did": "0097", )" +
            row.idMember + R"( "releases": {"R": {}}},
        {"vid": "1ffffffffffffffff", "did": "0098", "id": 8}]}})");
    test::LogCapture log;
    KoraHostHclInfo host;
    host.hostname = "h";
    host.releaseName = "R";
    host.controllers = std::vector{hostController()};
    KoraHclUtil::CheckAllAgainstHcl(host);
    const KoraHclControllerInfo& c = host.controllers[0];
    EXPECT_TRUE(*c.deviceOnHcl);
    EXPECT_TRUE(*c.releaseSupported);
    EXPECT_EQ(c.hwgEntryInfo.size(), row.guideRecord ? 1u : 0u);
    // An odd id must not pass through the exception path, which would cut the check short for that
    // controller.
    EXPECT_EQ(log.text().find("HCL check exception"), std::string::npos) << log.text();
  }
}

// A "firmwares" member of the wrong type skips the version quietly, whereas a version with no
// firmware member at all raises an error in the failing-controller test.
TEST_F(HclControllerCheckTest, FirmwaresThatIsNotAnArraySkipsTheVersion) {
  installDrivers(R"({"1.0": {"firmwares": "fw1"}, "2.0": {"firmware": "fw1"}})");
  auto c = check(hostController("2.0"));
  EXPECT_EQ(c.driverVersionsOnHcl.items(), (Strings{"1.0", "2.0"}));
  ASSERT_EQ(c.driversOnHcl.size(), 1u);
  EXPECT_EQ(*c.driversOnHcl[0].driverVersion, "2.0");
  EXPECT_TRUE(*c.driverVersionSupported);
}

// A null controller array is replaced by a non-null one, and the host still counts as checked.
TEST_F(HclControllerCheckTest, HostWithoutControllers) {
  KoraHostHclInfo host;
  host.hostname = "h";
  host.controllers.setNull();
  KoraHclUtil::CheckAllAgainstHcl(host, "R");
  EXPECT_FALSE(host.controllers.isNull());
  EXPECT_TRUE(host.hclChecked);
}

}  // namespace
}  // namespace kora
