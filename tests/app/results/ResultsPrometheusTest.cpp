/*
 * Checks the Prometheus text made from host results: the escaping of label values, the full output
 * of a run with every outcome, and the output when parts of the run's data are absent. Results are
 * mostly built by hand, so each metric can be traced to one field set in the test.
 * ResultsToPrometheus combines them with the hostnames and the run summary, and PromtoolProblems
 * then judges the text, where an empty answer means no complaint. A metric that does not apply to
 * a host is left out for that host and not written as 0.
 */
#include <gtest/gtest.h>

#include "app/results/ResultsPrometheus.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ControllerRecords.h"
#include "fakes/HostResults.h"
#include "fakes/OutputConsumers.h"

namespace kora {
namespace {

TEST(ResultsPrometheusTest, LabelValuesAreEscapedAsTheFormatSays) {
  struct Case {
    const char* text;
    const char* value;
  };
  // The text format escapes just the backslash, the double quote and the line feed in a label
  // value. A byte that is not UTF-8 becomes U+FFFD, since label values must be UTF-8, and valid
  // text such as the accented letter passes unchanged.
  const Case cases[] = {
      {"tovra01", "tovra01"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"\xff"
       "x",
       "\xef\xbf\xbdx"},
      {"Tovra 8.0 U1 \xc3\xa9", "Tovra 8.0 U1 \xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrometheusLabelValue(c.text), c.value) << c.text;
}

// Every outcome a host can have, each once, and the metrics they give.
TEST(ResultsPrometheusTest, EveryOutcomeGivesItsSamplesAndPromtoolTakesThem) {
  HostResults results;
  // The two flags after the release are the verdicts for Kora LOR and Kora PEX, as the expected
  // samples show.
  results["tovra01"] = test::checkedResult("Tovra 8.0 U1", true, true);
  // With nullopt the release has no Kora PEX verdict, so tovra02 gets no qualified_pex sample,
  // which differs from a 0. The 2 becomes the value of controllers_not_qualified.
  results["tovra02"] = test::checkedResult("Tovra 7.0 U3", false, std::nullopt, 2,
                                           {"2 controllers: driver not certified"});
  results["tovra03"] = test::failedResult("Cannot complete login");
  // Interrupted hosts count under not_checked, while tovra03 above counts under failed. Both have
  // 0 for host_checked and appear in none of the other metrics for single hosts.
  results["tovra04"] = InterruptedHost("tovra04");
  // Qualified for Kora LOR but not for Kora PEX. The general qualified metric is 1 for this host,
  // so in this run it follows the Kora LOR verdict.
  HostResult waived = test::checkedResult("Tovra 8.0 U1", true, false, 0);
  // Set by hand, because the helper's arguments here cover only the controllers that are not
  // qualified. A waived controller is counted in its own metric and not among those.
  waived.verdicts->controllersWaived = 1;
  results["tovra05"] = waived;
  // The only host with a target, so it alone has a target_release label and a target_ready sample.
  // That sample is 0 because changes are needed, yet the host still counts as qualified, since the
  // outcome here looks at the present release.
  HostResult target = test::checkedResult("Tovra 7.0 U3", true, std::nullopt);
  target.target.emplace();
  target.target->release = "Tovra 8.0 U2";
  target.target->verdict = TargetVerdict::changesNeeded;
  results["tovra06"] = target;
  const std::string odd = "odd\"host\\\nname]]>\x01";
  // The name sorts before the tovra names, but its samples come last, because the output follows
  // the list of hostnames.
  results[odd] = test::checkedResult("Tovra 8.0 U1", true, true);
  // tovra07 has no result: the run never came to it.
  const std::vector<std::string> hostnames = {"tovra01", "tovra02", "tovra03", "tovra04", "tovra05",
                                              "tovra06", "tovra07", odd,       "tovra01"};

  // The nine names hold eight different hosts. tovra01 is listed twice but must give one sample
  // per metric, because the format does not allow the same metric and labels twice.
  const std::string metrics = ResultsToPrometheus(hostnames, results, test::sampleRun());
  const std::string oddLabel = "host=\"odd\\\"host\\\\\\nname]]>\x01\"";
  // The outcomes add up to the eight hosts: four qualified (tovra01, tovra05, tovra06 and the odd
  // name), one not qualified (tovra02), one failed (tovra03) and two not checked (tovra04 and
  // tovra07). The times are Unix seconds in UTC: 1767225600 is 2026-01-01 00:00:00, and 1767312000
  // is 86400 seconds later, one day.
  const std::string expected =
      "# HELP kora_hcl_check_host_checked Whether the host was checked (1), or its visit failed "
      "or never came (0).\n"
      "# TYPE kora_hcl_check_host_checked gauge\n"
      "kora_hcl_check_host_checked{host=\"tovra01\"} 1\n"
      "kora_hcl_check_host_checked{host=\"tovra02\"} 1\n"
      "kora_hcl_check_host_checked{host=\"tovra03\"} 0\n"
      "kora_hcl_check_host_checked{host=\"tovra04\"} 0\n"
      "kora_hcl_check_host_checked{host=\"tovra05\"} 1\n"
      "kora_hcl_check_host_checked{host=\"tovra06\"} 1\n"
      "kora_hcl_check_host_checked{host=\"tovra07\"} 0\n"
      "kora_hcl_check_host_checked{" +
      oddLabel +
      "} 1\n"
      "# HELP kora_hcl_check_host_info The release of a checked host, and the release its "
      "upgrade is planned for.\n"
      "# TYPE kora_hcl_check_host_info gauge\n"
      "kora_hcl_check_host_info{host=\"tovra01\",release=\"Tovra 8.0 U1\"} 1\n"
      "kora_hcl_check_host_info{host=\"tovra02\",release=\"Tovra 7.0 U3\"} 1\n"
      "kora_hcl_check_host_info{host=\"tovra05\",release=\"Tovra 8.0 U1\"} 1\n"
      "kora_hcl_check_host_info{host=\"tovra06\",release=\"Tovra 7.0 U3\",target_release=\"Tovra "
      "8.0 U2\"} 1\n"
      "kora_hcl_check_host_info{" +
      oddLabel +
      ",release=\"Tovra 8.0 U1\"} 1\n"
      "# HELP kora_hcl_check_host_qualified Whether the checked host is qualified for the cluster "
      "kind the run counts.\n"
      "# TYPE kora_hcl_check_host_qualified gauge\n"
      "kora_hcl_check_host_qualified{host=\"tovra01\"} 1\n"
      "kora_hcl_check_host_qualified{host=\"tovra02\"} 0\n"
      "kora_hcl_check_host_qualified{host=\"tovra05\"} 1\n"
      "kora_hcl_check_host_qualified{host=\"tovra06\"} 1\n"
      "kora_hcl_check_host_qualified{" +
      oddLabel +
      "} 1\n"
      "# HELP kora_hcl_check_host_qualified_lor Whether the checked host is qualified for Kora "
      "LOR.\n"
      "# TYPE kora_hcl_check_host_qualified_lor gauge\n"
      "kora_hcl_check_host_qualified_lor{host=\"tovra01\"} 1\n"
      "kora_hcl_check_host_qualified_lor{host=\"tovra02\"} 0\n"
      "kora_hcl_check_host_qualified_lor{host=\"tovra05\"} 1\n"
      "kora_hcl_check_host_qualified_lor{host=\"tovra06\"} 1\n"
      "kora_hcl_check_host_qualified_lor{" +
      oddLabel +
      "} 1\n"
      "# HELP kora_hcl_check_host_qualified_pex Whether the checked host is qualified for Kora "
      "PEX; absent where its release has none.\n"
      "# TYPE kora_hcl_check_host_qualified_pex gauge\n"
      "kora_hcl_check_host_qualified_pex{host=\"tovra01\"} 1\n"
      "kora_hcl_check_host_qualified_pex{host=\"tovra05\"} 0\n"
      "kora_hcl_check_host_qualified_pex{" +
      oddLabel +
      "} 1\n"
      "# HELP kora_hcl_check_host_controllers_not_qualified Storage controllers of the checked "
      "host that are not qualified and not waived.\n"
      "# TYPE kora_hcl_check_host_controllers_not_qualified gauge\n"
      "kora_hcl_check_host_controllers_not_qualified{host=\"tovra01\"} 0\n"
      "kora_hcl_check_host_controllers_not_qualified{host=\"tovra02\"} 2\n"
      "kora_hcl_check_host_controllers_not_qualified{host=\"tovra05\"} 0\n"
      "kora_hcl_check_host_controllers_not_qualified{host=\"tovra06\"} 0\n"
      "kora_hcl_check_host_controllers_not_qualified{" +
      oddLabel +
      "} 0\n"
      "# HELP kora_hcl_check_host_controllers_waived Storage controllers of the checked host that "
      "count as qualified by a waiver.\n"
      "# TYPE kora_hcl_check_host_controllers_waived gauge\n"
      "kora_hcl_check_host_controllers_waived{host=\"tovra01\"} 0\n"
      "kora_hcl_check_host_controllers_waived{host=\"tovra02\"} 0\n"
      "kora_hcl_check_host_controllers_waived{host=\"tovra05\"} 1\n"
      "kora_hcl_check_host_controllers_waived{host=\"tovra06\"} 0\n"
      "kora_hcl_check_host_controllers_waived{" +
      oddLabel +
      "} 0\n"
      "# HELP kora_hcl_check_host_target_ready Whether the checked host is ready as it is for the "
      "target release.\n"
      "# TYPE kora_hcl_check_host_target_ready gauge\n"
      "kora_hcl_check_host_target_ready{host=\"tovra06\"} 0\n"
      "# HELP kora_hcl_check_hosts Hosts of the run by outcome.\n"
      "# TYPE kora_hcl_check_hosts gauge\n"
      "kora_hcl_check_hosts{outcome=\"qualified\"} 4\n"
      "kora_hcl_check_hosts{outcome=\"not_qualified\"} 1\n"
      "kora_hcl_check_hosts{outcome=\"failed\"} 1\n"
      "kora_hcl_check_hosts{outcome=\"not_checked\"} 2\n"
      "# HELP kora_hcl_check_run_info The program's version and the SHA-256 of the list it used.\n"
      "# TYPE kora_hcl_check_run_info gauge\n"
      "kora_hcl_check_run_info{version=\"1.4.0\",hcl_sha256=\"" +
      std::string(64, 'a') +
      "\"} 1\n"
      "# HELP kora_hcl_check_published_timestamp_seconds When the list was published, as a Unix "
      "time.\n"
      "# TYPE kora_hcl_check_published_timestamp_seconds gauge\n"
      "kora_hcl_check_published_timestamp_seconds 1767225600\n"
      "# HELP kora_hcl_check_run_end_timestamp_seconds When the run ended, as a Unix time.\n"
      "# TYPE kora_hcl_check_run_end_timestamp_seconds gauge\n"
      "kora_hcl_check_run_end_timestamp_seconds 1767312000\n"
      "# HELP kora_hcl_check_run_duration_seconds How long the run took to check its hosts.\n"
      "# TYPE kora_hcl_check_run_duration_seconds gauge\n"
      "kora_hcl_check_run_duration_seconds 12.500\n";
  EXPECT_EQ(metrics, expected);
  // The comparison above fixes the text, and this check makes sure that the expected text itself
  // is acceptable to the tool.
  EXPECT_EQ(test::PromtoolProblems(metrics), "");
}

TEST(ResultsPrometheusTest, AMergeHasNoDurationAndARunOfFailuresNoVerdicts) {
  RunSummary run = test::sampleRun();
  // The duration needs both ends of the run, so without a start the metric is left out.
  run.runStart.reset();
  run.hclSha256.reset();
  // The only host failed, so there is no release and no verdict to report.
  const HostResults results = {{"tovra03", test::failedResult("Cannot complete login")}};
  const std::string metrics = ResultsToPrometheus({"tovra03"}, results, run);
  // The searches use only part of each name, so they would also find HELP and TYPE lines. A metric
  // without samples must therefore leave out its header too, and "host_qualified" covers the Kora
  // LOR and Kora PEX variants as well.
  EXPECT_EQ(metrics.find("run_duration_seconds"), std::string::npos);
  EXPECT_EQ(metrics.find("host_qualified"), std::string::npos);
  EXPECT_EQ(metrics.find("host_info"), std::string::npos);
  // Without a checksum the hcl_sha256 label disappears completely and is not written with an empty
  // value. The closing brace in the searched text proves that version is the last label.
  EXPECT_NE(metrics.find("kora_hcl_check_run_info{version=\"1.4.0\"} 1\n"), std::string::npos);
  EXPECT_EQ(test::PromtoolProblems(metrics), "");
}

}  // namespace
}  // namespace kora
