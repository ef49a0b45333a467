/*
 * Reads a results file of this or an earlier schema version back into the structures of a run,
 * refusing what is malformed or contradicts itself. ReadResultsFile fetches the text; ReadResults
 * parses it and settles the schema version, then the run, then each host, because hosts take
 * defaults and the judging rule from the run and their checks depend on the version. A checked
 * host with its record is judged anew and compared with the verdicts the file states; one without
 * a record keeps the stated ones. Refusals are PreviousResultsErrors that name the member or host
 * at fault.
 */
#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <limits>

#include "app/results/ResultsCodec.h"
#include "app/results/ResultsMembers.h"
#include "app/verdicts/HostJudge.h"
#include "app/verdicts/TargetRelease.h"
#include "app/visits/HostAddress.h"
#include "binding/RecordJson.h"
#include "model/HostMeasures.h"
#include "support/FileUtil.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

using namespace resultsjson;

namespace {

// Ends the messages hostOf gives when records are required and the file lacks a run time or a
// host's record.
constexpr const char* kRunAgain =
    "the file was written by an earlier version of kora-hcl-check; run the check again with "
    "this version";

// The members the results add to each controller's record; they are made again from it.
constexpr std::string_view kControllerVerdicts[] = {"lorCompatible",   "pexCompatible", "waived",
                                                    "firmwareVerdict", "shown",         "row",
                                                    "notShownBecause"};

// Accepts versions from 1 up to this program's own. It must run before the other top-level reads:
// it proves that the root is an object, which ReadResults then relies on, and a newer file gets
// its own message instead of a complaint about some member it has changed.
int schemaVersionOf(const boost::json::value& results) {
  const auto& top = objectAt(results, "the top level");
  const auto* version = top.if_contains("schemaVersion");
  if (!version || !version->is_int64() || version->get_int64() < 1)
    notResults("schemaVersion", "is missing or not a version");
  if (version->get_int64() > kResultsSchemaVersion)
    throw PreviousResultsError(
        fmt::format("written with schemaVersion {}, newer than this program's {}",
                    version->get_int64(), kResultsSchemaVersion));
  return static_cast<int>(version->get_int64());
}

// The member "hclSha256" of `object`, when it has one.
std::optional<std::string> sha256Of(const boost::json::object& object, const std::string& where,
                                    const std::string& named) {
  // `named` is the path to report, given apart from `where` because the top-level member is
  // reported without a prefix. Upper-case digits are refused as well, so equal hashes are equal as
  // text.
  auto sha256 = optionalText(object, "hclSha256", where);
  if (sha256 &&
      (sha256->size() != 64 || sha256->find_first_not_of("0123456789abcdef") != std::string::npos))
    notResults(named, "is not a SHA-256 (64 lower-case hexadecimal digits)");
  return sha256;
}

// `where` is the full path of the member here, not of the object that holds it, as the text has
// already been read.
HclTime timeOf(const std::string& text, const std::string& where) {
  const auto time = ParseIsoUtc(text);
  if (!time) notResults(where, "is not a time (YYYY-MM-DDTHH:MM:SSZ)");
  return *time;
}

std::vector<std::string> textsAt(const boost::json::object& object, std::string_view key,
                                 const std::string& where) {
  std::vector<std::string> texts;
  // An absent list reads as an empty one, while a member that is present but not a list is refused
  // by arrayAt. Callers that need the list to be there call arrayAt themselves first.
  if (!object.contains(key)) return texts;
  for (const auto& value : arrayAt(object, key, where)) {
    if (!value.is_string()) notResults(where + "." + std::string(key), "holds other than text");
    texts.emplace_back(value.get_string());
  }
  return texts;
}

// The value whose key `key` is, among the values up to `last`; nullopt when none is.
template <class Enum, class KeyOf>
std::optional<Enum> fromKey(std::string_view key, Enum last, KeyOf keyOf) {
  // Tries the enumerators from 0 to `last` in turn, so the enum's values must be contiguous from 0
  // and `last` must be its final one; a value added after it would not be recognized until the
  // callers pass the new one.
  for (int i = 0; i <= static_cast<int>(last); ++i)
    if (key == keyOf(static_cast<Enum>(i))) return static_cast<Enum>(i);
  return std::nullopt;
}

// Every member is required except `releases`, which reads as empty when absent.
Waiver waiverOf(const boost::json::value& json, const std::string& where) {
  const boost::json::object& object = objectAt(json, where);
  Waiver waiver;
  waiver.host = textAt(object, "host", where);
  waiver.controller = textAt(object, "controller", where);
  waiver.reason = textAt(object, "reason", where);
  const auto expires = ParseWaiverDate(textAt(object, "expires", where));
  if (!expires) notResults(where + ".expires", "is not a date (YYYY-MM-DD)");
  waiver.expires = *expires;
  const auto line = optionalInteger(object, "line", where);
  // The range is checked on the 64-bit value, before the cast to int could change it. An absent
  // line gets the same message as one out of range.
  if (!line || *line < 1 || *line > std::numeric_limits<int>::max())
    notResults(where + ".line", "is not a line number");
  waiver.line = static_cast<int>(*line);
  waiver.releases = textsAt(object, "releases", where);
  return waiver;
}

// Fills the caller's three variables from one change object, as planOf needs it for the driver and
// again for the firmware. "from" and "to" must both be present but may be null, which leaves the
// variable as it was: {"from": null, "to": "2.1", "change": true} sets only `to` and `change`.
void changeOf(const boost::json::object& plan, std::string_view key, const std::string& where,
              std::optional<std::string>& from, std::optional<std::string>& to, bool& change) {
  const boost::json::object& json = objectMember(plan, key, where);
  const std::string at = where + "." + std::string(key);
  // Each pair holds the address of the caller's variable, so assigning through it reaches the
  // caller although the pairs themselves are copies.
  for (auto [member, version] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
    const auto* value = json.if_contains(member);
    if (!value) notResults(at + "." + member, "is missing");
    if (!value->is_null()) *version = textAt(json, member, at);
  }
  change = boolAt(json, "change", at);
}

// Rebuilds one controller's plan. The flags `advice`, `waived` and `fwUnknown` read as false and
// `reason` as empty when the file lacks them; the names, the step, both changes and the list of
// downloads are required.
ControllerPlan planOf(const boost::json::value& json, const std::string& where) {
  const boost::json::object& object = objectAt(json, where);
  ControllerPlan plan;
  plan.deviceName = textAt(object, "deviceName", where);
  plan.displayName = textAt(object, "displayName", where);
  plan.driverName = optionalText(object, "driverName", where);
  const auto step = fromKey(textAt(object, "plan", where), PlanStep::notCertified, PlanStepKey);
  if (!step) notResults(where + ".plan", "is not a plan");
  plan.step = *step;
  plan.reason = optionalText(object, "reason", where).value_or("");
  plan.advice = optionalBool(object, "advice", where).value_or(false);
  plan.waivedAtTarget = optionalBool(object, "waived", where).value_or(false);
  plan.fwUnknown = optionalBool(object, "fwUnknown", where).value_or(false);
  changeOf(object, "driver", where, plan.driverFrom, plan.driverTo, plan.driverChange);
  changeOf(object, "firmware", where, plan.fwFrom, plan.fwTo, plan.fwChange);
  plan.poolKinds = textsAt(object, "poolKinds", where);
  std::size_t i = 0;
  for (const auto& download : arrayAt(object, "downloads", where)) {
    const std::string at = fmt::format("{}.downloads[{}]", where, i++);
    const boost::json::object& entry = objectAt(download, at);
    // The tab makes a link of it: only web links, as when the plan was made from the list.
    std::string url = textAt(entry, "url", at);
    const bool inbox = optionalBool(entry, "inbox", at).value_or(false);
    // The one download allowed without a web link is an inbox one whose URL is empty. An inbox
    // download that does give a URL must still pass isWebUrl.
    if (!(inbox && url.empty()) && !isWebUrl(url))
      notResults(at + ".url", "is not an http(s) link");
    plan.downloads.push_back({textAt(entry, "kind", at), std::move(url),
                              textAt(entry, "sha1sum", at), textAt(entry, "formatType", at),
                              optionalText(entry, "sha256", at).value_or(""), inbox});
  }
  return plan;
}

// Reads the target as the file states it, without judging it; checkTargetVerdict afterwards tests
// whether the verdict fits the rest.
TargetResult targetOf(const boost::json::value& json, const std::string& where) {
  const boost::json::object& object = objectAt(json, where);
  TargetResult target;
  target.release = textAt(object, "release", where);
  target.downgrade = boolAt(object, "downgrade", where);
  const auto verdict =
      fromKey(textAt(object, "verdict", where), TargetVerdict::notCertified, TargetVerdictKey);
  if (!verdict) notResults(where + ".verdict", "is not a verdict");
  target.verdict = *verdict;
  target.lorQualified = boolAt(object, "lorQualified", where);
  target.pexCapable = boolAt(object, "pexCapable", where);
  target.pexQualified = optionalBool(object, "pexQualified", where);
  // Called only for its check: textsAt would take a missing `whyNot` for an empty list, and this
  // makes the member required. The same is done for the planned verdicts below.
  arrayAt(object, "whyNot", where);
  target.whyNot = textsAt(object, "whyNot", where);
  // Files before version 4 tell no planned verdicts: the stated ones stand in.
  target.plannedLor = target.lorQualified;
  target.plannedPex = target.pexQualified;
  target.whyNotPlanned = target.whyNot;
  target.restsOnWaiver = optionalBool(object, "restsOnWaiver", where).value_or(false);
  if (object.contains("planned")) {
    const std::string at = where + ".planned";
    const boost::json::object& planned = objectMember(object, "planned", where);
    target.plannedLor = boolAt(planned, "lorQualified", at);
    target.plannedPex = optionalBool(planned, "pexQualified", at);
    arrayAt(planned, "whyNot", at);
    target.whyNotPlanned = textsAt(planned, "whyNot", at);
  }
  std::size_t i = 0;
  for (const auto& plan : arrayAt(object, "controllers", where))
    target.controllers.push_back(planOf(plan, fmt::format("{}.controllers[{}]", where, i++)));
  return target;
}

// The record of a checked host: the entry's `record` with its controllers put back, less the
// members the results added to them; their waivers go to `waivers`.
KoraHostHclInfo recordOf(const boost::json::object& entry, const std::string& where,
                         const std::string& name, std::vector<RecordedWaiver>& waivers) {
  // A copy, since the controllers are put into it below while the parsed file stays as it is. The
  // controllers lie beside the record in the entry, not inside it.
  boost::json::object record = objectMember(entry, "record", where);
  boost::json::array controllers;
  std::size_t i = 0;
  for (const auto& value : arrayAt(entry, "controllers", where)) {
    const std::string at = fmt::format("{}.controllers[{}]", where, i++);
    boost::json::object controller = objectAt(value, at);
    // The waiver is taken out before the loop below erases the `waived` member that holds it. It
    // is kept with the host and the device name, so that judging can apply it to the same
    // controller again.
    if (const auto* waived = controller.if_contains("waived"))
      waivers.push_back(
          {waiverOf(*waived, at + ".waived"), name, textAt(controller, "deviceName", at)});
    // The record is read with UnknownFields::Fail, so a member left over from the verdicts would
    // make the whole record unreadable.
    for (std::string_view key : kControllerVerdicts) controller.stable_erase(key);
    controllers.push_back(std::move(controller));
  }
  record["controllers"] = std::move(controllers);
  try {
    AnyRecord read = recordFromJson("tal.host.KoraHostHclInfo", record, UnknownFields::Fail);
    KoraHostHclInfo host = dynamic_cast<const KoraHostHclInfo&>(*read);
    DropImpossibleMeasures(host, fmt::format("{} ({})", where, name));
    return host;
  } catch (const KoraError& e) {
    // The conversion's own errors do not know which host they concern, so its path and name are
    // put before the message.
    throw PreviousResultsError(
        fmt::format("{} ({}): its record cannot be read: {}", where, name, e.what()));
  }
}

// Unlike optionalInteger, takes a value of another kind for an absent one: an id that cannot be
// read leaves the field unset and does not cause the file to be refused.
std::optional<std::int64_t> lenientId(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_int64()) return std::nullopt;
  return value->get_int64();
}

