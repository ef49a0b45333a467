/*
 * Sorts a host's result into one of four outcomes and derives from it the run's counts and the
 * short texts about a host. OutcomeOf decides from the result's flags and verdicts; CountHosts and
 * VerdictText both switch on its answer, so a count and a text agree about the same host. The
 * other texts read the result's fields directly. Nothing is kept between calls.
 */
#include "app/verdicts/HostOutcome.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>

#include "app/verdicts/TargetRelease.h"
#include "hcl/UpgradePlan.h"

namespace kora {

namespace {

// How many of a host's reasons its row shows; the panel tells the rest.
constexpr std::size_t kReasonsShown = 3;

}  // namespace

// The pointer leads into `results`, so it holds only as long as that map and its entry do.
const HostResult* ResultOf(const HostResults& results, const std::string& hostname) {
  auto found = results.find(hostname);
  return found == results.end() ? nullptr : &found->second;
}

HostOutcome OutcomeOf(const HostResult* result) {
  // Tested before the verdicts: a host that was not reached has none either and would otherwise
  // come out as failed.
  if (!result || result->interrupted || result->notVisited) return HostOutcome::notChecked;
  if (!result->verdicts) return HostOutcome::failed;
  return result->verdicts->qualified ? HostOutcome::qualified : HostOutcome::notQualified;
}

std::string_view HostOutcomeKey(HostOutcome outcome) {
  switch (outcome) {
    case HostOutcome::qualified:
      return "qualified";
    case HostOutcome::notQualified:
      return "notQualified";
    case HostOutcome::failed:
      return "failed";
    case HostOutcome::notChecked:
      // Leaves the switch for the final return, which also gives a value outside the enum a key.
      break;
  }
  return "notChecked";
}

std::optional<HostOutcome> HostOutcomeOfKey(std::string_view key) {
  // Searches with HostOutcomeKey itself, so both directions share one set of names. A new outcome
  // must be added to this list too, or its key reads back as nullopt.
  for (HostOutcome outcome : {HostOutcome::qualified, HostOutcome::notQualified,
                              HostOutcome::failed, HostOutcome::notChecked})
    if (HostOutcomeKey(outcome) == key) return outcome;
  return std::nullopt;
}

HostCounts CountHosts(const std::vector<std::string>& hostnames, const HostResults& results) {
  HostCounts counts;
  std::set<std::string> seen;
  for (const auto& name : hostnames) {
    // A host named twice was visited twice for one result, so it counts once.
    if (!seen.insert(name).second) continue;
    ++counts.given;
    const HostResult* summary = ResultOf(results, name);
    // `continue` goes on to the next host, while `break` only leaves the switch and reaches the
    // counts below. So given = checked + failed + notChecked, and a notQualified host is also a
    // checked one.
    switch (OutcomeOf(summary)) {
      case HostOutcome::failed:
        ++counts.failed;
        continue;
      case HostOutcome::notChecked:
        ++counts.notChecked;
        continue;
      case HostOutcome::notQualified:
        ++counts.notQualified;
        break;
      case HostOutcome::qualified:
        break;
    }
    ++counts.checked;
    // Verdicts are present here, since OutcomeOf gives qualified or notQualified only when they
    // are.
    const HostVerdicts& verdicts = *summary->verdicts;
    // Counted apart from the outcome: a host that is LOR-qualified but not qualified for the kind
    // the run asks for adds to both lor and notQualified.
    if (verdicts.lorQualified) ++counts.lor;
    if (verdicts.pexCapable) counts.anyPexCapable = true;
    if (verdicts.pexQualified) ++counts.pex;
    if (summary->target) {
      counts.anyTarget = true;
      switch (summary->target->verdict) {
        case TargetVerdict::ready:
          ++counts.targetReady;
          break;
        case TargetVerdict::changesNeeded:
          ++counts.targetChangesNeeded;
          break;
        case TargetVerdict::notCertified:
          ++counts.targetNotCertified;
          break;
      }
    }
    if (verdicts.controllersWaived > 0) ++counts.waived;
  }
  return counts;
}

std::string VerdictText(const HostResult* summary) {
  switch (OutcomeOf(summary)) {
    case HostOutcome::notChecked:
      return "not checked";
    case HostOutcome::failed:
      return "failed";
    case HostOutcome::notQualified:
      return "not qualified";
    case HostOutcome::qualified:
      break;
  }
  const HostVerdicts& verdicts = *summary->verdicts;
  if (verdicts.lorQualified && verdicts.pexQualified) return "qualified for Kora LOR and Kora PEX";
  // Relies on a qualified host having at least one of the two kinds, so without LOR it must be
  // PEX.
  if (!verdicts.lorQualified) return "qualified for Kora PEX, not for Kora LOR";
  return verdicts.pexCapable ? "qualified for Kora LOR, not for Kora PEX"
                             : "qualified for Kora LOR";
}

std::string NotCheckedText(const HostResult& result) {
  if (result.notVisited) return "not checked: " + *result.notVisited;
  if (result.interrupted) return "not checked: interrupted";
  return {};
}

std::string WhyNotText(const HostResult* summary) {
  if (!summary) return {};
  if (summary->interrupted) return "interrupted";
  if (summary->notVisited) return *summary->notVisited;
  if (summary->error) {
    const std::string& error = *summary->error;
    // Without a line break find_first_of returns npos, and substr then keeps the whole text.
    return error.substr(0, error.find_first_of("\r\n"));
  }
  if (!summary->verdicts) return {};
  const auto& reasons = summary->verdicts->whyNot;
  std::string text;
  // With five reasons, the first three are joined and "; and 2 more" follows; with exactly three,
  // nothing is added.
  for (std::size_t i = 0; i < reasons.size() && i < kReasonsShown; ++i)
    text += (i ? "; " : "") + reasons[i];
  if (reasons.size() > kReasonsShown)
    text += fmt::format("; and {} more", reasons.size() - kReasonsShown);
  return text;
}

std::string TargetCountsText(const std::vector<std::string>& hostnames,
                             const HostResults& results) {
  // Merged runs may have checked their hosts at different targets: each is counted apart.
  std::map<std::string, std::map<TargetVerdict, int>> counts;
  std::set<std::string> seen;
  std::vector<std::string> releases;
  for (const auto& name : hostnames) {
    auto found = results.find(name);
    if (!seen.insert(name).second || found == results.end() || !found->second.target) continue;
    const std::string& release = found->second.target->release;
    releases.push_back(release);
    ++counts[release][found->second.target->verdict];
  }
  std::vector<std::string> parts;
  for (const std::string& release : ReleasesNewestFirst(releases)) {
    // Not const because operator[] adds a missing verdict as 0: two ready hosts alone give "2
    // ready, 0 changes needed, 0 not certified".
    auto& of = counts[release];
    parts.push_back(fmt::format("{}: {} ready, {} changes needed, {} not certified", release,
                                of[TargetVerdict::ready], of[TargetVerdict::changesNeeded],
                                of[TargetVerdict::notCertified]));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace kora
