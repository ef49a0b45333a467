/*
 * Renders a run as JUnit XML, with hosts and clusters as test cases. outcomeOf and clusterOutcome
 * reduce a result to a CaseOutcome, and Suite::add turns that into XML text while counting it.
 * ResultsToJunit fills one suite for hosts outside any cluster and one per cluster, sums their
 * counts for the root element and joins the pieces. The counts must be complete before any opening
 * tag is written, so the cases are gathered first. Values are escaped where they enter the XML, so
 * outcomes hold plain text.
 */
#include "app/results/ResultsJunit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/results/ResultsFile.h"
#include "app/verdicts/ControllerIdentity.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "support/XmlText.h"

namespace kora {

namespace {

// What a test case holds besides its names: nothing when it passed.
struct CaseOutcome {
  // "failure", "error" or "skipped"; empty when the host passed.
  std::string element;
  // Left out of the XML when empty, as it is for skipped cases.
  std::string type;
  // Written for every case that did not pass, even when empty.
  std::string message;
  // The element's body; when empty, the element closes itself.
  std::string text;
};

std::string certifiedText(bool certified) { return certified ? "certified" : "not certified"; }

// One line per storage controller the page shows: its names and ids, its verdict, its driver and
// firmware.
std::string controllersText(const HostResult& result) {
  std::string text;
  if (!result.record) return text;
  // outcomeOf calls this after reading the verdicts itself, so a host that has a record has
  // verdicts here.
  const HostVerdicts& verdicts = *result.verdicts;
  const auto& controllers = result.record->controllers;
  // Bounded by both lists, so a controller without a verdict is left out of the text.
  for (std::size_t i = 0; i < controllers.size() && i < verdicts.controllers.size(); ++i) {
    const ControllerVerdict& verdict = verdicts.controllers[i];
    if (!verdict.shown) continue;
    const KoraHclControllerInfo& controller = controllers[i];
    // A waiver replaces either state, so a waived controller shows its expiry and reason instead
    // of "not qualified".
    std::string state = verdict.qualified ? "qualified" : "not qualified";
    if (verdict.waiver)
      state =
          fmt::format("waived until {}: {}", ExpiresText(*verdict.waiver), verdict.waiver->reason);
    std::string firmware = "firmware not checked";
    if (verdict.firmware != FirmwareVerdict::notChecked)
      firmware = fmt::format("firmware {} {}", controller.fwVersion.value_or(""),
                             certifiedText(verdict.firmware == FirmwareVerdict::certified));
    text += fmt::format("{} ({}, {}): {}; {}; driver {} {} {}; {}\n",
                        controller.deviceDisplayName.value_or(""), controller.deviceName,
                        PciIdsText(controller), state,
                        controller.deviceOnHcl.value_or(false) ? "on the HCL" : "not on the HCL",
                        controller.driverName.value_or(""), controller.driverVersion.value_or(""),
                        certifiedText(controller.driverVersionSupported.value_or(false)), firmware);
  }
  return text;
}

// One line per controller plan at the target release.
std::string plansText(const TargetResult& target) {
  std::string text;
  // Versions appear just for the parts that change, and a missing old version reads "none -> 2.1".
  // A step of notCertified is told by the plan's own reason.
  for (const ControllerPlan& plan : target.controllers) {
    std::string line = fmt::format(
        "{} ({}): {}", plan.displayName, plan.deviceName,
        plan.step == PlanStep::notCertified ? plan.reason : std::string(planStepText(plan.step)));
    if (plan.driverChange)
      line += fmt::format("; driver {} -> {}", plan.driverFrom.value_or("none"),
                          plan.driverTo.value_or(""));
    if (plan.fwChange)
      line +=
          fmt::format("; firmware {} -> {}", plan.fwFrom.value_or("none"), plan.fwTo.value_or(""));
    text += line + "\n";
  }
  return text;
}

std::string reasonsText(const std::vector<std::string>& whyNot) {
  return fmt::format("{}", fmt::join(whyNot, "; "));
}

// Decides in order: whether the host was checked, then the target's verdict if there is one, then
// the current verdicts. `result` may be null for a host without a result.
CaseOutcome outcomeOf(const HostResult* result) {
  switch (OutcomeOf(result)) {
    case HostOutcome::notChecked:
      return {"skipped", "", result ? NotCheckedText(*result) : "The host was not visited", ""};
    case HostOutcome::failed:
      // The short explanation becomes the message and the full error the body. The failed outcome
      // must come with an error, as it is dereferenced here.
      return {"error", "failed", WhyNotText(result), *result->error};
    case HostOutcome::notQualified:
    case HostOutcome::qualified:
      break;
  }
  // With a target, its verdict alone decides: a host not qualified today passes when it is ready
  // for the target release.
  if (const auto& target = result->target) {
    if (target->verdict == TargetVerdict::ready) return {};
    std::string message =
        fmt::format("{} for {}", TargetVerdictText(target->verdict), target->release);
    if (!target->whyNot.empty()) message += ": " + reasonsText(target->whyNot);
    return {"failure", std::string(TargetVerdictKey(target->verdict)), message, plansText(*target)};
  }
  const HostVerdicts& verdicts = *result->verdicts;
  if (verdicts.qualified) return {};
  std::string message = VerdictText(result);
  if (!verdicts.whyNot.empty()) message += ": " + reasonsText(verdicts.whyNot);
  return {"failure", "notQualified", message, controllersText(*result)};
}

// Starts with a space, so calls can be chained straight after a tag name. The value is escaped but
// the name is not, so names must be valid XML already.
std::string attribute(std::string_view name, std::string_view value) {
  return fmt::format(" {}=\"{}\"", name, escapeXml(value));
}

// A suite's test cases and their counts.
struct Suite {
  std::string cases;
  int tests = 0, failures = 0, errors = 0, skipped = 0;

