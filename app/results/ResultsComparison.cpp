/*
 * Turns two runs' results into a list of changes for each host. CompareResults indexes the
 * previous run's hosts by HostKey, looks up this run's result for each requested name and hands
 * the pair to compareHost, which collects changes made of a kind and a sentence. That comparison
 * goes from the outside in: cluster, whether the host was checked, verdicts, then shown
 * controllers, and an earlier stage can end it. AnyChange works on the finished comparison.
 */
#include "app/results/ResultsComparison.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/ControllerIdentity.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "app/visits/HostAddress.h"
#include "support/Html.h"

namespace kora {

namespace {

// What the comparison looks at of one controller the page shows.
struct Controller {
  std::string deviceName;
  /// "vvvv:dddd:ssss:ssss", empty when unknown.
  std::string pciIds;
  std::optional<std::string> driverVersion;
  std::optional<std::string> fwVersion;
};

// A host without a record or verdicts gives an empty list. Verdicts are read by the record's
// index, so both lists must be in the same order and the verdicts must not be the shorter one.
std::vector<Controller> shownControllers(const HostResult& result) {
  std::vector<Controller> controllers;
  if (!result.record || !result.verdicts) return controllers;
  const auto& record = result.record->controllers;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (!result.verdicts->controllers[i].shown) continue;
    controllers.push_back({record[i].deviceName, PciIdsText(record[i]), record[i].driverVersion,
                           record[i].fwVersion});
  }
  return controllers;
}

std::string yesNo(const std::optional<bool>& verdict) {
  return verdict ? (*verdict ? "yes" : "no") : "none";
}

std::string named(const Controller& controller) {
  return controller.pciIds.empty()
             ? controller.deviceName
             : fmt::format("{} ({})", controller.deviceName, controller.pciIds);
}

// Both parts must match: another card under the same device name counts as one controller removed
// and one added, not as a version change.
bool sameController(const Controller& a, const Controller& b) {
  return a.deviceName == b.deviceName && a.pciIds == b.pciIds;
}

// Cuts at the first CR or LF. Without one, find_first_of returns npos and the whole text stays.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::optional<TargetVerdict> targetVerdictOf(const HostResult& result) {
  if (!result.target) return std::nullopt;
  return result.target->verdict;
}

std::string targetVerdictWords(const std::optional<TargetVerdict>& verdict) {
  return verdict ? std::string(TargetVerdictText(*verdict)) : "none";
}

void compareVersions(std::vector<HostChange>& changes, const char* kind, const char* what,
                     const Controller& controller, const std::optional<std::string>& before,
                     const std::optional<std::string>& now) {
  // Two missing versions are equal and add nothing. One missing on a single side is a change:
  // nothing before and 1.2 now reads "changed from none to 1.2".
  if (before == now) return;
  changes.push_back(
      {kind, fmt::format("{}: {} version changed from {} to {}", controller.deviceName, what,
                         before.value_or("none"), now.value_or("none"))});
}

