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
  std::string type;
  std::string message;
  std::string text;
};

std::string certifiedText(bool certified) { return certified ? "certified" : "not certified"; }

// One line per storage controller the page shows: its names and ids, its verdict, its driver and
// firmware.
std::string controllersText(const HostResult& result) {
  std::string text;
  if (!result.record) return text;
  const HostVerdicts& verdicts = *result.verdicts;
  const auto& controllers = result.record->controllers;
  for (std::size_t i = 0; i < controllers.size() && i < verdicts.controllers.size(); ++i) {
    const ControllerVerdict& verdict = verdicts.controllers[i];
    if (!verdict.shown) continue;
    const KoraHclControllerInfo& controller = controllers[i];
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

CaseOutcome outcomeOf(const HostResult* result) {
  switch (OutcomeOf(result)) {
    case HostOutcome::notChecked:
      return {"skipped", "", result ? NotCheckedText(*result) : "The host was not visited", ""};
    case HostOutcome::failed:
      return {"error", "failed", WhyNotText(result), *result->error};
    case HostOutcome::notQualified:
    case HostOutcome::qualified:
      break;
  }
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

std::string attribute(std::string_view name, std::string_view value) {
  return fmt::format(" {}=\"{}\"", name, escapeXml(value));
}

}  // namespace

std::string ResultsToJunit(const std::vector<std::string>& hostnames, const HostResults& results,
                           const RunSummary& run) {
  std::string cases;
  int tests = 0, failures = 0, errors = 0, skipped = 0;
  std::set<std::string_view> seen;
  for (const auto& name : hostnames) {
    if (!seen.insert(name).second) continue;
    ++tests;
    const CaseOutcome outcome = outcomeOf(ResultOf(results, name));
    cases += "    <testcase" + attribute("classname", "hosts") + attribute("name", name);
    if (outcome.element.empty()) {
      cases += "/>\n";
      continue;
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
  const std::string counts = fmt::format(R"( tests="{}" failures="{}" errors="{}" skipped="{}")",
                                         tests, failures, errors, skipped);
  std::string suite = attribute("name", "kora-hcl-check") + counts;
  if (run.runTime) {
    std::string timestamp = formatHclTime(std::chrono::floor<std::chrono::seconds>(*run.runTime));
    std::replace(timestamp.begin(), timestamp.end(), ' ', 'T');
    suite += attribute("timestamp", timestamp);
    if (run.runStart) {
      const double took = std::chrono::duration<double>(*run.runTime - *run.runStart).count();
      suite += fmt::format(R"( time="{:.3f}")", std::max(took, 0.0));
    }
  }
  std::string properties = "    <properties>\n";
  properties += "      <property" + attribute("name", "program.version") +
                attribute("value", run.programVersion) + "/>\n";
  properties += "      <property" + attribute("name", "hcl.published") +
                attribute("value", formatHclTime(run.hclPublished)) + "/>\n";
  if (run.hclSha256)
    properties += "      <property" + attribute("name", "hcl.sha256") +
                  attribute("value", *run.hclSha256) + "/>\n";
  properties += "    </properties>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
         attribute("name", "kora-hcl-check") + counts + ">\n  <testsuite" + suite + ">\n" +
         properties + cases + "  </testsuite>\n</testsuites>\n";
}

void WriteResultsJunit(const std::string& path, const std::string& xml) {
  WriteResultsFileNoLink(path, xml, "JUnit results");
}

}  // namespace kora
