// The HP, Intel and Micron tool adapters: their listings kept as fixtures, the stand-in tools
// run through the real command runner, matching and the flash rules.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>

#include "fakes/ExpectThrowMessage.h"
#include "fakes/LogCapture.h"
#include "fakes/ScopedCommandRunner.h"
#include "fakes/TempDir.h"
#include "inventory/KoraHpssacli.h"
#include "inventory/KoraHpssacliParser.h"
#include "inventory/KoraIsdct.h"
#include "inventory/KoraMicronRssdm.h"
#include "support/FileUtil.h"
#include "support/KoraHealthUtil.h"

namespace kora {
namespace {

namespace json = boost::json;
using namespace std::string_literals;

// Builds the path from KORA_SOURCE_DIR, so no test depends on the working directory. Some tests
// compare this text in full with what an adapter returns, so a fixture is expected output as well
// as input.
std::string listing(const std::string& name) {
  return readFile(std::string(KORA_SOURCE_DIR) + "/fixtures/vendor/" + name);
}

/// Sets an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  // The last argument of setenv makes it overwrite a value that is already set. The destructor
  // removes the variable instead of putting an earlier value back, so two guards for one name must
  // not be nested.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
  // guard. The string literals used here do.
  const char* name_;
};

class VendorToolParsersTest : public ::testing::Test {
 protected:
  test::ScopedCommandRunner runner_{test::fixtureTools("host")};
};

TEST(VendorToolParsersHpssacliParserTest, ReadsControllersCagesArraysAndDrives) {
  json::array controllers = KoraHpssacliParser::ParseText(listing("hp-two-controllers.txt"));
  // An ASSERT, because the lines below index up to controllers[2] and must not run on a shorter
  // array.
  ASSERT_EQ(controllers.size(), 3u);
  const json::object& raid = controllers[0].as_object();
  EXPECT_EQ(raid.at("name"), "Kora Array K220 in Slot 0 (Embedded)");
  EXPECT_EQ(raid.at("Firmware Version"), "7.00");
  EXPECT_EQ(raid.at("Cache Ratio"), "10% Read / 90% Write");
  // Comparing parsed JSON ignores the order of keys within an object but not the order of array
  // elements, so cages and drives must come out in listing order.
  EXPECT_EQ(raid.at("cages"), json::parse(R"j([{"cage": "Internal Drive Cage at Port 1I, Box 1, OK",
      "Drive Bays": "4", "Power Supply Status": "Not Redundant", "physDrives": [
      "physicaldrive 1I:1:1 (port 1I:box 1:bay 1, SAS HDD, 1.2 TB, OK)",
      "physicaldrive 1I:1:2 (port 1I:box 1:bay 2, SAS HDD, 1.2 TB, OK)"]}])j"));
  EXPECT_EQ(raid.at("arrays"), json::parse(R"j([{"id": "Array: A", "Interface Type": "SAS",
      "Status": "OK", "logicalDrives": [{"id": "Logical Drive: 1", "Size": "1.1 TB",
      "Fault Tolerance": "1", "Caching": "Enabled"}]}])j"));
  // Drives that belong to an array are listed under "hbaDrives" too; their "type" of "Array" tells
  // them from the "HBA" and "unassigned" drives of the next controller.
  EXPECT_EQ(raid.at("hbaDrives"), json::parse(R"j([
      {"id": "physicaldrive 1I:1:1", "type": "Array", "Port": "1I", "Serial Number": "HNSD0001",
       "Firmware Revision": "HK03"},
      {"id": "physicaldrive 1I:1:2", "type": "Array", "Port": "1I", "Serial Number": "HNSD0002",
       "Firmware Revision": "HK03"}])j"));
  EXPECT_EQ(raid.at("sepInfo"), json::parse(R"j({"id": "SEP (Vendor ID HNRL, Model K220) 379",
      "Device Number": "379", "Firmware Version": "RevB"})j"));
  const json::object& hba = controllers[1].as_object();
  EXPECT_EQ(hba.at("Controller Mode"), "HBA");
  EXPECT_EQ(hba.at("hbaDrives"), json::parse(R"j([
      {"id": "physicaldrive 2I:2:1", "type": "HBA", "Port": "2I", "Serial Number": "HNSD0101"},
      {"id": "physicaldrive 2I:2:2", "type": "HBA", "Port": "2I", "Serial Number": "HNSD0102"},
      {"id": "physicaldrive 2I:2:3", "type": "unassigned", "Port": "2I",
       "Serial Number": "HNSD0103"}])j"));
  // A controller without disks has its own key/values and nothing else.
  EXPECT_EQ(controllers[2], json::parse(R"j({"name": "Kora Array K110 in Slot 5", "Slot": "5",
      "Firmware Version": "1.02",
      "PCI Address (Domain:Bus:Device.Function)": "0000:d8:00.0"})j"));
}