// A checked host of a file written before the records were kept: its stated verdicts, and of
// its controllers what a comparison looks at.
HostResult statedHostOf(const boost::json::object& entry, const std::string& where,
                        std::string name) {
  // Nothing is judged here: the verdicts come from the entry, and the record is a partial one
  // holding just the release and the controllers. Each controller is added to both the record and
  // the verdicts in the same pass, so the same index means the same controller in both lists.
  HostResult result;
  result.hostname = std::move(name);
  HostVerdicts verdicts;
  verdicts.release = textAt(entry, "release", where);
  verdicts.lorQualified = optionalBool(entry, "lorQualified", where).value_or(false);
  const auto pex = optionalBool(entry, "pexQualified", where);
  // The presence of `pexQualified` carries a meaning of its own: absent makes the host not
  // capable, while false makes it capable but not qualified.
  verdicts.pexCapable = pex.has_value();
  verdicts.pexQualified = pex.value_or(false);
  KoraHostHclInfo record;
  record.releaseName = verdicts.release;
  std::size_t i = 0;
  for (const auto& value : arrayAt(entry, "controllers", where)) {
    const std::string at = fmt::format("{}.controllers[{}]", where, i++);
    const auto& object = objectAt(value, at);
    KoraHclControllerInfo controller;
    controller.deviceName = textAt(object, "deviceName", at);
    controller.deviceDisplayName = optionalText(object, "deviceDisplayName", at);
    controller.vendorId = lenientId(object, "vendorId");
    controller.deviceId = lenientId(object, "deviceId");
    controller.subVendorId = lenientId(object, "subVendorId");
    controller.subDeviceId = lenientId(object, "subDeviceId");
    controller.driverVersion = optionalText(object, "driverVersion", at);
    controller.fwVersion = optionalText(object, "fwVersion", at);
    ControllerVerdict verdict;
    // Worked out again from the controller instead of read, so it follows the current rule; a
    // controller is shown exactly when there is no reason against it.
    verdict.notShownBecause = NotShownBecause(controller);
    verdict.shown = verdict.notShownBecause.empty();
    verdicts.controllers.push_back(std::move(verdict));
    record.controllers.push_back(std::move(controller));
  }
  result.record = std::move(record);
  result.verdicts = std::move(verdicts);
  return result;
}

