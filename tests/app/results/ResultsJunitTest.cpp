/*
 * Checks the JUnit XML made from host results, first the escaping of text and then a whole report
 * with every kind of outcome. The report is compared as a string, then written to a temporary file
 * and read back through JunitAsRead, so both the exact bytes and what a consumer understands are
 * covered. Each distinct hostname becomes one test case that passes, fails, has an error or is
 * skipped, and the totals must agree with those cases.
 */
#include <gtest/gtest.h>

#include "app/results/ResultsJunit.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ControllerRecords.h"
#include "fakes/HostResults.h"
#include "fakes/OutputConsumers.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"
#include "support/XmlText.h"

namespace kora {
namespace {

TEST(ResultsJunitTest, TextIsEscapedOrReplacedAsXmlRequires) {
  struct Case {
    const char* text;
    const char* xml;
  };
  // Tab, line feed and carriage return become character references, because an XML parser would
  // otherwise turn them into spaces inside an attribute. Characters that XML 1.0 forbids, such as
  // \x01 and U+FFFE, and bytes that are not UTF-8 become U+FFFD, one for each bad byte. The "nul"
  // and "bell" literals are split because a hex escape would take the b and e after it as further
  // digits.
  const Case cases[] = {
      {"tovra01", "tovra01"},
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"]]>", "]]&gt;"},
      {"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
      {"nul\x01"
       "bell\x07",
       "nul\xef\xbf\xbd"
       "bell\xef\xbf\xbd"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xef\xbf\xbd \xc3\xa9", "\xef\xbf\xbd \xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.text), c.xml) << c.text;
}

TEST(ResultsJunitTest, EveryOutcomeIsATestCaseAndJunitparserCountsThem) {
  KoraHclControllerInfo notCertified = test::certifiedController("Harnel <HBA> \"x\"");
  notCertified.driverVersionSupported = false;
  // Puts a quote, a backslash, a line feed, the "]]>" sequence and a control character into one
  // name. The backslash needs no escape in XML and comes out unchanged.
  const std::string odd = "odd\"host\\\nname]]>\x01";
  HostResults results;
  results["tovra01"] = test::checkedResult("Tovra 8.0 U1", true, true);
  // This result is judged from a record, so its failure has a body that describes the controller.
  results["tovra02"] =
      JudgeHost("tovra02", test::recordOf({notCertified}), {}, std::nullopt, Judging{});
  // The message attribute takes only the first line, while the element's text keeps both.
  results["tovra03"] = test::failedResult("Cannot complete login: <refused>\nsecond line");
  // An interrupted host is reported as skipped and not as an error, so it does not add to the
  // error count.
  results["tovra04"] = InterruptedHost("tovra04");
  Judging waived;
  waived.waivers.waivers = {
      {"tovra05", "hnhba1", "by agreement & <ok>", std::chrono::year(2027) / 3 / 31, 4}};
  KoraHclControllerInfo certified = test::certifiedController("Harnel RAID");
  // The other controller is hnhba1, the name the waiver refers to, so this one needs a different
  // name to stay outside the waiver.
  certified.deviceName = "hnhba0";
  // Qualified by its waiver: a pass like any other.
  results["tovra05"] =
      JudgeHost("tovra05", test::recordOf({certified, notCertified}), {}, std::nullopt, waived);
  // The host is qualified on its present release, but a target verdict of changesNeeded still
  // makes its test case a failure, with the plan's steps as the body.
  HostResult target = test::checkedResult("Tovra 7.0 U3", true, std::nullopt);
  target.target.emplace();
  target.target->release = "Tovra 8.0 U2";
  target.target->verdict = TargetVerdict::changesNeeded;
  ControllerPlan& plan = target.target->controllers.emplace_back();
  plan.deviceName = "hnhba0";
  plan.displayName = "Harnel RAID";
  plan.step = PlanStep::change;
  plan.driverFrom = "7.7";
  plan.driverTo = "7.9";
  plan.driverChange = true;
  results["tovra06"] = target;
  // The copy keeps the plan with its driver change and differs only in the verdict. It passes,
  // which shows that the verdict decides the outcome and not the plan.
  HostResult ready = target;
  ready.target->verdict = TargetVerdict::ready;
  results["tovra07"] = ready;
  // Made without controller details, this failure has a message but no body, so its element closes
  // itself.
  results[odd] = test::checkedResult("Tovra 7.0 U3", false, std::nullopt, 1, {"why ]]> \x02"});
  // Ten names give nine test cases, because the second tovra01 is dropped. tovra08 has no result
  // and is reported as skipped.
  const std::vector<std::string> hostnames = {"tovra01", "tovra02", "tovra03", "tovra04",
                                              "tovra05", "tovra06", "tovra07", "tovra08",
                                              odd,       "tovra01"};

  const std::string xml = ResultsToJunit(hostnames, results, test::sampleRun());
  // The nine cases are three passes (tovra01, tovra05, tovra07), three failures (tovra02, tovra06
  // and the odd name), one error (tovra03) and two skipped (tovra04, tovra08). The cases follow
  // the list of hostnames, so the odd name comes after tovra08.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites name=\"kora-hcl-check\" tests=\"9\" failures=\"3\" errors=\"1\" "
      "skipped=\"2\">\n"
      "  <testsuite name=\"kora-hcl-check\" tests=\"9\" failures=\"3\" errors=\"1\" skipped=\"2\" "
      "timestamp=\"2026-01-02T00:00:00\" time=\"12.500\">\n"
      "    <properties>\n"
      "      <property name=\"program.version\" value=\"1.4.0\"/>\n"
      "      <property name=\"hcl.published\" value=\"2026-01-01 00:00:00\"/>\n"
      "      <property name=\"hcl.sha256\" value=\"" +
      std::string(64, 'a') +
      "\"/>\n"
      "    </properties>\n"
      "    <testcase classname=\"hosts\" name=\"tovra01\"/>\n"
      "    <testcase classname=\"hosts\" name=\"tovra02\">\n"
      "      <failure type=\"notQualified\" message=\"not qualified: 1 controller: driver not "
      "certified\">Harnel &lt;HBA&gt; &quot;x&quot; (hnhba1, 1000:005d:1028:1f49): not qualified; "
      "on the HCL; driver hnraid3 7.7 not certified; firmware 25.5 certified&#10;</failure>\n"
      "    </testcase>\n"
      "    <testcase classname=\"hosts\" name=\"tovra03\">\n"
      "      <error type=\"failed\" message=\"Cannot complete login: &lt;refused&gt;\">Cannot "
      "complete login: &lt;refused&gt;&#10;second line</error>\n"
      "    </testcase>\n"
      "    <testcase classname=\"hosts\" name=\"tovra04\">\n"
      "      <skipped message=\"not checked: interrupted\"/>\n"
      "    </testcase>\n"
      "    <testcase classname=\"hosts\" name=\"tovra05\"/>\n"
      "    <testcase classname=\"hosts\" name=\"tovra06\">\n"
      "      <failure type=\"changesNeeded\" message=\"changes needed for Tovra 8.0 U2\">Harnel "
      "RAID (hnhba0): change; driver 7.7 -&gt; 7.9&#10;</failure>\n"
      "    </testcase>\n"
      "    <testcase classname=\"hosts\" name=\"tovra07\"/>\n"
      "    <testcase classname=\"hosts\" name=\"tovra08\">\n"
      "      <skipped message=\"The host was not visited\"/>\n"
      "    </testcase>\n"
      "    <testcase classname=\"hosts\" name=\"odd&quot;host\\&#10;name]]&gt;\xef\xbf\xbd\">\n"
      "      <failure type=\"notQualified\" message=\"not qualified: why ]]&gt; "
      "\xef\xbf\xbd\"/>\n"
      "    </testcase>\n"
      "  </testsuite>\n"
      "</testsuites>\n";
  EXPECT_EQ(xml, expected);

  test::TempDir dir;
  const std::string path = (dir / "results.xml").string();
  WriteResultsJunit(path, xml);
  // Reading undoes the escaping: the odd name has its real line feed again, which is why its entry
  // spans two lines here. The control character does not come back, since its replacement by
  // U+FFFD loses the original.
  EXPECT_EQ(test::JunitAsRead(path),
            "tests=9 failures=3 errors=1 skipped=2\n"
            "hosts|tovra01|passed|\n"
            "hosts|tovra02|failure|not qualified: 1 controller: driver not certified\n"
            "hosts|tovra03|error|Cannot complete login: <refused>\n"
            "hosts|tovra04|skipped|not checked: interrupted\n"
            "hosts|tovra05|passed|\n"
            "hosts|tovra06|failure|changes needed for Tovra 8.0 U2\n"
            "hosts|tovra07|passed|\n"
            "hosts|tovra08|skipped|The host was not visited\n"
            "hosts|odd\"host\\\nname]]>\xef\xbf\xbd|failure|not qualified: why ]]> \xef\xbf\xbd\n");
}

}  // namespace
}  // namespace kora