TEST(VendorToolParsersHpssacliParserTest, OddListingsGiveWhatTheyHold) {
  struct Row {
    const char* what;
    std::string text;
    const char* expected;
  };
  // Depth is told by steps of three blanks: a controller at 0, its keys and block titles at 3, a
  // drive at 6, the drive's keys at 9. Lines indented by 2 or 4 blanks are dropped, while a line
  // starting with a tab counts as unindented and so opens a new controller, with the tab kept in
  // its name. In "A:B: c" the first colon has no blank after it, so the key is "A:B".
  const std::vector<Row> rows = {
      {"nothing", "", "[]"},
      {"a line without a colon and blank is a flag", "C\n   Cache Backup\n   A:B: c\n",
       R"([{"name": "C", "Cache Backup": true, "A:B": "c"}])"},
      {"two empty lines do not end a drive",
       "C\n   k: v\n\n   HBA Drives\n      physicaldrive 1\n\n\n         Port: 1\n",
       R"([{"name": "C", "k": "v", "hbaDrives": [{"id": "physicaldrive 1", "type": "HBA",
           "Port": "1"}]}])"},
      {"a drive not ended by an empty line is replaced",
       "C\n\n   HBA Drives\n      physicaldrive 1\n      physicaldrive 2\n",
       R"([{"name": "C", "hbaDrives": [{"id": "physicaldrive 2", "type": "HBA"}]}])"},
      {"odd indents and tabs are not blocks", "C\n  k: v\n    x: y\n\t   z: w\n",
       R"([{"name": "C"}, {"name": "\t   z: w"}])"},
      {"carriage returns are trailing blanks", "C\r\n   k: v\r\n", R"([{"name": "C", "k": "v"}])"},
  };
  // The parser returns an array, so it is wrapped in a json::value to compare with the value that
  // json::parse gives.
  for (const Row& row : rows)
    EXPECT_EQ(json::value(KoraHpssacliParser::ParseText(row.text)), json::parse(row.expected))
        << row.what;
}

// The result has four hexadecimal fields in lower case, padded to two digits, with the dot turned
// into a colon: "0001:af:1f.7" becomes "01:af:1f:07". Size is judged by value and not by length,
// so a long run of leading zeros is accepted while a long run of f is refused.
TEST(VendorToolParsersHpssacliTest, ConvertsPciAddresses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"0000:3B:00.0", "00:3b:00:00"},           // upper case
      {"0000:03:00.0 (slot 1)", "00:03:00:00"},  // only the start counts
      {"0001:af:1f.7", "01:af:1f:07"},
      {"0000:03:00", std::nullopt},
      {" 0000:03:00.0", std::nullopt},
      {"00000000000000000000000001:02:03.4", "01:02:03:04"},
      {"fffffffffffffffffffff:02:03.4", std::nullopt},  // no bus has such an address
  };
  for (const auto& [text, expected] : rows)
    EXPECT_EQ(KoraHpssacli::convertPciAddress(text), expected) << text;
}