std::string yesNo(const std::optional<bool>& verdict) {
  return verdict ? (*verdict ? "yes" : "no") : "none";
}

// A record that gives other verdicts than its entry states was changed after the run, or
// damaged: showing it would tell verdicts the run never made. Before schema version 3 a waived
// controller counted for both cluster kinds whatever its list entry served: such a file is
// checked by the rules it was written with, and its hosts are judged by today's, with a word
// where they differ.
void checkVerdicts(const boost::json::object& entry, const std::string& where,
                   const HostResult& result, const HostVerdicts& asWritten, int schemaVersion) {
  // Compares twice. The stated verdicts must equal `asWritten`, or the file is refused; where they
  // differ only from the current judgment, a warning is logged and the current one stays in the
  // result. Example: a version 2 file states yes for both kinds thanks to a waiver; the old rule
  // gives yes and yes, so it is accepted, and if today's rule gives PEX no, that is what the host
  // keeps.
  const std::string release = textAt(entry, "release", where);
  const bool lor = boolAt(entry, "lorQualified", where);
  const std::optional<bool> pex = optionalBool(entry, "pexQualified", where);
  // The PEX verdicts are compared as optionals, so a stated "no" and an absent verdict count as
  // different.
  if (release != asWritten.release || lor != asWritten.lorQualified || pex != asWritten.pex())
    throw PreviousResultsError(fmt::format(
        "{} ({}): its record gives other verdicts than the file states; the file was changed "
        "after the run or is damaged",
        where, result.hostname));
  const HostVerdicts& verdicts = *result.verdicts;
  if (lor == verdicts.lorQualified && pex == verdicts.pex()) return;
  logger().warn(
      "{} ({}) is judged by this version's rules: Kora LOR {}, Kora PEX {} (the file, of "
      "schemaVersion {}, says {} and {})",
      where, result.hostname, yesNo(verdicts.lorQualified), yesNo(verdicts.pex()), schemaVersion,
      yesNo(lor), yesNo(pex));
}