std::vector<HostChange> compareHost(const HostResult* before, const HostResult& now) {
  std::vector<HostChange> changes;
  if (!before) {
    changes.push_back({"hostAdded", "not in the previous run"});
    return changes;
  }
  // A run that knew no cluster for the host says nothing of where it was.
  const auto wasIn = ClusterKeyOf(*before);
  const auto isIn = ClusterKeyOf(now);
  // Tested ahead of the checked state, so a move is reported even when neither run could check the
  // host.
  if (wasIn && isIn && *wasIn != *isIn)
    changes.push_back({"cluster", fmt::format("moved from cluster {} to {}", ClusterTitle(*wasIn),
                                              ClusterTitle(*isIn))});
  // A host that can no longer be checked has no current verdicts to compare, so this entry ends
  // the list.
  if (before->checked() && !now.checked()) {
    const std::string error =
        now.interrupted || now.notVisited ? NotCheckedText(now) : now.error.value_or("");
    changes.push_back({"newlyFailing", "could not be checked: " + firstLine(error)});
    return changes;
  }
  if (!now.checked()) return changes;
  if (!before->checked()) {
    changes.push_back({"newlyChecked", "checked; it could not be checked in the previous run"});
    return changes;
  }
  // Both runs checked the host from here on, which is what these two dereferences rely on.
  const HostVerdicts& was = *before->verdicts;
  const HostVerdicts& is = *now.verdicts;
  if (was.release != is.release)
    changes.push_back(
        {"release", fmt::format("release changed from {} to {}", was.release, is.release)});
  if (was.lorQualified != is.lorQualified)
    changes.push_back(
        {"lorQualified", fmt::format("Kora LOR verdict changed from {} to {}",
                                     yesNo(was.lorQualified), yesNo(is.lorQualified))});
  if (was.pex() != is.pex())
    changes.push_back({"pexQualified", fmt::format("Kora PEX verdict changed from {} to {}",
                                                   yesNo(was.pex()), yesNo(is.pex()))});
  // Verdicts at different target releases answer different questions: only the same one is
  // compared.
  if (now.target && before->target && before->target->release == now.target->release &&
      targetVerdictOf(*before) != targetVerdictOf(now))
    changes.push_back(
        {"targetVerdict", fmt::format("verdict at {} changed from {} to {}", now.target->release,
                                      targetVerdictWords(targetVerdictOf(*before)),
                                      targetVerdictWords(targetVerdictOf(now)))});
  const std::vector<Controller> previous = shownControllers(*before);
  const std::vector<Controller> current = shownControllers(now);
  // Matches by identity rather than position, so a mere reordering gives no changes. A controller
  // new to this run has no earlier versions to compare.
  for (const auto& controller : current) {
    auto found = std::find_if(previous.begin(), previous.end(),
                              [&](const auto& c) { return sameController(c, controller); });
    if (found == previous.end()) {
      changes.push_back({"controllerAdded", "controller " + named(controller) + " added"});
      continue;
    }
    compareVersions(changes, "driverVersion", "driver", controller, found->driverVersion,
                    controller.driverVersion);
    compareVersions(changes, "fwVersion", "firmware", controller, found->fwVersion,
                    controller.fwVersion);
  }
  // The reverse pass finds what the loop above cannot. As both lists hold shown controllers, one
  // still in the record but no longer shown is reported as removed too.
  for (const auto& controller : previous) {
    if (std::none_of(current.begin(), current.end(),
                     [&](const auto& c) { return sameController(c, controller); }))
      changes.push_back({"controllerRemoved", "controller " + named(controller) + " removed"});
  }
  return changes;
}

}  // namespace

StoredResults LoadPreviousResults(const std::string& path) {
  try {
    return ReadResults(ReadResultsFile(path), /*requireRecords=*/false);
  } catch (const PreviousResultsError& e) {
    throw PreviousResultsError(fmt::format("Cannot compare with {}: {}", path, e.what()));
  }
}

ResultsComparison CompareResults(const StoredResults& previous,
                                 const std::vector<std::string>& hostnames,
                                 const HostResults& current, HclTime hclPublished) {
  ResultsComparison comparison;
  if (previous.run.runTime) comparison.previous.previousRunTime = IsoUtc(*previous.run.runTime);
  comparison.hclPublished = IsoUtc(hclPublished);
  // Stays unset when both runs used a list of the same time; AnyChange takes its presence as a
  // change of the list.
  if (previous.run.hclPublished != hclPublished)
    comparison.previous.previousHclPublished = IsoUtc(previous.run.hclPublished);
  // A name given twice was visited for one result: its first entry stands for it.
  std::map<std::pair<std::string, int>, const HostResult*> before;
  // emplace leaves an existing key alone, which makes the first entry win. The pointers lead into
  // `previous.hosts`, which outlives this map.
  for (const HostResult& host : previous.hosts) before.emplace(HostKey(host.hostname), &host);
  std::set<std::pair<std::string, int>> checkedNow;
  for (const std::string& name : hostnames) {
    const auto key = HostKey(name);
    // Recorded before the result is looked up, so a requested host without a result is not listed
    // below as left out of this run.
    checkedNow.insert(key);
    auto result = current.find(name);
    // A name without a result gets no entry, unlike an unchanged host, whose entry is an empty
    // list. The count test keeps a repeated name from being compared again.
    if (result == current.end() || comparison.changes.count(name)) continue;
    auto found = before.find(key);
    comparison.changes[name] =
        compareHost(found == before.end() ? nullptr : found->second, result->second);
  }
  // Holds the keys already named, so a host listed twice in the previous run, even in two
  // spellings, is given once, as first spelled.
  std::set<std::pair<std::string, int>> told;
  for (const HostResult& host : previous.hosts) {
    const auto key = HostKey(host.hostname);
    if (!checkedNow.count(key) && told.insert(key).second)
      comparison.previous.previousHostsNotChecked.push_back(host.hostname);
  }
  return comparison;
}

bool AnyChange(const ResultsComparison& comparison) {
  if (comparison.previous.previousHclPublished) return true;
  if (!comparison.previous.previousHostsNotChecked.empty()) return true;
  // Unchanged hosts have entries too, so it is the lists inside the map that must be tested, not
  // the map's size.
  return std::any_of(comparison.changes.begin(), comparison.changes.end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

}  // namespace kora