TEST_F(VendorToolParsersTest, HpToolMatchesByPciAddress) {
  ASSERT_TRUE(KoraHpssacli::isToolPresent());
  KoraHpssacli tool;
  tool.runShow(nullptr);
  // Matching needs the address alone here: the numeric arguments are 0 and there is no adapter
  // entry. The address is in the converted form, so the listing's 0000:3b:00.0 has to be converted
  // before it can match, and the result is the controller's position in the listing as text.
  EXPECT_EQ(tool.getControllerIdx("00:3b:00:00", 0, 0, 0, 0, nullptr), "0");
  EXPECT_EQ(tool.getControllerIdx("00:af:00:00", 0, 0, 0, 0, nullptr), "1");
  EXPECT_EQ(tool.getControllerIdx("00:d8:00:00", 0, 0, 0, 0, nullptr), "2");
  EXPECT_TRUE(tool.getControllerIdx("00:3c:00:00", 0, 0, 0, 0, nullptr).is_null());
  json::object info = tool.getControllerInfo("1");
  EXPECT_EQ(info.at("firmwareVersion"), "4.11");
  EXPECT_EQ(info.at("firmwareAuxVersion"), "N/A");
  // The raw data is the text of the whole listing, not just the block of controller 1.
  EXPECT_EQ(info.at("rawData"), json::value(listing("hp-two-controllers.txt")));
  test::expectThrowMessage<KoraError>([&] { tool.flashFirmware("0", {}); },
                                      "Firmware flashing not supported for hpssacli");
}

TEST_F(VendorToolParsersTest, HpBannerOrCutListingCostsOnlyThoseBlocks) {
  KoraHpssacli tool;
  test::LogCapture log;
  // The banner takes up position 0 as a controller without an address, so the real controller at
  // 3b is found at index 1 instead of 0.
  tool.injestListText(listing("hp-error-banner.txt"));
  EXPECT_EQ(tool.getControllerIdx("00:3b:00:00", 0, 0, 0, 0, nullptr), "1");
  EXPECT_TRUE(log.contains("Controller 0 has no PCI address"));
  // A new listing replaces the earlier one. The address found a moment ago is now unknown because
  // the cut text lacks it, yet the firmware version read before the cut is still there.
  tool.injestListText(listing("hp-truncated.txt"));
  EXPECT_TRUE(tool.getControllerIdx("00:3b:00:00", 0, 0, 0, 0, nullptr).is_null());
  EXPECT_EQ(tool.getControllerInfo("0").at("firmwareVersion"), "7.00");
  // No listing at all clears the controllers instead of keeping the last ones or throwing.
  tool.injestListText(std::nullopt);
  EXPECT_TRUE(tool.controllers().empty());
}

TEST_F(VendorToolParsersTest, HpToolFailureCarriesItsErrorOutput) {
  ScopedEnv mode("KORA_FAKE_TOOL_MODE", "fail");
  KoraHpssacli tool;
  test::LogCapture log;
  // The tool's error output goes into the message unchanged, including its final line break.
  test::expectThrowMessage<KoraError>(
      [&] { tool.runShow(nullptr); },
      "Running hpssacli failed: Error: the Kora array driver is not loaded\n");
  EXPECT_TRUE(log.contains(
      "Running: /opt/smartstorageadmin/ssacli/bin/ssacli ctrl all show config detail"));
}

TEST_F(VendorToolParsersTest, HpToolThatHangsIsKilled) {
  {
    // The inner block ends the guard before the second run below; with "hang" still set, that run
    // would time out as well.
    ScopedEnv mode("KORA_FAKE_TOOL_MODE", "hang");
    test::expectThrowMessage<KoraError>(
        [] {
          KoraHpssacli::runTool({"ctrl", "all", "show", "config", "detail"}, 0.3);
        },
        "Running hpssacli failed: Timed out after 0.3 seconds");
  }
  // The run lock was let go: the next run gets it and answers (a held lock would fail it with
  // the lock's time-out instead).
  EXPECT_EQ(KoraHpssacli::runTool({"ctrl", "all", "show", "config", "detail"}, 20),
            listing("hp-two-controllers.txt"));
}

TEST(VendorToolParsersPresenceTest, NoToolIsPresentOffTheHost) {
  EXPECT_FALSE(KoraHpssacli::isToolPresent());
  EXPECT_FALSE(KoraIsdct::isToolPresent());
  EXPECT_FALSE(KoraMicronRssdm::isToolPresent());
}