// A host's verdicts at every release, as the file states them (made from the list of that run).
ReleaseVerdicts releasesOf(const boost::json::object& entry, const std::string& where) {
  // These verdicts are taken as stated, with no judgment to compare them with. `leftOut` is
  // required, and an absent one is reported just like a negative one.
  const std::string at = where + ".releases";
  const boost::json::object& object = objectMember(entry, "releases", where);
  ReleaseVerdicts releases;
  std::size_t i = 0;
  for (const auto& value : arrayAt(object, "verdicts", at)) {
    const std::string item = fmt::format("{}.verdicts[{}]", at, i++);
    const boost::json::object& verdict = objectAt(value, item);
    const auto key =
        fromKey(textAt(verdict, "verdict", item), TargetVerdict::notCertified, TargetVerdictKey);
    if (!key) notResults(item + ".verdict", "is not a verdict");
    releases.verdicts.push_back({textAt(verdict, "release", item), *key});
  }
  const auto leftOut = optionalInteger(object, "leftOut", at);
  if (!leftOut || *leftOut < 0) notResults(at + ".leftOut", "is not a count");
  releases.leftOut = static_cast<std::size_t>(*leftOut);
  return releases;
}

// The target's verdict must follow from its stated verdicts and plans, by the rules of the
// file's version: a file whose verdict was edited is refused rather than counted.
void checkTargetVerdict(const TargetResult& target, QualifyFor qualifyFor, int schemaVersion,
                        const std::string& where, const std::string& hostname) {
  // Reduces the two verdicts to the one that `qualifyFor` asks about. A PEX verdict that is absent
  // counts as not qualified, and `any` is met by either.
  const auto qualifies = [&](bool lor, std::optional<bool> pex) {
    switch (qualifyFor) {
      case QualifyFor::lor:
        return lor;
      case QualifyFor::pex:
        return pex.value_or(false);
      case QualifyFor::any:
        break;
    }
    return lor || pex.value_or(false);
  };
  const bool changes =
      std::any_of(target.controllers.begin(), target.controllers.end(),
                  [](const ControllerPlan& plan) { return plan.step == PlanStep::change; });
  bool consistent = true;
  // From version 4 the verdict follows wholly from the stated and the planned verdicts. Example:
  // with `any`, LOR false and no PEX but planned LOR true, the expected verdict is changesNeeded,
  // so a file saying ready is refused.
  if (schemaVersion >= 4) {
    const TargetVerdict expected =
        qualifies(target.lorQualified, target.pexQualified) ? TargetVerdict::ready
        : qualifies(target.plannedLor, target.plannedPex)   ? TargetVerdict::changesNeeded
                                                            : TargetVerdict::notCertified;
    consistent = target.verdict == expected;
  } else if (target.verdict == TargetVerdict::ready) {
    // Older files tell no planned verdicts, so only the stated LOR verdict and the plans can be
    // tested: ready needs LOR qualified and no plan that is a change, changesNeeded needs at least
    // one such plan, and notCertified is accepted as stated.
    consistent = target.lorQualified && !changes;
  } else if (target.verdict == TargetVerdict::changesNeeded) {
    consistent = changes;
  }
  if (!consistent)
    throw PreviousResultsError(fmt::format(
        "{} ({}): its target verdict \"{}\" does not follow from its verdicts and plans at {}; "
        "the file was changed after the run or is damaged",
        where + ".target", hostname, TargetVerdictKey(target.verdict), target.release));
}

