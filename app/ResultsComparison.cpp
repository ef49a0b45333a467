/*
 * Compares the results of an earlier run with those of the current one and tells the differences.
 * The text of a results file is size-checked, parsed and checked for its schema version, and then
 * reduced to a snapshot of the values worth comparing. CompareResults takes two such snapshots and
 * gives a list of changes per current host, which is either rendered as a panel for the report or
 * added to the JSON results. Input of the wrong shape is refused while the snapshot is made, so
 * the comparison itself needs no checks on its data.
 */
#include "app/ResultsComparison.h"

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <set>

#include "app/ControllerIdentity.h"
#include "app/ResultsJson.h"
#include "app/ResultsMembers.h"
#include "support/FileUtil.h"
#include "support/Html.h"

namespace kora {

namespace {

using resultsjson::notResults;
using resultsjson::objectAt;
using resultsjson::optionalBool;
using resultsjson::optionalText;
using resultsjson::textAt;

// Null when the key is absent. A key that holds a JSON null still gives a pointer, so callers test
// the kind of the value as well.
const boost::json::value* member(const boost::json::object& object, std::string_view key) {
  return object.if_contains(key);
}

// Lenient where the text fields are not: an id that is absent, null, a fraction or too large for a
// signed 64-bit number counts as not known instead of refusing the file.
std::optional<std::int64_t> optionalId(const boost::json::object& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_int64()) return std::nullopt;
  return value->get_int64();
}

// The four PCI ids are reduced to one text here. Together with the device name it is what
// sameController goes by, so a change in how PciIdsText writes them would have to reach both
// snapshots alike.
ResultsSnapshot::Controller controllerOf(const boost::json::value& value,
                                         const std::string& where) {
  const auto& object = objectAt(value, where);
  ResultsSnapshot::Controller controller;
  controller.deviceName = textAt(object, "deviceName", where);
  KoraHclControllerInfo ids;
  ids.vendorId = optionalId(object, "vendorId");
  ids.deviceId = optionalId(object, "deviceId");
  ids.subVendorId = optionalId(object, "subVendorId");
  ids.subDeviceId = optionalId(object, "subDeviceId");
  controller.pciIds = PciIdsText(ids);
  controller.driverVersion = optionalText(object, "driverVersion", where);
  controller.fwVersion = optionalText(object, "fwVersion", where);
  return controller;
}

// Reads one host entry; `where` is its place in the file, such as "hosts[2]", and grows with each
// level so that a message can name the exact member. The lines after a notResults call rely on it
// not returning.
ResultsSnapshot::Host hostOf(const boost::json::object& object, const std::string& where) {
  ResultsSnapshot::Host host;
  const auto checked = optionalBool(object, "checked", where);
  if (!checked) notResults(where + ".checked", "is missing");
  host.checked = *checked;
  // An entry that was not checked ends here with its error, empty if none is given. Its release,
  // verdicts and controllers stay unset, so compareHost must not compare them.
  if (!host.checked) {
    host.error = optionalText(object, "error", where).value_or("");
    return host;
  }
  host.release = textAt(object, "release", where);
  host.lorQualified = optionalBool(object, "lorQualified", where);
  host.pexQualified = optionalBool(object, "pexQualified", where);
  // The target is optional, but once present it must have both a release and a verdict, so the two
  // are set together or not at all.
  if (const auto* target = member(object, "target")) {
    if (!target->is_object()) notResults(where + ".target", "is not an object");
    host.targetRelease = textAt(target->get_object(), "release", where + ".target");
    host.targetVerdict = textAt(target->get_object(), "verdict", where + ".target");
  }
  const auto* controllers = member(object, "controllers");
  if (!controllers || !controllers->is_array()) notResults(where + ".controllers", "is not a list");
  std::size_t i = 0;
  for (const auto& controller : controllers->get_array())
    host.controllers.push_back(
        controllerOf(controller, fmt::format("{}.controllers[{}]", where, i++)));
  return host;
}

// Three states, not two: a missing verdict is told as "none", so a change from "none" to "no" is a
// change as well.
std::string yesNo(const std::optional<bool>& verdict) {
  return verdict ? (*verdict ? "yes" : "no") : "none";
}

// The words the report uses for a target verdict's JSON key.
std::string targetVerdictWords(const std::optional<std::string>& key) {
  if (!key) return "none";
  if (*key == "changesNeeded") return "changes needed";
  if (*key == "notCertified") return "not certified";
  // Any other key is already the word to show, or is unknown here and shown as it stands.
  return *key;
}

std::string named(const ResultsSnapshot::Controller& controller) {
  return controller.pciIds.empty()
             ? controller.deviceName
             : fmt::format("{} ({})", controller.deviceName, controller.pciIds);
}

// The versions are left out of the identity. A controller whose driver goes from 1.2 to 1.3 is
// therefore still the same one and gives a version change, not a removal and an addition.
bool sameController(const ResultsSnapshot::Controller& a, const ResultsSnapshot::Controller& b) {
  return a.deviceName == b.deviceName && a.pciIds == b.pciIds;
}

// Keeps a long error to one line in the list of changes: "timed out", a line end and "gave up"
// give "timed out". Without a line end, find_first_of gives npos and the whole text is kept.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

void compareVersions(std::vector<HostChange>& changes, const char* kind, const char* what,
                     const ResultsSnapshot::Controller& controller,
                     const std::optional<std::string>& before,
                     const std::optional<std::string>& now) {
  // A version known in just one of the runs differs too, and reads as "changed from none to 2.1".
  if (before == now) return;
  changes.push_back(
      {kind, fmt::format("{}: {} version changed from {} to {}", controller.deviceName, what,
                         before.value_or("none"), now.value_or("none"))});
}

// Lists what changed for one host; `before` is null when the previous run did not have it. The
// states are settled first (new, failing, checked again), since values can be compared only when
// both runs checked the host. The order of the tests is the order in which the changes are shown.
std::vector<HostChange> compareHost(const ResultsSnapshot::Host* before,
                                    const ResultsSnapshot::Host& now) {
  std::vector<HostChange> changes;
  if (!before) {
    changes.push_back({"hostAdded", "not in the previous run"});
    return changes;
  }
  // A host that now fails has no values to compare, so the failure is its one change.
  if (before->checked && !now.checked) {
    changes.push_back({"newlyFailing", "could not be checked: " + firstLine(now.error)});
    return changes;
  }
  // Failed in both runs: no change, even if the error reads differently now.
  if (!now.checked) return changes;
  if (!before->checked)
    changes.push_back({"newlyChecked", "checked; it could not be checked in the previous run"});
  if (before->checked && before->release != now.release)
    changes.push_back(
        {"release", fmt::format("release changed from {} to {}", before->release, now.release)});
  if (before->checked && before->lorQualified != now.lorQualified)
    changes.push_back(
        {"lorQualified", fmt::format("Kora LOR verdict changed from {} to {}",
                                     yesNo(before->lorQualified), yesNo(now.lorQualified))});
  if (before->checked && before->pexQualified != now.pexQualified)
    changes.push_back(
        {"pexQualified", fmt::format("Kora PEX verdict changed from {} to {}",
                                     yesNo(before->pexQualified), yesNo(now.pexQualified))});
  // Verdicts at different target releases answer different questions: only the same one is
  // compared.
  if (before->checked && now.targetRelease && before->targetRelease == now.targetRelease &&
      before->targetVerdict != now.targetVerdict)
    changes.push_back(
        {"targetVerdict", fmt::format("verdict at {} changed from {} to {}", *now.targetRelease,
                                      targetVerdictWords(before->targetVerdict),
                                      targetVerdictWords(now.targetVerdict))});
  // A host that was not checked before has an empty controller list in its snapshot; without this
  // return each of its controllers would be told as added.
  if (!before->checked) return changes;
  for (const auto& controller : now.controllers) {
    // Looks for each current controller among the earlier ones. One that is found can give up to
    // two changes, driver and firmware; one that is not gives a single addition and no version
    // changes.
    auto previous = std::find_if(before->controllers.begin(), before->controllers.end(),
                                 [&](const auto& c) { return sameController(c, controller); });
    if (previous == before->controllers.end()) {
      changes.push_back({"controllerAdded", "controller " + named(controller) + " added"});
      continue;
    }
    compareVersions(changes, "driverVersion", "driver", controller, previous->driverVersion,
                    controller.driverVersion);
    compareVersions(changes, "fwVersion", "firmware", controller, previous->fwVersion,
                    controller.fwVersion);
  }
  // The search the other way round, needed because the loop above goes through the current
  // controllers and cannot see one that is gone.
  for (const auto& controller : before->controllers) {
    if (std::none_of(now.controllers.begin(), now.controllers.end(),
                     [&](const auto& c) { return sameController(c, controller); }))
      changes.push_back({"controllerRemoved", "controller " + named(controller) + " removed"});
  }
  return changes;
}

std::string sinceText(const ResultsComparison& comparison) {
  return comparison.previousRunTime ? *comparison.previousRunTime : "the previous run";
}

}  // namespace