TEST_F(VendorToolParsersTest, IntelToolMatchesTheOnlyDiskBySerialNumber) {
  ASSERT_TRUE(KoraIsdct::isToolPresent());
  KoraIsdct tool;
  tool.runShow(nullptr);
  ASSERT_EQ(tool.controllers().size(), 3u);
  EXPECT_EQ(tool.controllers()[0].second.at("sensor"),
            json::parse(R"j({"Temperature": 31, "PowerOnHours": 1204})j"));
  // The smart listing covers only some drives, so the "smart" key is present just where there is
  // data for that drive.
  EXPECT_TRUE(tool.controllers()[0].second.contains("smart"));
  EXPECT_FALSE(tool.controllers()[1].second.contains("smart"));
  // The serial number is looked for inside the disk name, so the model before it and the padding
  // underscores after it do no harm. The entry called two holds two known serial numbers and still
  // gets no match, because an adapter must have exactly one disk.
  AdapterEntry one{"hnhba3", {"t10.NVMe____KORA_KD4600_HNPF0002____"}, {}, {}};
  AdapterEntry two{"hnhba4", {"t10.NVMe____HNPF0001", "t10.NVMe____HNPF0002"}, {}, {}};
  AdapterEntry none{"hnhba5", {"t10.NVMe____HNXX"}, {}, {}};
  test::LogCapture log;
  // Drives are identified by serial number here, so that is what comes back, not a position as
  // with the HP tool.
  EXPECT_EQ(tool.getControllerIdx("", 0, 0, 0, 0, &one), "HNPF0002");
  EXPECT_TRUE(tool.getControllerIdx("", 0, 0, 0, 0, &two).is_null());
  EXPECT_TRUE(tool.getControllerIdx("", 0, 0, 0, 0, &none).is_null());
  EXPECT_TRUE(log.containsPart("sn is none, "));  // the drive without a serial number
  EXPECT_TRUE(tool.getControllerIdx("", 0, 0, 0, 0, nullptr).is_null());
  EXPECT_TRUE(log.contains("disks is none"));
  json::object info = tool.getControllerInfo("HNPF0002");
  EXPECT_EQ(info.at("firmwareVersion"), "QDV1KR13");
  EXPECT_EQ(info.at("rawData").at("smart"), json::parse(listing("isdct-smart.json")));
}

TEST(VendorToolParsersIsdctTest, UnreadableListingsFailTheTool) {
  // Each row breaks the input at a different point: the text itself, the set of listings, the type
  // of a drive and the type of the sensor listing. All of them must end in the same error and
  // leave no controllers behind.
  const std::vector<std::pair<const char*, std::map<std::string, std::string>>> rows = {
      {"not JSON", {{"basic", "\x01\xff{"}, {"sensor", "{}"}, {"smart", "{}"}}},
      {"a listing missing", {{"basic", "{}"}, {"sensor", "{}"}}},
      {"a drive that is no object", {{"basic", R"({"d": 3})"}, {"sensor", "{}"}, {"smart", "{}"}}},
      {"a sensor listing that is no object",
       {{"basic", R"({"d": {"SerialNumber": "S1"}})"}, {"sensor", "[]"}, {"smart", "{}"}}},
  };
  for (const auto& [what, txts] : rows) {
    KoraIsdct tool;
    test::LogCapture log;
    EXPECT_THROW(tool.injestListTexts(txts), KoraError) << what;
    EXPECT_TRUE(log.containsPart("Fail to parse the controller list : ")) << what;
    EXPECT_TRUE(tool.controllers().empty()) << what;
  }
}

TEST(VendorToolParsersFlashTest, OnlyTheToolsOwnFileKindIsTaken) {
  struct Row {
    std::map<std::string, std::string> files;
    const char* intel;
    const char* micron;
  };
  // The map is sorted by key, which keeps the order of types in the messages fixed. In the last
  // row each tool is offered its own kind and still refuses, because a second file is there. The
  // paths don't exist, so the complaint about types has to come before the one about a missing
  // file.
  const std::vector<Row> rows = {
      {{},
       "Expected zib file but got types: []",
       "Expected exactly one UBI (rssdm-ubi) but got types: []"},
      {{{"rom", "/f"}},
       "Expected zib file but got types: ['rom']",
       "Expected exactly one UBI (rssdm-ubi) but got types: ['rom']"},
      {{{"intelnvmefw", "/f"}, {"rssdm-ubi", "/g"}},
       "Expected zib file but got types: ['intelnvmefw', 'rssdm-ubi']",
       "Expected exactly one UBI (rssdm-ubi) but got types: ['intelnvmefw', 'rssdm-ubi']"},
  };
  for (const Row& row : rows) {
    KoraIsdct intel;
    KoraMicronRssdm micron;
    test::expectThrowMessage<KoraError>([&] { intel.flashFirmware("S", row.files); }, row.intel);
    test::expectThrowMessage<KoraError>([&] { micron.flashFirmware("0", row.files); }, row.micron);
  }
}