// Where the entry places its host (or a cluster entry its cluster); nullopt when it names no
// cluster.
std::optional<HostPlacement> placementOf(const boost::json::object& entry,
                                         const std::string& where) {
  HostPlacement placement;
  placement.orvel = optionalText(entry, "orvel", where).value_or("");
  placement.datacenter = optionalText(entry, "datacenter", where).value_or("");
  placement.cluster = optionalText(entry, "cluster", where).value_or("");
  placement.maintenanceMode = optionalBool(entry, "maintenanceMode", where).value_or(false);
  // The cluster is what makes a placement. Without it the other members must be absent, empty or
  // false too, or the entry is refused as half placed, and not quietly read as placed nowhere.
  if (placement.cluster.empty()) {
    if (!placement.orvel.empty() || !placement.datacenter.empty() || placement.maintenanceMode)
      notResults(where + ".cluster", "is missing where the host is placed");
    return std::nullopt;
  }
  return placement;
}

// What a file says of one cluster: its key, hosts and verdict, the drift and the list's
// coverage. The outputs of a merge judge the clusters again from the hosts read.
ClusterResult clusterOf(const boost::json::value& value, const std::string& where) {
  // The stated outcome, counts and verdicts are copied and not checked against each other or
  // against the host list; only their form and range are tested.
  const boost::json::object& entry = objectAt(value, where);
  const auto placement = placementOf(entry, where);
  // placementOf returns nullopt for an entry that names no cluster, which is fine for a host but
  // not for a cluster.
  if (!placement) notResults(where + ".cluster", "is missing");
  ClusterResult cluster;
  cluster.key = {placement->orvel, placement->datacenter, placement->cluster};
  cluster.hosts = textsAt(entry, "hosts", where);
  const std::string outcome = textAt(entry, "outcome", where);
  const auto read = HostOutcomeOfKey(outcome);
  if (!read) notResults(where + ".outcome", "is not an outcome");
  cluster.outcome = *read;
  cluster.verdictText = textAt(entry, "verdict", where);
  const std::string countsAt = where + ".counts";
  const boost::json::object& counts = objectMember(entry, "counts", where);
  const auto count = [&](std::string_view key) {
    const auto number = optionalInteger(counts, key, countsAt);
    // The bounds are tested before the cast to int. Each count is required, as an absent one fails
    // this test too.
    if (!number || *number < 0 || *number > static_cast<std::int64_t>(kMaxResultsFileHosts))
      notResults(fmt::format("{}.{}", countsAt, key), "is not a count of hosts");
    return static_cast<int>(*number);
  };
  cluster.counts.checked = count("checked");
  cluster.counts.lor = count("lor");
  cluster.counts.pex = count("pex");
  cluster.counts.notQualified = count("notQualified");
  cluster.counts.failed = count("failed");
  cluster.counts.notChecked = count("notChecked");
  cluster.maintenance = count("maintenance");
  cluster.lorQualified = boolAt(entry, "lorQualified", where);
  cluster.pexQualified = boolAt(entry, "pexQualified", where);
  cluster.whyNot = textsAt(entry, "whyNot", where);
  if (const auto* target = entry.if_contains("target")) {
    const std::string at = where + ".target";
    const auto& object = objectAt(*target, at);
    cluster.targetRelease = textAt(object, "release", at);
    // This count is forced into range and not refused: absent gives 0, and -3 gives 0 as well.
    // Only a value that is not a whole number is an error.
    cluster.targetNotChecked = static_cast<int>(
        std::clamp<std::int64_t>(optionalInteger(object, "notChecked", at).value_or(0), 0,
                                 static_cast<std::int64_t>(kMaxResultsFileHosts)));
    // An absent or null verdict leaves `cluster.target` as it was, while the target's release is
    // still recorded.
    if (const auto* verdict = object.if_contains("verdict"); verdict && !verdict->is_null()) {
      const auto key =
          fromKey(textAt(object, "verdict", at), TargetVerdict::notCertified, TargetVerdictKey);
      if (!key) notResults(at + ".verdict", "is not a verdict");
      cluster.target = *key;
    }
  }
  std::size_t i = 0;
  for (const auto& release : arrayAt(entry, "releases", where)) {
    const std::string at = fmt::format("{}.releases[{}]", where, i++);
    const auto& object = objectAt(release, at);
    // The file gives only the release and its hosts; the three fields between them are left empty.
    cluster.releases.push_back(
        {textAt(object, "release", at), {}, {}, {}, textsAt(object, "hosts", at)});
  }
  const std::string driftAt = where + ".drift";
  i = 0;
  for (const auto& controller :
       arrayAt(objectMember(entry, "drift", where), "controllers", driftAt)) {
    const std::string at = fmt::format("{}.controllers[{}]", driftAt, i++);
    const auto& object = objectAt(controller, at);
    // The reference stays valid through the inner loop, because that loop adds to the drift's own
    // variants and not to `cluster.controllers`.
    ControllerDrift& drift = cluster.controllers.emplace_back();
    drift.pciIds = textAt(object, "pciIds", at);
    drift.name = textAt(object, "name", at);
    std::size_t v = 0;
    for (const auto& variant : arrayAt(object, "variants", at)) {
      const std::string vat = fmt::format("{}.variants[{}]", at, v++);
      const auto& variantObject = objectAt(variant, vat);
      DriftVariant& readVariant = drift.variants.emplace_back();
      readVariant.driverName = textAt(variantObject, "driverName", vat);
      readVariant.driverVersion = textAt(variantObject, "driverVersion", vat);
      readVariant.firmware = textAt(variantObject, "fwVersion", vat);
      // Composed again from the three parts, so the displayed text agrees with them whatever the
      // file holds.
      readVariant.value = DriverFirmwareText(readVariant.driverName, readVariant.driverVersion,
                                             readVariant.firmware);
      readVariant.hosts = textsAt(variantObject, "hosts", vat);
    }
  }
  cluster.record.hclDbAgeHealth = optionalText(entry, "hclDbAgeHealth", where);
  if (const auto updated = optionalText(entry, "hclDbLastUpdate", where))
    cluster.record.hclDbLastUpdate = timeOf(*updated, where + ".hclDbLastUpdate");
  if (entry.contains("releasesNotCovered"))
    cluster.releasesNotCovered = textsAt(entry, "releasesNotCovered", where);
  return cluster;
}