// Accepts versions from 1 up to this program's own. It runs before any other member is read, so a
// newer file is refused for its version and not for some member that a newer layout may have
// moved.
void CheckResultsSchemaVersion(const boost::json::value& results) {
  const auto& top = objectAt(results, "the top level");
  const auto* version = member(top, "schemaVersion");
  if (!version || !version->is_int64() || version->get_int64() < 1)
    notResults("schemaVersion", "is missing or not a version");
  if (version->get_int64() > kResultsSchemaVersion)
    throw PreviousResultsError(
        fmt::format("written with schemaVersion {}, newer than this program's {}",
                    version->get_int64(), kResultsSchemaVersion));
}

ResultsSnapshot SnapshotOfResults(const boost::json::value& results) {
  // Repeated here so that a value that did not come through ParseResults can be given as well. It
  // also makes sure the top level is an object, which get_object in the next line takes for
  // granted.
  CheckResultsSchemaVersion(results);
  const auto& top = results.get_object();
  ResultsSnapshot snapshot;
  snapshot.hclPublished = textAt(top, "hclPublished", "the top level");
  snapshot.runTime = optionalText(top, "runTime", "the top level");
  const auto* hosts = member(top, "hosts");
  if (!hosts || !hosts->is_array()) notResults("hosts", "is not a list");
  std::size_t i = 0;
  for (const auto& entry : hosts->get_array()) {
    const std::string where = fmt::format("hosts[{}]", i++);
    const auto& object = objectAt(entry, where);
    std::string name = textAt(object, "name", where);
    // Read before the name is looked up, so a malformed entry refuses the file even when its name
    // was already taken by an earlier one.
    ResultsSnapshot::Host host = hostOf(object, where);
    // A name given twice was visited for one result: its first entry stands for it.
    snapshot.hosts.emplace(std::move(name), std::move(host));
  }
  return snapshot;
}

