/*
 * Pins down the CSV that ResultsToCsv writes, from the escaping of one field up to whole rows.
 * Controller records pass through JudgeHost to become host results, while a failed visit is made
 * directly as a result. The results and a list of hostnames then go to ResultsToCsv, and the list
 * decides which hosts get rows. Each controller row repeats the columns of its host, so a row can
 * be read or filtered alone.
 */
#include <gtest/gtest.h>

#include "app/results/ResultsCsv.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ControllerRecords.h"
#include "fakes/HostResults.h"

namespace kora {
namespace {

TEST(ResultsCsvTest, FieldsAreQuotedAndGuardedAgainstFormulas) {
  struct Case {
    const char* text;
    const char* field;
    const char* catches;
  };
  // Guarding comes before quoting: =A1,"x" first gets its apostrophe, and then its comma and
  // quotes put the whole text, apostrophe included, inside quotes. A leading tab gets only the
  // apostrophe, while a leading carriage return gets both, because it also needs quotes.
  const Case cases[] = {
      {"hnhba0", "hnhba0", "a plain value stays as it is"},
      {"", "", "an empty value stays empty"},
      {"a,b", "\"a,b\"", "a comma needs quotes"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "quotes are doubled inside quotes"},
      {"two\nlines", "\"two\nlines\"", "a line feed needs quotes"},
      {"cr\rhere", "\"cr\rhere\"", "a carriage return inside needs quotes"},
      {"=1+1", "'=1+1", "a formula is not run"},
      {"+1", "'+1", "plus starts a formula"},
      {"-1", "'-1", "minus starts a formula"},
      {"@SUM(A1)", "'@SUM(A1)", "at starts a formula"},
      {"\tx", "'\tx", "a leading tab is guarded"},
      {"\rx", "\"'\rx\"", "a leading CR is guarded and quoted"},
      {"=A1,\"x\"", "\"'=A1,\"\"x\"\"\"", "guard first, then quoting of the guarded text"},
      {"a=b", "a=b", "only the first character is guarded"},
      {"Tovra 8.0 U1 \xc3\xa9", "Tovra 8.0 U1 \xc3\xa9", "UTF-8 passes through"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.catches;
}

// Starts from a certified record and changes only what these tests vary. The flag and the list of
// versions are independent: with ok true, driver 7.7 reads as certified although the list holds
// just 7.8 and 7.9.
KoraHclControllerInfo controller(const std::string& name, const std::string& display, bool ok) {
  KoraHclControllerInfo c = test::certifiedController(display);
  c.deviceName = name;
  c.driverVersionSupported = ok;
  c.driverVersionsOnHcl = std::vector<std::string>{"7.8", "7.9"};
  return c;
}

TEST(ResultsCsvTest, OneRowPerShownControllerAndOnePerHostNotChecked) {
  // Without a vendor id this controller gets no row and is not counted. Its driver flag is false
  // as well, yet the expected number of devices not qualified is 1, for hnhba1 alone.
  KoraHclControllerInfo noIds = controller("hnhba64", "", false);
  noIds.vendorId.reset();
  // An absent firmware version outweighs the false flag: the cell reads "not checked" instead of
  // "no", and the controller stays compatible. Its row also comes before that of hnhba1, although
  // the record lists it last.
  KoraHclControllerInfo noFirmware = controller("hnhba2", "Harnel HBA", true);
  noFirmware.fwVersion.reset();
  noFirmware.fwVersionSupported = false;
  const KoraHostHclInfo record =
      test::recordOf({controller("hnhba0", "Harnel RAID, 12G", true),
                      controller("hnhba1", "=cmd|' /C calc'!A0", false), noIds, noFirmware});
  HostResults results = {{"tovra01", JudgeHost("tovra01", record, {}, std::nullopt, Judging{})},
                         {"tovra02", test::failedResult("Cannot complete login\nsecond line")}};

  // Rows follow this list and not the map, so tovra03 gets a row without having a result.
  const std::string csv = ResultsToCsv({"tovra01", "tovra02", "tovra03"}, results);
  // tovra01 counts as qualified although one of its controllers does not, so its rows say yes
  // beside a count of 1. For tovra02 only the first line of the error reaches the "Why not"
  // column.
  const std::string expected =
      "Host,Checked,Qualified,Tovra version,Kora LOR,Kora PEX,Storage devices not qualified,"
      "Why not,Storage device,Device name,PCI ids,Kora LOR compatible,Kora PEX compatible,On HCL,"
      "Release supported,Driver,Driver version,Driver certified,Recommended driver versions,"
      "Firmware version,Firmware certified,Recommended firmware versions,Waiver\r\n"
      "tovra01,yes,yes,Tovra 7.0 U3,yes,,1,,\"Harnel RAID, 12G\",hnhba0,1000:005d:1028:1f49,yes,,"
      "yes,yes,hnraid3,7.7,yes,7.8; 7.9,25.5,yes,25.5,\r\n"
      "tovra01,yes,yes,Tovra 7.0 U3,yes,,1,,Harnel HBA,hnhba2,1000:005d:1028:1f49,yes,,yes,yes,"
      "hnraid3,7.7,yes,7.8; 7.9,,not checked,25.5,\r\n"
      "tovra01,yes,yes,Tovra 7.0 U3,yes,,1,,'=cmd|' /C calc'!A0,hnhba1,1000:005d:1028:1f49,no,,"
      "yes,yes,hnraid3,7.7,no,7.8; 7.9,25.5,yes,25.5,\r\n"
      "tovra02,no,,,failed,,,Cannot complete login,,,,,,,,,,,,,,,\r\n"
      "tovra03,no,,,,,,The host was not visited,,,,,,,,,,,,,,,\r\n";
  EXPECT_EQ(csv, expected);

  // A waiver shows in the controller's verdicts and its own column.
  Judging waived;
  waived.waivers.waivers = {
      {"tovra01", "hnhba1", "by agreement", std::chrono::year(2027) / 3 / 31, 4}};
  results["tovra01"] = JudgeHost("tovra01", record, {}, std::nullopt, waived);
  // Only the compatibility cell turns from no to waived. The driver cell still says no, so the
  // finding behind the waiver stays visible.
  EXPECT_NE(ResultsToCsv({"tovra01"}, results)
                .find(",hnhba1,1000:005d:1028:1f49,waived,,yes,yes,hnraid3,7.7,no,7.8; 7.9,25.5,"
                      "yes,25.5,until 2027-03-31: by agreement\r\n"),
            std::string::npos);
}

TEST(ResultsCsvTest, TheTargetReleaseEndsEveryRowWhenAsked) {
  TargetResult target;
  target.release = "Tovra 8.0 U1";
  target.verdict = TargetVerdict::changesNeeded;
  // This reference is filled completely before the next emplace_back, which would invalidate it if
  // the container is a vector that has to grow.
  ControllerPlan& change = target.controllers.emplace_back();
  change.deviceName = "hnhba0";
  change.step = PlanStep::change;
  change.driverFrom = "7.7";
  change.driverTo = "7.9";
  change.driverChange = true;
  // No firmware change is set, so the firmware cell shows 25.5 alone, while the driver cell shows
  // 7.7 -> 7.9.
  change.fwFrom = "25.5";
  // The step keeps its default, so the plan cell shows the reason instead, and the driver and
  // firmware cells stay empty.
  ControllerPlan& none = target.controllers.emplace_back();
  none.deviceName = "hnhba1";
  none.reason = "not certified on Tovra 8.0 U1";
  const HostResults results = {
      {"tovra01", JudgeHost("tovra01",
                            test::recordOf({controller("hnhba0", "Harnel RAID", true),
                                            controller("hnhba1", "Harnel HBA", true)}),
                            {}, target, Judging{})}};

  // One host with a target is enough to add the six target columns to the header and to both
  // hosts' rows.
  const std::string csv = ResultsToCsv({"tovra01", "tovra02"}, results);
  EXPECT_NE(csv.find(",Waiver,Target release,Target verdict,Target plan,Target driver,Target "
                     "firmware,Target reasons\r\n"),
            std::string::npos);
  // The last column describes the host, so both controller rows end with the same text. The target
  // above holds no such text: it is worked out, and its count of 1 stands for hnhba1.
  EXPECT_NE(
      csv.find(",hnhba0,1000:005d:1028:1f49,yes,,yes,yes,hnraid3,7.7,yes,7.8; 7.9,25.5,yes,"
               "25.5,,Tovra 8.0 U1,changes needed,change,7.7 -> 7.9,25.5,loses Kora LOR at Tovra "
               "8.0 U1; 1 controller stays "
               "not certified\r\n"),
      std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",Tovra 8.0 U1,changes needed,not certified on Tovra 8.0 U1,,,loses Kora LOR "
                     "at Tovra 8.0 U1; 1 controller "
                     "stays not certified\r\n"),
            std::string::npos)
      << csv;
  // A host not checked has the columns, empty.
  EXPECT_NE(csv.find("tovra02,no,,,,,,The host was not visited,,,,,,,,,,,,,,,,,,,,,\r\n"),
            std::string::npos)
      << csv;
}

}  // namespace
}  // namespace kora