// Reads one host in three ways: not checked, checked without a full record, or checked with one
// and judged again. `requireRecords` turns the second into an error and also makes a run time
// necessary. The changes, placement and origin are read after that for all three alike.
HostResult hostOf(const boost::json::value& value, const std::string& where, const RunSummary& run,
                  int schemaVersion, bool requireRecords) {
  const boost::json::object& entry = objectAt(value, where);
  std::string name = textAt(entry, "name", where);
  try {
    // Called for its exception alone: it tests that the name is usable as a host name, and the key
    // it returns is dropped.
    HostKey(name);
  } catch (const KoraError& e) {
    notResults(where + ".name", fmt::format("is not a host name ({})", e.what()));
  }
  // A merged file gives each host the times of its own run; any other, the run's at the top.
  ResultOrigin origin;
  // Starts from the run's values and lets the entry override each one singly, so a host may state
  // its own list time and still take the run's end time.
  origin.hclPublished = run.hclPublished;
  origin.hclSha256 =
      entry.contains("hclSha256") ? sha256Of(entry, where, where + ".hclSha256") : run.hclSha256;
  if (entry.contains("hclPublished"))
    origin.hclPublished = timeOf(textAt(entry, "hclPublished", where), where + ".hclPublished");
  const bool ownRunTime = entry.contains("runTime");
  // A SHA-256 of the host's own does not count as a time of its own; it matters only for what the
  // origin holds, not for whether the origin is kept.
  const bool ownTimes = ownRunTime || entry.contains("hclPublished");
  if (ownRunTime)
    origin.runTime = timeOf(textAt(entry, "runTime", where), where + ".runTime");
  else if (run.runTime)
    origin.runTime = *run.runTime;
  else if (requireRecords)
    throw PreviousResultsError(fmt::format("the top level lacks runTime: {}", kRunAgain));
  HostResult result;
  const auto checked = optionalBool(entry, "checked", where);
  if (!checked) notResults(where + ".checked", "is missing");
  if (!*checked) {
    const std::string error = optionalText(entry, "error", where).value_or("");
    // The order decides when an entry has several of these: interrupted comes before notVisited,
    // and a failure is what remains. A failed host without an `error` member gets an empty text.
    if (optionalBool(entry, "interrupted", where).value_or(false))
      result = InterruptedHost(std::move(name));
    else if (std::optional<std::string> state = optionalText(entry, "notVisited", where))
      result = NotVisitedHost(std::move(name), std::move(*state));
    else
      result = FailedHost(std::move(name), error);
  } else if (!entry.contains("record") || !entry.contains("system")) {
    if (requireRecords)
      throw PreviousResultsError(fmt::format("{} ({}) lacks the record its tab was made from: {}",
                                             where, name, kRunAgain));
    result = statedHostOf(entry, where, std::move(name));
    if (const auto* target = entry.if_contains("target")) {
      // Of an older file's target, what a comparison looks at.
      const std::string at = where + ".target";
      const auto& object = objectAt(*target, at);
      TargetResult& read = result.target.emplace();
      read.release = textAt(object, "release", at);
      const auto verdict =
          fromKey(textAt(object, "verdict", at), TargetVerdict::notCertified, TargetVerdictKey);
      if (!verdict) notResults(at + ".verdict", "is not a verdict");
      read.verdict = *verdict;
    }
  } else {
    Judging judging;
    judging.qualifyFor = run.qualifyFor;
    // Also fills `judging.waivers.recorded`, so it has to come before any judging; without those
    // waivers a waived controller would be judged as if it had none.
    KoraHostHclInfo record = recordOf(entry, where, name, judging.waivers.recorded);
    const boost::json::object& system = objectMember(entry, "system", where);
    HostSystemInfo systemInfo{textAt(system, "vendor", where + ".system"),
                              textAt(system, "model", where + ".system")};
    std::optional<TargetResult> target;
    if (const auto* json = entry.if_contains("target")) {
      target = targetOf(*json, where + ".target");
      // Tested before the target is moved into JudgeHost, and against the file's own statements,
      // not against a new judgment.
      checkTargetVerdict(*target, run.qualifyFor, schemaVersion, where, name);
    }
    std::optional<ReleaseVerdicts> releases;
    if (entry.contains("releases")) releases = releasesOf(entry, where);
    std::optional<HostVerdicts> asWritten;
    try {
      // Needed only where the old waiver rule could make a difference, that is in a file before
      // version 3 with at least one recorded waiver. The old judgment works on a copy, so that
      // JudgeHost gets the record just as it was read.
      if (schemaVersion < 3 && !judging.waivers.recorded.empty()) {
        Judging then = judging;
        then.waiverCountsForBoth = true;
        KoraHostHclInfo copy = record;
        asWritten = JudgeRecord(copy, name, then);
      }
      result =
          JudgeHost(name, std::move(record), std::move(systemInfo), std::move(target), judging);
    } catch (const KoraError& e) {
      throw PreviousResultsError(
          fmt::format("{} ({}): its record cannot be judged: {}", where, name, e.what()));
    }
    result.releases = std::move(releases);
    // Comes after judging, since it needs the new verdicts. Without a judgment under the old rule,
    // the new one serves as the one to match, so any difference from the file is then an error.
    checkVerdicts(entry, where, result, asWritten ? *asWritten : *result.verdicts, schemaVersion);
  }
  // Set only when the entry has the list, so a host that was not compared stays distinct from one
  // that was compared and has no changes.
  if (entry.contains("changes")) {
    std::vector<HostChange> changes;
    std::size_t i = 0;
    for (const auto& change : arrayAt(entry, "changes", where)) {
      const std::string at = fmt::format("{}.changes[{}]", where, i++);
      const auto& object = objectAt(change, at);
      changes.push_back({textAt(object, "kind", at), textAt(object, "text", at)});
    }
    result.changes = std::move(changes);
  }
  if (auto placement = placementOf(entry, where)) result.placement = std::move(placement);
  // Only a host with times of its own keeps them when written again; read for a merge, every
  // host has its origin.
  if (ownTimes || requireRecords) result.origin = std::move(origin);
  return result;
}

