/*
 * Checks how two runs' results are compared and how the differences are told, per host, in the
 * page's panel and in the JSON. Small builders put together results files as JSON text; compare()
 * reads both through ReadResults and passes them to CompareResults, whose outcome goes to
 * changeTexts, RenderChangesPanel or ResultsToJson. Earlier results that cannot be used are
 * refused with PreviousResultsError, and the exact messages are part of what is tested. The
 * builders nest: controller() goes into checked(), that optionally into withTarget(), and the host
 * into results().
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>

#include "app/report/ChangesPanel.h"
#include "app/report/ReportPage.h"
#include "app/results/ResultsCodec.h"
#include "app/results/ResultsComparison.h"
#include "fakes/ExpectThrowMessage.h"
#include "fakes/TempDir.h"
#include "model/KoraHclHostTypes.h"
#include "support/FileUtil.h"

namespace kora {
namespace {

// A time of the results as the page shows it.
std::string pageTime(const std::string& iso) { return FormatPageTime(*ParseIsoUtc(iso)); }

// A results file with one host entry given as JSON text.
std::string results(const std::string& host,
                    const std::string& published = "2024-03-15T04:30:00Z") {
  // Doubled braces are how fmt prints a literal one. An empty host text leaves "hosts": [], which
  // is how a host new to this run is tested.
  return fmt::format(
      R"({{"schemaVersion": 1, "programVersion": "0.1", "hclPublished": "{}",
          "runTime": "2026-12-15T10:00:00Z", "hosts": [{}]}})",
      published, host);
}

std::string controller(const std::string& name, const std::string& driver = "7.7",
                       int subDevice = 0x1f49) {
  // JSON has no hexadecimal numbers, so the ids are in decimal: 4096, 93 and 4136 are 0x1000,
  // 0x005d and 0x1028. With the default subDevice the change texts show them as
  // 1000:005d:1028:1f49.
  return fmt::format(
      R"({{"deviceName": "{}", "deviceDisplayName": "Harnel RAID", "vendorId": 4096, "deviceId": 93, "subVendorId": 4136,
          "subDeviceId": {}, "driverVersion": "{}", "fwVersion": "25.5", "lorCompatible": true}})",
      name, subDevice, driver);
}

// The LOR verdict is whatever the caller states, even beside controllers marked lorCompatible,
// because these tests compare stated verdicts and do not judge them again.
std::string checked(bool lor, const std::vector<std::string>& controllers,
                    const std::string& release = "Tovra 7.0 U3") {
  std::string list;
  for (const auto& c : controllers) list += (list.empty() ? "" : ",") + c;
  return fmt::format(
      R"({{"name": "tovra01", "checked": true, "release": "{}", "lorQualified": {},
          "pexCapable": false, "controllers": [{}]}})",
      release, lor ? "true" : "false", list);
}

// A checked host's entry with a target release's verdict.
std::string withTarget(std::string host, const std::string& release, const std::string& verdict) {
  // Drops the closing brace of the host object so that a member can be added. The host text must
  // therefore end in that brace; the four braces in the format print two, one for the target and
  // one for the host.
  host.pop_back();
  return host +
         fmt::format(R"(, "target": {{"release": "{}", "verdict": "{}"}}}})", release, verdict);
}

// In a raw string \n stays two characters, which JSON then reads as a line break. The error thus
// has two lines, and the change text expected below quotes just the first, "gone".
const std::string kFailed = R"({"name": "tovra01", "checked": false, "error": "gone\nnow"})";

StoredResults read(const std::string& text) { return ReadResults(text, false); }

// This run's results as the file `now` tells them, compared with the file `before`.
ResultsComparison compare(const std::string& before, const std::string& now,
                          std::vector<std::string>* hostnames = nullptr,
                          HostResults* current = nullptr) {
  const StoredResults stored = read(now);
  std::vector<std::string> names;
  HostResults results;
  for (const HostResult& host : stored.hosts) {
    names.push_back(host.hostname);
    results.emplace(host.hostname, host);
  }
  if (hostnames) *hostnames = names;
  if (current) *current = results;
  // The publication time of this run's list is passed separately because it belongs to the run,
  // not to one of its hosts.
  return CompareResults(read(before), names, results, stored.run.hclPublished);
}

// at() throws when tovra01 has no entry, so an expected empty list means that the host was
// compared and found unchanged, not that it was left out.
std::vector<std::string> changeTexts(const std::string& before, const std::string& now) {
  const auto comparison = compare(before, now);
  std::vector<std::string> texts;
  for (const auto& change : comparison.changes.at("tovra01"))
    texts.push_back(change.kind + ": " + change.text);
  return texts;
}

// The changes are compared in order, the verdict before the controllers and added before removed.
// A controller is known by its name and PCI ids together, so listing the same ones in another
// order is no change, while a new driver version on the same one is reported as an update. When a
// check fails or succeeds anew, that alone is told, without the controllers.
TEST(ResultsComparisonTest, ChangesBetweenTwoRuns) {
  const std::string a = controller("hnhba0"), b = controller("hnhba1");
  struct Case {
    const char* catches;
    std::string before;
    std::string now;
    std::vector<std::string> changes;
  } cases[] = {
      {"nothing changed", results(checked(true, {a, b})), results(checked(true, {b, a})), {}},
      {"the verdict flips and a controller goes",
       results(checked(true, {a, b})),
       results(checked(false, {a})),
       {"lorQualified: Kora LOR verdict changed from yes to no",
        "controllerRemoved: controller hnhba1 (1000:005d:1028:1f49) removed"}},
      {"a controller is added",
       results(checked(true, {a})),
       results(checked(true, {a, b})),
       {"controllerAdded: controller hnhba1 (1000:005d:1028:1f49) added"}},
      {"the same name with other PCI ids is another controller",
       results(checked(true, {a})),
       results(checked(true, {controller("hnhba0", "7.7", 1)})),
       {"controllerAdded: controller hnhba0 (1000:005d:1028:0001) added",
        "controllerRemoved: controller hnhba0 (1000:005d:1028:1f49) removed"}},
      {"a driver is updated",
       results(checked(true, {a})),
       results(checked(true, {controller("hnhba0", "7.8")})),
       {"driverVersion: hnhba0: driver version changed from 7.7 to 7.8"}},
      {"the host fails this time",
       results(checked(true, {a})),
       results(kFailed),
       {"newlyFailing: could not be checked: gone"}},
      {"the host is checked this time",
       results(kFailed),
       results(checked(false, {a})),
       {"newlyChecked: checked; it could not be checked in the previous run"}},
      {"failed both times", results(kFailed), results(kFailed), {}},
      {"the release is upgraded",
       results(checked(true, {a})),
       results(checked(true, {a}, "Tovra 8.0")),
       {"release: release changed from Tovra 7.0 U3 to Tovra 8.0"}},
      {"the verdict at the same target release changes",
       results(withTarget(checked(false, {a}), "Tovra 8.0 U1", "notCertified")),
       results(withTarget(checked(false, {a}), "Tovra 8.0 U1", "changesNeeded")),
       {"targetVerdict: verdict at Tovra 8.0 U1 changed from not certified to changes needed"}},
      {"verdicts at different target releases are not compared",
       results(withTarget(checked(true, {a}), "Tovra 8.0", "notCertified")),
       results(withTarget(checked(true, {a}), "Tovra 8.0 U1", "ready")),
       {}},
      {"a host new to this run",
       results(""),
       results(checked(true, {a})),
       {"hostAdded: not in the previous run"}},
  };
  for (const auto& c : cases) EXPECT_EQ(changeTexts(c.before, c.now), c.changes) << c.catches;
}

TEST(ResultsComparisonTest, ANewerListAndThePanelAndTheJson) {
  const std::string host = checked(true, {controller("hnhba0")});
  // The host is the same in both runs and just the list is newer. That alone counts as a change,
  // and the panel then has the line about the list but no list of hosts.
  auto comparison = compare(results(host), results(host, "2024-04-01T00:00:00Z"));
  EXPECT_EQ(comparison.previous.previousHclPublished, "2024-03-15T04:30:00Z");
  EXPECT_TRUE(AnyChange(comparison));
  EXPECT_EQ(RenderChangesPanel(comparison, {"tovra01"}),
            "<section id=\"changes\" class=\"changes-panel\" aria-labelledby=\"changes-title\">\n"
            "<h2 id=\"changes-title\">Changes since " +
                pageTime("2026-12-15T10:00:00Z") +
                "</h2>\n<p class=\"changes-hcl\">The list was published " +
                pageTime("2024-04-01T00:00:00Z") + " (before: " + pageTime("2024-03-15T04:30:00Z") +
                ").</p>\n</section>\n");

  std::vector<std::string> hostnames;
  HostResults current;
  comparison = compare(results(host), results(checked(false, {})), &hostnames, &current);
  comparison.changes["<b>new</b>"] = {{"hostAdded", "not in the previous run"}};
  // The links follow the position of a name in the list given: tovra01 is #tab0 and the added host
  // #tab1. The repeated tovra01 at the end gets no second entry, and the markup in the added
  // host's name is escaped. The line about the list is missing because both runs used the same
  // one.
  EXPECT_EQ(RenderChangesPanel(comparison, {"tovra01", "<b>new</b>", "tovra01"}),
            "<section id=\"changes\" class=\"changes-panel\" aria-labelledby=\"changes-title\">\n"
            "<h2 id=\"changes-title\">Changes since " +
                pageTime("2026-12-15T10:00:00Z") +
                "</h2>\n"
                "<ul class=\"changes-hosts\">\n"
                "<li><a class=\"changes-host\" href=\"#tab0\">tovra01</a><ul>"
                "<li class=\"change-lorQualified\">Kora LOR verdict changed from yes to no</li>"
                "<li class=\"change-controllerRemoved\">controller hnhba0 (1000:005d:1028:1f49) "
                "removed</li></ul></li>\n"
                "<li><a class=\"changes-host\" href=\"#tab1\">&lt;b&gt;new&lt;/b&gt;</a><ul>"
                "<li class=\"change-hostAdded\">not in the previous run</li></ul></li>\n"
                "</ul>\n</section>\n");

  RunSummary run;
  run.compared = comparison.previous;
  // ResultsToJson takes the changes from each host's result and not from the comparison, so they
  // have to be copied over first.
  current.at("tovra01").changes = comparison.changes.at("tovra01");
  const boost::json::object json = ResultsToJson(hostnames, current, run);
  EXPECT_EQ(json.at("previousRunTime"), "2026-12-15T10:00:00Z");
  // An empty list of hosts not checked is still written, whereas the earlier publication time is
  // left out when the list is the same.
  EXPECT_EQ(json.at("previousHostsNotChecked"), boost::json::array{});
  EXPECT_FALSE(json.contains("previousHclPublished"));
  EXPECT_EQ(json.at("hosts").at(0).at("changes").as_array().size(), 2u);
  EXPECT_EQ(json.at("hosts").at(0).at("changes").at(0),
            boost::json::parse(R"({"kind": "lorQualified",
                                   "text": "Kora LOR verdict changed from yes to no"})"));

  // An older file has no run time; nothing changed says so.
  boost::json::object older = boost::json::parse(results(host)).as_object();
  older.erase("runTime");
  const auto same = compare(boost::json::serialize(older), results(host));
  EXPECT_FALSE(AnyChange(same));
  // Without a run time to name, the title speaks of "the previous run" instead.
  EXPECT_EQ(RenderChangesPanel(same, {"tovra01"}),
            "<section id=\"changes\" class=\"changes-panel\" aria-labelledby=\"changes-title\">\n"
            "<h2 id=\"changes-title\">No changes since the previous run</h2>\n</section>\n");
}

TEST(ResultsComparisonTest, HostsAreMatchedAsAHostsFileNamesThemAndTheMissingOnesTold) {
  const std::string a = controller("hnhba0");
  auto named = [&](const std::string& name) {
    std::string host = checked(true, {a});
    // Replaces the 7 characters of "tovra01" at their first occurrence, which is the host's name
    // because it comes first in the text.
    host.replace(host.find("tovra01"), 7, name);
    return host;
  };
  const std::string before = fmt::format(
      R"({{"schemaVersion": 1, "programVersion": "0.1", "hclPublished": "2024-03-15T04:30:00Z",
          "hosts": [{}, {}, {}]}})",
      named("LOCALHOST:8443"), named("tovra02"), named("gone.example"));
  const std::string now = fmt::format(
      R"({{"schemaVersion": 1, "programVersion": "0.1", "hclPublished": "2024-03-15T04:30:00Z",
          "hosts": [{}, {}]}})",
      named("localhost:8443"), named("tovra02:443"));
  const ResultsComparison comparison = compare(before, now);
  // LOCALHOST and localhost match because case is ignored, and tovra02 matches tovra02:443 because
  // 443 is the port when none is given. The changes are kept under the name this run uses.
  EXPECT_EQ(comparison.changes.at("localhost:8443"), std::vector<HostChange>{});
  EXPECT_EQ(comparison.changes.at("tovra02:443"), std::vector<HostChange>{});
  EXPECT_EQ(comparison.previous.previousHostsNotChecked, std::vector<std::string>{"gone.example"});
  // No host has changes of its own here; the one no longer checked is enough to count.
  EXPECT_TRUE(AnyChange(comparison));
  EXPECT_NE(RenderChangesPanel(comparison, {"localhost:8443", "tovra02:443"})
                .find("<p class=\"changes-not-checked\">Checked in the previous run, not in this "
                      "one: gone.example.</p>"),
            std::string::npos);
}

// The first row's text stops after 40 characters, just past the opening quote of the program
// version, so the parser sees incomplete JSON. The row without schemaVersion also lacks
// hclPublished, yet the version is the one named: it is looked at first.
TEST(ResultsComparisonTest, WhatIsNotAResultsFileOfThisOrAnOlderVersionIsRefused) {
  const std::string newer =
      fmt::format("written with schemaVersion {}, newer than this program's {}",
                  kResultsSchemaVersion + 1, kResultsSchemaVersion);
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {results(checked(true, {})).substr(0, 40), "not a results file: not JSON (incomplete JSON)"},
      {"[]", "not a results file: the top level is not an object"},
      {R"({"hosts": []})", "not a results file: schemaVersion is missing or not a version"},
      {fmt::format(
           R"({{"schemaVersion": {}, "hclPublished": "2024-03-15T04:30:00Z", "hosts": []}})",
           kResultsSchemaVersion + 1),
       newer.c_str()},
      {R"({"schemaVersion": 1, "hclPublished": "2024-03-15T04:30:00Z", "hosts": [{"name": "a"}]})",
       "not a results file: hosts[0].checked is missing"},
      {R"({"schemaVersion": 1, "hclPublished": "2024-03-15T04:30:00Z", "hosts": [{"name": "a", "checked": true,
           "release": "r", "controllers": [{"deviceName": 7}]}]})",
       "not a results file: hosts[0].controllers[0].deviceName is not text"},
      {R"({"schemaVersion": 1, "hclPublished": "2024-03-15T04:30:00Z", "hosts": {}})",
       "not a results file: hosts is not a list"},
  };
  for (const auto& c : cases)
    test::expectThrowMessage<PreviousResultsError>([&] { read(c.text); }, c.message);

  test::TempDir dir;
  const std::string big = (dir / "big.json").string();
  writeFile(big, "");
  // One byte over the limit. LoadPreviousResults puts "Cannot compare with" and the path before
  // the reason, which the messages of ReadResults above do not have.
  std::filesystem::resize_file(big, kMaxPreviousResultsBytes + 1);
  test::expectThrowMessage<PreviousResultsError>(
      [&] { LoadPreviousResults(big); },
      fmt::format("Cannot compare with {}: larger than {} bytes", big, kMaxPreviousResultsBytes));
  const std::string cut = (dir / "cut.json").string();
  writeFile(cut, "{\"schemaVersion\": 1, \"hosts\": [");
  test::expectThrowMessage<PreviousResultsError>(
      [&] { LoadPreviousResults(cut); },
      "Cannot compare with " + cut + ": not a results file: not JSON (incomplete JSON)");
  test::expectThrowMessage<PreviousResultsError>(
      [&] { LoadPreviousResults((dir / "none.json").string()); },
      "Cannot compare with " + (dir / "none.json").string() + ": No such file or directory");
  // A named pipe without a writer held the run at its opening.
  const std::string fifo = (dir / "fifo.json").string();
  // The test stops if the pipe cannot be made, since the path would then be missing and the load
  // would fail for another reason.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally waits until a writer opens it, and none does here. If the
  // kind of file were not checked without waiting, this call would hang instead of failing.
  test::expectThrowMessage<PreviousResultsError>(
      [&] { LoadPreviousResults(fifo); }, "Cannot compare with " + fifo + ": not a regular file");
}

}  // namespace
}  // namespace kora