boost::json::value ParseResults(std::string_view text) {
  boost::system::error_code error;
  // With an error code passed in, a syntax error is reported through it instead of by an
  // exception, and can be put into words of our own.
  boost::json::value results = boost::json::parse(text, error);
  if (error) throw PreviousResultsError("not a results file: not JSON (" + error.message() + ")");
  CheckResultsSchemaVersion(results);
  return results;
}

ResultsSnapshot ReadPreviousResults(std::string_view text) {
  return SnapshotOfResults(ParseResults(text));
}

std::string ReadResultsFile(const std::string& path) {
  // Gives back the exception instead of throwing it, so both limit checks below can throw the same
  // message.
  const auto tooLarge = [] {
    return PreviousResultsError(fmt::format("larger than {} bytes", kMaxPreviousResultsBytes));
  };
  std::string text;
  try {
    // The limit is checked twice: against the size handed to the first function, and against the
    // bytes that really arrive. The second check comes before the append, so text never grows past
    // the limit even if the two differ.
    readInputFilePieces(
        path, InputFile::regular,
        [&](std::size_t size) {
          if (size > kMaxPreviousResultsBytes) throw tooLarge();
        },
        [&](std::string_view piece) {
          if (text.size() + piece.size() > kMaxPreviousResultsBytes) throw tooLarge();
          text += piece;
        });
  } catch (const std::system_error& e) {
    // Just the reason, such as "No such file or directory", without the path, which the caller
    // adds.
    throw PreviousResultsError(e.code().message());
  }
  return text;
}

// Puts the path in front of whatever went wrong while reading, parsing or checking, as the
// functions below it do not name the file: "Cannot compare with old.json: No such file or
// directory".
ResultsSnapshot LoadPreviousResults(const std::string& path) {
  try {
    return ReadPreviousResults(ReadResultsFile(path));
  } catch (const PreviousResultsError& e) {
    throw PreviousResultsError(fmt::format("Cannot compare with {}: {}", path, e.what()));
  }
}