// Reads the top level apart from the version and the hosts. Only `hclPublished` is required; the
// rest is optional, and an absent member leaves its field at the default or empty.
RunSummary runOf(const boost::json::object& top) {
  const std::string at = "the top level";
  RunSummary run;
  run.programVersion = optionalText(top, "programVersion", at).value_or("");
  run.hclPublished = timeOf(textAt(top, "hclPublished", at), "hclPublished");
  run.hclSha256 = sha256Of(top, at, "hclSha256");
  if (const auto runTime = optionalText(top, "runTime", at))
    run.runTime = timeOf(*runTime, "runTime");
  // An absent key keeps the default of RunSummary; an unknown key is refused, since the hosts are
  // judged by this choice.
  if (const auto key = optionalText(top, "qualifyFor", at)) {
    const auto qualifyFor = QualifyForOfKey(*key);
    if (!qualifyFor) notResults("qualifyFor", "is not lor, pex or any");
    run.qualifyFor = *qualifyFor;
  }
  run.testOverrides = textsAt(top, "testOverrides", at);
  run.mergedFrom = textsAt(top, "mergedFrom", at);
  if (top.contains("waivers")) {
    std::vector<Waiver> waivers;
    std::size_t i = 0;
    for (const auto& waiver : arrayAt(top, "waivers", at))
      waivers.push_back(waiverOf(waiver, fmt::format("waivers[{}]", i++)));
    run.waivers = std::move(waivers);
  }
  if (top.contains("clusters")) {
    std::size_t i = 0;
    for (const auto& cluster : arrayAt(top, "clusters", at))
      run.clusters.push_back(clusterOf(cluster, fmt::format("clusters[{}]", i++)));
  }
  // The mere presence of `previousRunTime` marks a run that was compared. A null there means the
  // comparison took place but the earlier run's time is not known, so `compared` is set with that
  // time left out.
  if (top.contains("previousRunTime")) {
    ComparedRun compared;
    const auto* previous = top.if_contains("previousRunTime");
    if (!previous->is_null()) compared.previousRunTime = textAt(top, "previousRunTime", at);
    compared.previousHclPublished = optionalText(top, "previousHclPublished", at);
    compared.previousHostsNotChecked = textsAt(top, "previousHostsNotChecked", at);
    run.compared = std::move(compared);
  }
  if (top.contains("notes")) {
    std::size_t i = 0;
    for (const auto& value : arrayAt(top, "notes", at)) {
      const std::string where = fmt::format("notes[{}]", i++);
      const boost::json::object& note = objectAt(value, where);
      run.notes.push_back({textAt(note, "kind", where), textAt(note, "text", where)});
    }
  }
  return run;
}

}  // namespace