TEST_F(VendorToolParsersTest, FlashRunsTheToolForTheDrive) {
  KoraIsdct intel;
  // The Intel adapter doesn't check that the file exists, so "/unused" gets through, and the
  // tool's output is returned as it stands.
  EXPECT_EQ(intel.flashFirmware("HNPF0001", {{"intelnvmefw", "/unused"}}),
            "Firmware loaded on HNPF0001\n");
  KoraMicronRssdm micron;
  // The Micron adapter does check the path, and reports a missing file itself.
  test::expectThrowMessage<KoraError>(
      [&] {
        micron.flashFirmware("0", {{"rssdm-ubi", "/no/such.ubi"}});
      },
      "Couldn't find UBI filename /no/such.ubi");
  test::TempDir dir;
  std::string ubi = (dir / "fw.ubi").string();
  writeFile(ubi, "image");
  EXPECT_EQ(micron.flashFirmware("1", {{"rssdm-ubi", ubi}}), "Flashed drive 1 from " + ubi + "\n");
}

TEST_F(VendorToolParsersTest, MicronToolMatchesByPciPath) {
  ASSERT_TRUE(KoraMicronRssdm::isToolPresent());
  KoraMicronRssdm tool;
  test::LogCapture log;
  tool.runShow(nullptr);
  // This line comes before the first drive, so its key has no drive to belong to; it is logged and
  // skipped.
  EXPECT_TRUE(
      log.contains("Unexpected key value pair: Kora drive manager: version 2.1 (build 77)"));
  // The path has no segment, so 00 is put in front: "03:00.0" becomes "00:03:00:00". Drive 2 has a
  // path but no converted address, which is why the lookup of 5e below finds nothing.
  EXPECT_EQ(json::value(tool.controllers()), json::parse(R"j({
      "0": {"Model": "Kora KP420h 700GB", "Serial Number": "HNMP0007",
            "PCI Path (B.D.F)": "03:00.0", "PCI address": "00:03:00:00", "FW-Rev": "B140"},
      "1": {"Model": "Kora KP420h 1.4TB", "PCI Path (B.D.F)": "10:00.0",
            "PCI address": "00:10:00:00", "FW-Rev": "B144"},
      "2": {"Model": "Kora KP320", "PCI Path (B.D.F)": "5e:00.0"}})j"));
  EXPECT_EQ(tool.getControllerIdx("00:03:00:00", 0, 0, 0, 0, nullptr), "0");
  EXPECT_EQ(tool.getControllerIdx("00:10:00:00", 0, 0, 0, 0, nullptr), "1");
  EXPECT_TRUE(tool.getControllerIdx("00:5e:00:00", 0, 0, 0, 0, nullptr).is_null());
  EXPECT_EQ(tool.getControllerInfo("0").at("firmwareVersion"), "B140");
  EXPECT_TRUE(tool.getControllerInfo("2").at("firmwareVersion").is_null());
}

TEST(VendorToolParsersMicronRssdmTest, NoiseGivesNoDrives) {
  KoraMicronRssdm tool;
  // The s suffix makes a std::string with its full length; as a plain literal the text would end
  // at the leading zero byte.
  tool.injestListText("\x00\xff:\x01\n:::\nDrive Id\nCMD_STATUS: x\n"s);
  EXPECT_TRUE(tool.controllers().empty());
  // A bus number too large to convert costs the drive its address, not its place in the list.
  tool.injestListText("Drive Id: 7\nPCI Path (B:D.F): 99999999999999999999:0.0\n");
  EXPECT_FALSE(tool.controllers().at("7").as_object().contains("PCI address"));
}

}  // namespace
}  // namespace kora
