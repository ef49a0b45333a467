/*
 * Turns the results of a run into one JSON document and writes it out as text. ResultsToJson goes
 * through the host names in the order given, looks each up in the results map and lets hostJson
 * pick the form of entry that fits how far the host got; the run-wide parts follow from the
 * RunSummary. The helpers only read what was worked out before, so verdicts, counts and drift
 * arrive ready made. Optional data mostly shows as a missing key, while a few keys stay present
 * with null, and readers have to tell the two apart.
 */
#include <algorithm>
#include <boost/json/serialize.hpp>
#include <set>

#include "app/cli/CommandLine.h"
#include "app/results/ResultsCodec.h"
#include "app/results/ResultsFile.h"
#include "app/results/ShoppingList.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "binding/RecordJson.h"

namespace kora {

namespace {

// Where a host sits, as members of its entry: only the names known, maintenance mode only when
// on, so that hosts placed nowhere are written as before.
void appendPlacement(boost::json::object& entry, const HostPlacement& placement) {
  if (!placement.orvel.empty()) entry["orvel"] = placement.orvel;
  if (!placement.datacenter.empty()) entry["datacenter"] = placement.datacenter;
  if (!placement.cluster.empty()) entry["cluster"] = placement.cluster;
  if (placement.maintenanceMode) entry["maintenanceMode"] = true;
}

// notChecked leaves the switch by break and shares the final return, so a value outside the
// enumerators also comes out as "notChecked". Without a default label, compilers that warn about
// unhandled enumerators can point at a newly added one.
std::string_view firmwareKey(FirmwareVerdict verdict) {
  switch (verdict) {
    case FirmwareVerdict::certified:
      return "certified";
    case FirmwareVerdict::notCertified:
      return "notCertified";
    case FirmwareVerdict::notChecked:
      break;
  }
  return "notChecked";
}

// Serves both the "waived" member of a controller and the run-wide "waivers" list, so a change to
// its members shows in both places. "releases" is left out when the waiver names none.
boost::json::object waiverJson(const Waiver& waiver) {
  boost::json::object out{{"host", waiver.host},
                          {"controller", waiver.controller},
                          {"reason", waiver.reason},
                          {"expires", ExpiresText(waiver)},
                          {"line", waiver.line}};
  if (!waiver.releases.empty())
    out["releases"] = boost::json::array(waiver.releases.begin(), waiver.releases.end());
  return out;
}

// Both versions are always written, with null for one that is not known. The change flag is taken
// from the caller and not worked out by comparing the two: no from, to "2.0" and change true give
// {"from":null,"to":"2.0","change":true}.
boost::json::object changeJson(const std::optional<std::string>& from,
                               const std::optional<std::string>& to, bool change) {
  boost::json::object out{{"from", nullptr}, {"to", nullptr}, {"change", change}};
  if (from) out["from"] = *from;
  if (to) out["to"] = *to;
  return out;
}

// Describes one host against the target release. The top-level "lorQualified", "pexQualified" and
// "whyNot" have counterparts inside "planned", filled from the separate planned fields, so the two
// sets must not be mixed up.
boost::json::object targetJson(const TargetResult& target) {
  boost::json::array controllers;
  for (const ControllerPlan& plan : target.controllers) {
    boost::json::object entry{
        {"deviceName", plan.deviceName},
        {"displayName", plan.displayName},
        {"plan", PlanStepKey(plan.step)},
        {"driver", changeJson(plan.driverFrom, plan.driverTo, plan.driverChange)},
        {"firmware", changeJson(plan.fwFrom, plan.fwTo, plan.fwChange)}};
    // From here on the members are conditional: a missing "waived" or "fwUnknown" stands for
    // false, and a missing "reason" for an empty one.
    if (plan.driverName) entry["driverName"] = *plan.driverName;
    if (!plan.reason.empty()) entry["reason"] = plan.reason;
    // Advice goes out only for the change step; for other steps it is dropped even if the plan
    // holds some.
    if (plan.step == PlanStep::change) entry["advice"] = plan.advice;
    if (plan.waivedAtTarget) entry["waived"] = true;
    if (plan.fwUnknown) entry["fwUnknown"] = true;
    if (!plan.poolKinds.empty())
      entry["poolKinds"] = boost::json::array(plan.poolKinds.begin(), plan.poolKinds.end());
    boost::json::array downloads;
    for (const PlanDownload& download : plan.downloads) {
      boost::json::object file{{"kind", download.kind},
                               {"url", download.url},
                               {"sha1sum", download.sha1sum},
                               {"formatType", download.formatType}};
      // An empty sha256 is left out, whereas sha1sum above is written even when empty.
      if (!download.sha256.empty()) file["sha256"] = download.sha256;
      if (download.inbox) file["inbox"] = true;
      downloads.push_back(std::move(file));
    }
    // Set even when there is nothing to download, so each controller entry has an array here.
    entry["downloads"] = std::move(downloads);
    controllers.push_back(std::move(entry));
  }
  boost::json::object out{
      {"release", target.release},
      {"downgrade", target.downgrade},
      {"verdict", TargetVerdictKey(target.verdict)},
      {"lorQualified", target.lorQualified},
      {"pexCapable", target.pexCapable},
      {"whyNot", boost::json::array(target.whyNot.begin(), target.whyNot.end())},
      {"controllers", std::move(controllers)}};
  // An optional flag: a missing key means no verdict was given, which is not the same as false.
  // "planned" below treats its own flag alike.
  if (target.pexQualified) out["pexQualified"] = *target.pexQualified;
  boost::json::object planned{
      {"lorQualified", target.plannedLor},
      {"whyNot", boost::json::array(target.whyNotPlanned.begin(), target.whyNotPlanned.end())}};
  if (target.plannedPex) planned["pexQualified"] = *target.plannedPex;
  out["planned"] = std::move(planned);
  out["loses"] = boost::json::array(target.loses.begin(), target.loses.end());
  out["restsOnWaiver"] = target.restsOnWaiver;
  return out;
}

// Needs result.verdicts to be set, since it is dereferenced at once; hostJson calls this only
// after checked() has returned true. The record may be absent, and then the entry stops after the
// host-wide verdicts.
boost::json::object checkedHostJson(const std::string& hostname, const HostResult& result) {
  const HostVerdicts& verdicts = *result.verdicts;
  boost::json::object entry{{"name", hostname},
                            {"checked", true},
                            {"release", verdicts.release},
                            {"lorQualified", verdicts.lorQualified},
                            {"pexCapable", verdicts.pexCapable}};
  // For a host that is not pexCapable the pex members are absent rather than false, here as well
  // as for the network and the controllers below.
  if (verdicts.pexCapable) {
    entry["pexQualified"] = verdicts.pexQualified;
    // Relies on memoryGb being set whenever pexCapable is true, as the optional is dereferenced
    // without a test.
    entry["memory"] = {{"sizeGb", *verdicts.memoryGb}, {"meetsPex", verdicts.memoryMeetsPex}};
  }
  entry["qualified"] = verdicts.qualified;
  // Network, controllers, system and record all draw on the host record. Without it the entry is
  // still valid, and hostJson goes on to add target, placement and the rest.
  if (!result.record) return entry;
  const KoraHostHclInfo& host = *result.record;
  if (verdicts.pexCapable) {
    boost::json::array network;
    for (size_t i = 0; i < host.pnics.size(); ++i) {
      // Verdicts are matched to adapters by position alone, so verdicts.network must hold one
      // element for each pnic, in the same order.
      const NicVerdict& nic = verdicts.network[i];
      // The speed starts as null and is replaced when known, which keeps the key present for every
      // adapter.
      boost::json::object adapter{
          {"name", host.pnics[i].deviceName}, {"speedGbps", nullptr}, {"meetsPex", nic.meetsPex}};
      if (nic.gbps) adapter["speedGbps"] = *nic.gbps;
      network.push_back(std::move(adapter));
    }
    entry["network"] = std::move(network);
  }
  boost::json::array controllers;
  for (size_t i = 0; i < host.controllers.size(); ++i) {
    // The same pairing by index as for the adapters: reordering or filtering one of the two lists
    // alone would put verdicts on the wrong controllers.
    const ControllerVerdict& verdict = verdicts.controllers[i];
    // Starts from the members of the plain record and adds the verdict to them. A verdict key that
    // matched a record key would overwrite it.
    boost::json::object controller = toJson(host.controllers[i]);
    controller["lorCompatible"] = verdict.lor;
    if (verdicts.pexCapable) controller["pexCompatible"] = verdict.pex;
    controller["firmwareVerdict"] = firmwareKey(verdict.firmware);
    controller["shown"] = verdict.shown;
    // Exactly one of "row" and "notShownBecause" is written, chosen by "shown".
    if (verdict.shown)
      controller["row"] = verdict.row;
    else
      controller["notShownBecause"] = verdict.notShownBecause;
    // Here "waived" holds the whole waiver as an object, while under the target's controllers the
    // same key is just true.
    if (verdict.waiver) controller["waived"] = waiverJson(*verdict.waiver);
    controllers.push_back(std::move(controller));
  }
  entry["controllers"] = std::move(controllers);
  entry["system"] = {{"vendor", result.systemInfo.vendor}, {"model", result.systemInfo.model}};
  // The rest of the record the tab was rendered from; its controllers are the entries above.
  boost::json::object record = toJson(host);
  // stable_erase keeps the remaining members in their order; a plain erase may move the last
  // member into the gap.
  record.stable_erase("controllers");
  entry["record"] = std::move(record);
  return entry;
}

// Takes a null result for a host that has none. The branches are tried in order and the first
// match wins, so a host that is both notVisited and interrupted is reported as not visited. Target
// and releases are added only for checked hosts; placement, origin and changes go on whatever the
// state.
boost::json::object hostJson(const std::string& hostname, const HostResult* result) {
  boost::json::object entry;
  if (result && result->checked()) {
    entry = checkedHostJson(hostname, *result);
    if (result->target) entry["target"] = targetJson(*result->target);
    if (result->releases) {
      boost::json::array verdicts;
      for (const ReleaseVerdict& at : result->releases->verdicts)
        verdicts.push_back({{"release", at.release}, {"verdict", TargetVerdictKey(at.verdict)}});
      entry["releases"] = {{"verdicts", std::move(verdicts)},
                           {"leftOut", result->releases->leftOut}};
    }
  } else if (result && result->notVisited) {
    entry = {{"name", hostname},
             {"checked", false},
             {"error", NotCheckedText(*result)},
             {"notVisited", *result->notVisited}};
  } else if (result && result->interrupted) {
    entry = {{"name", hostname},
             {"checked", false},
             {"error", "not checked: interrupted"},
             {"interrupted", true}};
  } else {
    // Falls back to a fixed text when there is no result at all, or one that carries no error, so
    // that an unchecked host still has an "error" member.
    const bool visited = result && result->error;
    entry = {{"name", hostname},
             {"checked", false},
             {"error", visited ? *result->error : std::string("The host was not visited")}};
  }
  // The branches above assign the whole entry, so the members common to all states have to be
  // added after them or they would be lost.
  if (result && result->placement) appendPlacement(entry, *result->placement);
  if (result && result->origin) {
    // A host read back from a results file keeps the times of its own run, so that a merge can
    // be merged again.
    entry["hclPublished"] = IsoUtc(result->origin->hclPublished);
    entry["runTime"] = IsoUtc(result->origin->runTime);
    if (result->origin->hclSha256) entry["hclSha256"] = *result->origin->hclSha256;
  }
  // A list that is present but empty gives "changes": [], while no list gives no key.
  if (result && result->changes) {
    boost::json::array changes;
    for (const HostChange& change : *result->changes)
      changes.push_back({{"kind", change.kind}, {"text", change.text}});
    entry["changes"] = std::move(changes);
  }
  return entry;
}

// Used for other lists of strings too, such as the reasons in "whyNot" and "releasesNotCovered".
boost::json::array hostsArray(const std::vector<std::string>& hosts) {
  return boost::json::array(hosts.begin(), hosts.end());
}

boost::json::object clusterJson(const ClusterResult& cluster) {
  boost::json::object entry;
  // Maintenance mode is passed as false because it belongs to single hosts; the cluster has a
  // number instead, under counts.maintenance.
  appendPlacement(entry, {cluster.key.orvel, cluster.key.datacenter, cluster.key.cluster, false});
  entry["hosts"] = hostsArray(cluster.hosts);
  entry["counts"] = {{"hosts", cluster.hosts.size()},
                     {"checked", cluster.counts.checked},
                     {"lor", cluster.counts.lor},
                     {"pex", cluster.counts.pex},
                     {"notQualified", cluster.counts.notQualified},
                     {"failed", cluster.counts.failed},
                     {"notChecked", cluster.counts.notChecked},
                     {"maintenance", cluster.maintenance}};
  entry["outcome"] = HostOutcomeKey(cluster.outcome);
  // Derived from the outcome just written, so the two cannot disagree.
  entry["qualified"] = cluster.outcome == HostOutcome::qualified;
  entry["lorQualified"] = cluster.lorQualified;
  entry["pexQualified"] = cluster.pexQualified;
  entry["verdict"] = cluster.verdictText;
  entry["whyNot"] = hostsArray(cluster.whyNot);
  // No target release means no "target" member. With a release but no verdict for the cluster, the
  // member is written with a null verdict.
  if (!cluster.targetRelease.empty()) {
    entry["target"] = {
        {"release", cluster.targetRelease},
        {"verdict", cluster.target ? boost::json::value(TargetVerdictKey(*cluster.target))
                                   : boost::json::value(nullptr)},
        {"notChecked", cluster.targetNotChecked}};
  }
  boost::json::array releases;
  for (const DriftVariant& release : cluster.releases)
    releases.push_back({{"release", release.value}, {"hosts", hostsArray(release.hosts)}});
  boost::json::array controllers;
  for (const ControllerDrift& controller : cluster.controllers) {
    boost::json::array variants;
    for (const DriftVariant& variant : controller.variants)
      variants.push_back({{"driverName", variant.driverName},
                          {"driverVersion", variant.driverVersion},
                          {"fwVersion", variant.firmware},
                          {"hosts", hostsArray(variant.hosts)}});
    controllers.push_back({{"pciIds", controller.pciIds},
                           {"name", controller.name},
                           {"variants", std::move(variants)}});
  }
  entry["releases"] = std::move(releases);
  // Release drift is true once the hosts fall into more than one group: three hosts on one release
  // and a fourth on another make two groups, hence true, and a single group or none gives false.
  entry["drift"] = {{"releases", cluster.releases.size() > 1},
                    {"controllers", std::move(controllers)}};
  if (cluster.record.hclDbLastUpdate)
    entry["hclDbLastUpdate"] = IsoUtc(*cluster.record.hclDbLastUpdate);
  if (cluster.record.hclDbAgeHealth) entry["hclDbAgeHealth"] = *cluster.record.hclDbAgeHealth;
  if (cluster.releasesNotCovered)
    entry["releasesNotCovered"] = hostsArray(*cluster.releasesNotCovered);
  return entry;
}

// Every waiver in force with the controllers it made count as qualified, as the verdicts took
// them.
boost::json::array waiversJson(const std::vector<Waiver>& waivers,
                               const std::vector<std::string>& hostnames,
                               const HostResults& results) {
  // One list for each waiver, at the same index as in waivers. If a controller of host a was
  // covered by the second waiver, the pair of host and device name lands in applied[1].
  std::vector<boost::json::array> applied(waivers.size());
  std::set<std::string> seen;
  for (const auto& hostname : hostnames) {
    auto found = results.find(hostname);
    // The insert comes first in the condition so that it runs for every name. A name listed twice
    // is counted once, and hosts without a result, record or verdicts are passed over.
    if (!seen.insert(hostname).second || found == results.end() || !found->second.record ||
        !found->second.verdicts)
      continue;
    const HostResult& result = found->second;
    for (size_t c = 0; c < result.record->controllers.size(); ++c) {
      const auto& waiver = result.verdicts->controllers[c].waiver;
      if (!waiver) continue;
      // Waivers are matched by equality, and the first match takes the controller. Of two equal
      // waivers in the list, the second therefore gets nothing, and a waiver that is not in the
      // list is skipped.
      auto used = std::find(waivers.begin(), waivers.end(), *waiver);
      if (used == waivers.end()) continue;
      applied[static_cast<std::size_t>(used - waivers.begin())].push_back(
          {{"host", hostname}, {"deviceName", result.record->controllers[c].deviceName}});
    }
  }
  boost::json::array out;
  for (size_t i = 0; i < waivers.size(); ++i) {
    boost::json::object entry = waiverJson(waivers[i]);
    // A waiver that covered no controller is still listed, with an empty "appliedTo".
    entry["appliedTo"] = std::move(applied[i]);
    out.push_back(std::move(entry));
  }
  return out;
}

// Each item appears once with every host and device that needs it, and follows the same rule as a
// download in targetJson: sha256 and inbox only when there is something to say.
boost::json::array shoppingListJson(const std::vector<ShoppingItem>& items) {
  boost::json::array out;
  for (const ShoppingItem& item : items) {
    boost::json::array needs;
    for (const ShoppingNeed& need : item.neededBy)
      needs.push_back({{"host", need.host}, {"deviceName", need.deviceName}});
    boost::json::object entry{{"kind", item.kind},           {"name", item.name},
                              {"version", item.version},     {"url", item.url},
                              {"sha1sum", item.sha1sum},     {"release", item.release},
                              {"neededBy", std::move(needs)}};
    if (!item.sha256.empty()) entry["sha256"] = item.sha256;
    if (item.inbox) entry["inbox"] = true;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// "hosts" follows hostnames, repeats included, and not the order of the map. A name without a
// result gets an entry saying it was not visited, and a result whose name is not in the list gets
// no entry.
boost::json::object ResultsToJson(const std::vector<std::string>& hostnames,
                                  const HostResults& results, const RunSummary& run) {
  boost::json::array hosts;
  for (const auto& hostname : hostnames) {
    auto found = results.find(hostname);
    hosts.push_back(hostJson(hostname, found == results.end() ? nullptr : &found->second));
  }
  boost::json::object out{{"schemaVersion", kResultsSchemaVersion},
                          {"programVersion", run.programVersion},
                          {"hclPublished", IsoUtc(run.hclPublished)},
                          {"qualifyFor", QualifyForKey(run.qualifyFor)},
                          {"hosts", std::move(hosts)}};
  if (run.hclSha256) out["hclSha256"] = *run.hclSha256;
  if (!run.testOverrides.empty())
    out["testOverrides"] = boost::json::array(run.testOverrides.begin(), run.testOverrides.end());
  if (run.runTime) out["runTime"] = IsoUtc(*run.runTime);
  if (!run.mergedFrom.empty())
    out["mergedFrom"] = boost::json::array(run.mergedFrom.begin(), run.mergedFrom.end());
  // Tests whether the list is there, not whether it has elements, so a run with an empty waiver
  // list writes "waivers": [].
  if (run.waivers) out["waivers"] = waiversJson(*run.waivers, hostnames, results);
  // One host with a target is enough for the key to appear, even if the list itself comes out
  // empty. Its absence thus tells that no host was held against a target.
  if (std::any_of(results.begin(), results.end(),
                  [](const auto& entry) { return entry.second.target.has_value(); }))
    out["shoppingList"] = shoppingListJson(ShoppingListOf(hostnames, results));
  if (!run.clusters.empty()) {
    boost::json::array clusters;
    for (const ClusterResult& cluster : run.clusters) clusters.push_back(clusterJson(cluster));
    out["clusters"] = std::move(clusters);
  }
  if (run.compared) {
    const ComparedRun& compared = *run.compared;
    // Null marks a comparison with a run whose time is unknown, while a missing key means that
    // nothing was compared. The value goes in as it stands, without passing through IsoUtc.
    out["previousRunTime"] = compared.previousRunTime
                                 ? boost::json::value(*compared.previousRunTime)
                                 : boost::json::value(nullptr);
    if (compared.previousHclPublished) out["previousHclPublished"] = *compared.previousHclPublished;
    out["previousHostsNotChecked"] = boost::json::array(compared.previousHostsNotChecked.begin(),
                                                        compared.previousHostsNotChecked.end());
  }
  if (!run.notes.empty()) {
    boost::json::array notes;
    for (const RunNote& note : run.notes)
      notes.push_back({{"kind", note.kind}, {"text", note.text}});
    out["notes"] = std::move(notes);
  }
  return out;
}

// Replaces the first blank with T and appends Z, so "2024-05-01 12:30:00" becomes
// "2024-05-01T12:30:00Z". No time zone is converted here: the Z is right only as long as
// formatHclTime gives UTC.
std::string IsoUtc(HclTime time) {
  std::string text = formatHclTime(time);
  if (size_t blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
  return text + "Z";
}

// serialize puts the document on one line without extra spaces, and the newline added here ends
// that line.
void WriteResultsJson(const std::string& path, const boost::json::object& results) {
  WriteResultsFile(path, boost::json::serialize(results) + "\n", "JSON results");
}

}  // namespace kora