// Takes the text, not a path. With `requireRecords` every checked host must have its full record,
// as a merge needs it; without it, older entries are read with their stated verdicts.
StoredResults ReadResults(std::string_view text, bool requireRecords,
                          std::optional<QualifyFor> qualifyFor) {
  // With an error code, parse reports bad syntax through it and does not throw, so the failure can
  // be given as a PreviousResultsError.
  boost::system::error_code error;
  boost::json::value results = boost::json::parse(text, error);
  if (error) throw PreviousResultsError("not a results file: not JSON (" + error.message() + ")");
  StoredResults stored;
  stored.schemaVersion = schemaVersionOf(results);
  const boost::json::object& top = results.get_object();
  stored.run = runOf(top);
  // Has to happen before the hosts are read, because hostOf judges each one by the run's
  // `qualifyFor`.
  if (qualifyFor) stored.run.qualifyFor = *qualifyFor;
  const auto* hosts = top.if_contains("hosts");
  if (!hosts || !hosts->is_array()) notResults("hosts", "is not a list");
  std::size_t i = 0;
  for (const auto& entry : hosts->get_array()) {
    // The number in the path is the entry's position in the file counted from 0, so the third host
    // is reported as "hosts[2]".
    stored.hosts.push_back(hostOf(entry, fmt::format("hosts[{}]", i++), stored.run,
                                  stored.schemaVersion, requireRecords));
  }
  return stored;
}

// Reads the file only up to a size limit, so a huge one is not loaded whole. The messages carry
// just the reason, without the path; a caller that wants it shown has to add it.
std::string ReadResultsFile(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = readInputFileUpTo(path, InputFile::regular, kMaxPreviousResultsBytes);
  } catch (const std::system_error& e) {
    throw PreviousResultsError(e.code().message());
  }
  // No text means the limit was exceeded; a file that could not be read has thrown already.
  if (!text)
    throw PreviousResultsError(fmt::format("larger than {} bytes", kMaxPreviousResultsBytes));
  return std::move(*text);
}

// Checks the form of the whole text first and computes afterwards, so `number` meets digits only.
// Example: "2024-03-05T06:07:08.250000Z" has 27 characters, passes the form with a fraction and
// gives 06:07:08 plus 250000 microseconds; without the fraction it has 20.
std::optional<HclTime> ParseIsoUtc(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" with an optional six-digit fraction, then "Z".
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd";
  // The 8 are the point, six digits and the "Z". A fraction of any other length fits neither size
  // and is refused.
  const bool fraction = text.size() == kForm.size() + 8;
  if (text.size() != kForm.size() + 1 && !fraction) return std::nullopt;
  if (text.back() != 'Z' || (fraction && text[kForm.size()] != '.')) return std::nullopt;
  const std::string_view form = fraction ? "dddd-dd-ddTdd:dd:dd.ddddddZ" : "dddd-dd-ddTdd:dd:ddZ";
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the form stands for any digit; every other character must match exactly, so a
    // lower-case "t" or a space between date and time is refused.
    if (form[i] == 'd' ? !digit : text[i] != form[i]) return std::nullopt;
  }
  auto number = [&](std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
  // The form alone would let through impossible values: ok() refuses dates such as 2023-02-29 or
  // month 13, and the limits refuse hour 24 and also a leap second written as 60.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return HclTime(std::chrono::sys_days(date) + std::chrono::hours(hours) +
                 std::chrono::minutes(minutes) + std::chrono::seconds(seconds) +
                 std::chrono::microseconds(fraction ? number(20, 6) : 0));
}

}  // namespace kora