ResultsComparison CompareResults(const ResultsSnapshot& previous, const ResultsSnapshot& current) {
  ResultsComparison comparison;
  comparison.previousRunTime = previous.runTime;
  comparison.hclPublished = current.hclPublished;
  // Set only when the two publication times differ; AnyChange and the output functions take its
  // presence as the sign of a change.
  if (previous.hclPublished != current.hclPublished)
    comparison.previousHclPublished = previous.hclPublished;
  // Each current host gets an entry, with an empty list if nothing changed. A host that only the
  // previous run had gets none.
  for (const auto& [name, host] : current.hosts) {
    auto before = previous.hosts.find(name);
    comparison.changes[name] =
        compareHost(before == previous.hosts.end() ? nullptr : &before->second, host);
  }
  return comparison;
}

// The map has entries for unchanged hosts too, so the lists inside it are tested, not whether the
// map is empty. A new publication time of the list is enough on its own.
bool AnyChange(const ResultsComparison& comparison) {
  if (comparison.previousHclPublished) return true;
  return std::any_of(comparison.changes.begin(), comparison.changes.end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

// The index into hostnames is the tab number in the links, so it must be the list, in the same
// order, that the tabs were built from.
std::string RenderChangesPanel(const ResultsComparison& comparison,
                               const std::vector<std::string>& hostnames) {
  std::string out =
      "<section id=\"changes\" class=\"changes-panel\" aria-labelledby=\"changes-title\">\n";
  const std::string since = escapeHtml(sinceText(comparison));
  if (!AnyChange(comparison)) {
    return out + "<h2 id=\"changes-title\">No changes since " + since + "</h2>\n</section>\n";
  }
  out += "<h2 id=\"changes-title\">Changes since " + since + "</h2>\n";
  if (comparison.previousHclPublished)
    out += fmt::format("<p class=\"changes-hcl\">The list was published {} (before: {}).</p>\n",
                       escapeHtml(comparison.hclPublished),
                       escapeHtml(*comparison.previousHclPublished));
  std::string hosts;
  std::set<std::string> told;
  for (std::size_t i = 0; i < hostnames.size(); ++i) {
    auto found = comparison.changes.find(hostnames[i]);
    if (found == comparison.changes.end() || found->second.empty()) continue;
    // A name given twice is listed once, linked to its first tab: for a, b, a the changes of a
    // point to #tab0.
    if (!told.insert(hostnames[i]).second) continue;
    hosts += fmt::format("<li><a class=\"changes-host\" href=\"#tab{}\">{}</a><ul>", i,
                         escapeHtml(hostnames[i]));
    // The text is escaped because it holds device names, versions and errors read from results;
    // the kind is one of the fixed words set in compareHost.
    for (const auto& change : found->second)
      hosts += fmt::format("<li class=\"change-{}\">{}</li>", change.kind, escapeHtml(change.text));
    hosts += "</ul></li>\n";
  }
  // Nothing is collected when only the list's publication time changed, and an empty list element
  // is then left out.
  if (!hosts.empty()) out += "<ul class=\"changes-hosts\">\n" + hosts + "</ul>\n";
  return out + "</section>\n";
}

void AddChangesToResults(boost::json::object& results, const ResultsComparison& comparison) {
  // Always written, as null when the earlier file gave no run time, whereas previousHclPublished
  // is added only when the list changed.
  results["previousRunTime"] = comparison.previousRunTime
                                   ? boost::json::value(*comparison.previousRunTime)
                                   : boost::json::value(nullptr);
  if (comparison.previousHclPublished)
    results["previousHclPublished"] = *comparison.previousHclPublished;
  auto* hosts = results.if_contains("hosts");
  if (!hosts || !hosts->is_array()) return;
  // Expects entries in the shape of our own results: as_object and at throw if an entry is not an
  // object or has no name.
  for (auto& entry : hosts->get_array()) {
    auto& host = entry.as_object();
    auto found = comparison.changes.find(std::string(host.at("name").as_string()));
    // Every host gets the member, an empty list when it has no changes. Each pair of kind and text
    // becomes one JSON object in it.
    boost::json::array changes;
    if (found != comparison.changes.end())
      for (const auto& change : found->second)
        changes.push_back({{"kind", change.kind}, {"text", change.text}});
    host["changes"] = std::move(changes);
  }
}

}  // namespace kora