  void add(std::string_view classname, std::string_view name, const CaseOutcome& outcome) {
    // Counts passed cases too: the passes are `tests` less the other three counters.
    ++tests;
    cases += "    <testcase" + attribute("classname", classname) + attribute("name", name);
    if (outcome.element.empty()) {
      cases += "/>\n";
      return;
    }
    if (outcome.element == "failure") ++failures;
    if (outcome.element == "error") ++errors;
    if (outcome.element == "skipped") ++skipped;
    cases += ">\n      <" + outcome.element;
    if (!outcome.type.empty()) cases += attribute("type", outcome.type);
    cases += attribute("message", outcome.message);
    if (outcome.text.empty())
      cases += "/>\n";
    else
      cases += ">" + escapeXml(outcome.text) + "</" + outcome.element + ">\n";
    cases += "    </testcase>\n";
  }
  std::string counts() const {
    return fmt::format(R"( tests="{}" failures="{}" errors="{}" skipped="{}")", tests, failures,
                       errors, skipped);
  }
};

std::string property(std::string_view name, std::string_view value) {
  return "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
}

// A cluster's own test case: it passes when the cluster is qualified (and, with a target, ready
// there).
CaseOutcome clusterOutcome(const ClusterResult& cluster) {
  // Used for the notQualified outcome alone; the other messages do without the reasons.
  const std::string why = fmt::format("{}", fmt::join(cluster.whyNot, "; "));
  switch (cluster.outcome) {
    case HostOutcome::notChecked:
      return {"skipped", "", cluster.verdictText, ""};
    case HostOutcome::failed:
      return {"error", "failed", cluster.verdictText, ""};
    case HostOutcome::notQualified:
      return {"failure", "notQualified", cluster.verdictText + (why.empty() ? "" : ": " + why), ""};
    case HostOutcome::qualified:
      break;
  }
  // Unlike a host, a cluster must be qualified now before its target counts. An empty `target`
  // also differs from ready, so a cluster with no verdict fails as "notChecked" with "not known
  // for" and the release.
  if (!cluster.targetRelease.empty() && cluster.target != TargetVerdict::ready)
    return {
        "failure", cluster.target ? std::string(TargetVerdictKey(*cluster.target)) : "notChecked",
        fmt::format("{} for {}", cluster.target ? TargetVerdictText(*cluster.target) : "not known",
                    cluster.targetRelease),
        ""};
  return {};
}

}  // namespace

std::string ResultsToJunit(const std::vector<std::string>& hostnames, const HostResults& results,
                           const RunSummary& run) {
  // A placed host's case goes into its cluster's suite, after the cluster's own case.
  std::set<std::string_view> placed;
  // The views point into `run.clusters`, which stays unchanged while they are used.
  for (const ClusterResult& cluster : run.clusters)
    placed.insert(cluster.hosts.begin(), cluster.hosts.end());
  Suite hosts;
  std::set<std::string_view> seen;
  for (const auto& name : hostnames) {
    // A name given twice becomes one case, compared by exact spelling. Names in a cluster are left
    // to the cluster loop, otherwise they would be counted twice.
    if (!seen.insert(name).second || placed.count(name)) continue;
    hosts.add("hosts", name, outcomeOf(ResultOf(results, name)));
  }
  std::vector<Suite> clusters;
  // Adds one suite per cluster in the order of `run.clusters`; the output loop below pairs the two
  // by index. The reference is dropped before the next emplace_back can move the suites.
  for (const ClusterResult& cluster : run.clusters) {
    Suite& suite = clusters.emplace_back();
    suite.add("clusters", ClusterTitle(cluster.key), clusterOutcome(cluster));
    for (const std::string& name : cluster.hosts)
      suite.add("hosts", name, outcomeOf(ResultOf(results, name)));
  }
  // Starts from the unplaced hosts' counts. One such host plus a cluster of two gives 1 + 3 = 4
  // tests, as the cluster's own case counts as well.
  Suite all = hosts;
  for (const Suite& suite : clusters) {
    all.tests += suite.tests;
    all.failures += suite.failures;
    all.errors += suite.errors;
    all.skipped += suite.skipped;
  }
  std::string times;
  // The same attributes go on every suite but not on the root. Without an end time there is no
  // duration either, even if the start is known.
  if (run.runTime) {
    // Whole seconds, with the space turned into the T that ISO 8601 puts between date and time.
    std::string timestamp = formatHclTime(std::chrono::floor<std::chrono::seconds>(*run.runTime));
    std::replace(timestamp.begin(), timestamp.end(), ' ', 'T');
    times += attribute("timestamp", timestamp);
    if (run.runStart) {
      const double took = std::chrono::duration<double>(*run.runTime - *run.runStart).count();
      // A start later than the end, as after a clock change, gives 0.000 instead of a negative
      // duration; 1.5 seconds are written as 1.500.
      times += fmt::format(R"( time="{:.3f}")", std::max(took, 0.0));
    }
  }
  std::string properties = "    <properties>\n";
  properties += property("program.version", run.programVersion);
  properties += property("hcl.published", formatHclTime(run.hclPublished));
  if (run.hclSha256) properties += property("hcl.sha256", *run.hclSha256);
  properties += "    </properties>\n";
  // The run's own suite holds the hosts placed nowhere; it stays first, as it always was.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
                    attribute("name", "kora-hcl-check") + all.counts() + ">\n  <testsuite" +
                    attribute("name", "kora-hcl-check") + hosts.counts() + times + ">\n" +
                    properties + hosts.cases + "  </testsuite>\n";
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const ClusterKey& key = run.clusters[i].key;
    std::string own = "    <properties>\n";
    // Parts the cluster's key lacks are left out rather than written empty; the cluster's name is
    // written in any case.
    if (!key.orvel.empty()) own += property("orvel", key.orvel);
    if (!key.datacenter.empty()) own += property("datacenter", key.datacenter);
    own += property("cluster", key.cluster);
    own += "    </properties>\n";
    out += "  <testsuite" + attribute("name", "cluster " + ClusterTitle(key)) +
           clusters[i].counts() + times + ">\n" + own + clusters[i].cases + "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

// Refuses a symbolic link or a directory at `path`, which the CSV writer does not test for.
void WriteResultsJunit(const std::string& path, const std::string& xml) {
  WriteResultsFileNoLink(path, xml, "JUnit results");
}

}  // namespace kora
