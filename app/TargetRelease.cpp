/*
 * Judges a host's collected record at another release, plans what each controller needs there, and
 * turns the outcome into HTML and JSON. CheckTargetRelease builds the TargetSummary: it checks the
 * record as collected and, when a plan calls for a change, checks a copy with the planned versions
 * in place. The render functions and TargetToJson only read that summary, and TargetFromJson
 * rebuilds it from the JSON. Writer and reader share the key functions, so both use the same
 * words. No result is kept between calls.
 */
#include "app/TargetRelease.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>

#include "app/HostReport.h"
#include "app/ResultsMembers.h"
#include "hcl/KoraHclUtil.h"
#include "support/Errors.h"
#include "support/Html.h"

namespace kora {

namespace {

// The notCertified case leaves the switch and shares the final return, so a value outside the
// enumeration also gets the danger label. With no default case, a compiler that checks switches
// can point out an enumerator added later.
const char* verdictLabel(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "label-success";
    case TargetVerdict::changesNeeded:
      return "label-info";
    case TargetVerdict::notCertified:
      break;
  }
  return "label-danger";
}

// These words are stored in the JSON results and looked up again by TargetFromJson. Changing one
// makes results written earlier unreadable, so they are kept apart from the wording of
// TargetVerdictText.
const char* verdictKey(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "ready";
    case TargetVerdict::changesNeeded:
      return "changesNeeded";
    case TargetVerdict::notCertified:
      break;
  }
  return "notCertified";
}

// The key is both the "plan" member of the JSON and the end of the table row's class:
// PlanStep::change gives "change" and the class "plan-change". Style sheets and stored results
// therefore depend on it.
const char* stepKey(PlanStep step) {
  switch (step) {
    case PlanStep::nothingToChange:
      return "nothingToChange";
    case PlanStep::change:
      return "change";
    case PlanStep::notCertified:
      break;
  }
  return "notCertified";
}

// "from -> to", "version (certified)", or the host's version alone when the list has none. A
// version the host does not report is no change, but the certified one is still named.
std::string changeText(const std::optional<std::string>& from, const std::optional<std::string>& to,
                       bool change) {
  const std::string host = escapeHtml(from.value_or("N/A"));
  if (!to) return host;
  // Tested before the change flag, so a host without a reported version never shows an arrow from
  // "N/A", whatever the flag says.
  if (!from)
    return fmt::format("{} <span class=\"plan-keep\">(certified: {})</span>", host,
                       escapeHtml(*to));
  if (!change) return fmt::format("{} <span class=\"plan-keep\">(certified)</span>", host);
  // For example from "1.2" to "1.3" with change set gives 1.2, an arrow and 1.3 in bold. Both
  // versions are escaped here because callers insert the result as finished HTML.
  return fmt::format("{} &rarr; <b>{}</b>", host, escapeHtml(*to));
}

// Only the reason is escaped, since the other texts are constants. The result goes into the table
// cell as it stands.
std::string planText(const ControllerPlan& plan) {
  if (plan.step == PlanStep::notCertified) return escapeHtml(plan.reason);
  if (plan.step == PlanStep::nothingToChange) return "nothing to change";
  if (plan.driverChange && plan.fwChange) return "update driver and firmware";
  // Both flags together were handled above, so a plan that changes the driver changes nothing else
  // here; without the driver flag the text is the firmware one.
  return plan.driverChange ? "update driver" : "update firmware";
}

// Gives one block for each download, and an empty string when the plan has none, which leaves the
// table cell empty.
std::string downloadsCell(const ControllerPlan& plan) {
  std::vector<std::string> links;
  for (const PlanDownload& download : plan.downloads) {
    std::string kind = download.kind;
    // Kind "x" with format "y" reads "x (y)". The two are joined before escaping, so one call
    // covers both.
    if (!download.formatType.empty()) kind += " (" + download.formatType + ")";
    // The link's text is the address itself, so a printed page still tells where to go.
    links.push_back(fmt::format(
        "<div class=\"plan-download\">{}: <a href=\"{}\" rel=\"noopener noreferrer\">{}</a> "
        "<span class=\"plan-sha1\">SHA-1 {}</span></div>",
        escapeHtml(kind), escapeHtml(download.url), escapeHtml(download.url),
        escapeHtml(download.sha1sum)));
  }
  return fmt::format("{}", fmt::join(links, ""));
}

// The controllers as they would be with the planned driver and firmware versions in place.
void applyPlans(KoraHostHclInfo& record, const std::vector<ControllerPlan>& plans) {
  // Splits a trailing personality off a firmware version: "1.2.3 (IT)" gives "1.2.3" as the first
  // group and "(IT)", brackets included, as the second. The \S keeps blanks before the bracket out
  // of the version. Being static, the expression is compiled once.
  static const std::regex kPersonality(R"((.*\S)\s*(\((IR|IT)\))$)");
  for (KoraHclControllerInfo& controller : record.controllers) {
    // Plans and controllers are paired by device name, not by position, because a controller
    // without a vendor id has no plan and the two lists can differ in length.
    auto plan = std::find_if(plans.begin(), plans.end(), [&](const ControllerPlan& p) {
      return p.deviceName == controller.deviceName;
    });
    // Controllers without a plan, or whose plan is not a change, keep their collected versions, so
    // the second check judges them as they are.
    if (plan == plans.end() || plan->step != PlanStep::change) continue;
    if (plan->driverChange) controller.driverVersion = plan->driverTo;
    if (plan->fwChange && plan->fwTo) {
      std::smatch match;
      // The record holds the version and the personality in separate fields, while the plan names
      // both in one text. Left unsplit, the suffix would become part of the version that the
      // second check sees. The match refers into the plan's string, so the parts are copied out
      // with str().
      if (std::regex_match(*plan->fwTo, match, kPersonality)) {
        controller.fwVersion = match[1].str();
        controller.fwAuxVersion = match[2].str();
      } else {
        // A planned version without a personality replaces the version only; fwAuxVersion stays as
        // collected.
        controller.fwVersion = plan->fwTo;
      }
    }
  }
}

// The value whose key `key` is, among the values up to `last`; nullopt when none is.
template <class Enum, class KeyOf>
std::optional<Enum> fromKey(std::string_view key, Enum last, KeyOf keyOf) {
  // Tries the values from 0 to last, so the enumeration must be numbered without gaps from 0 and
  // last must be its highest value. An enumerator added behind it would be written by TargetToJson
  // but not recognised here.
  for (int i = 0; i <= static_cast<int>(last); ++i)
    if (key == keyOf(static_cast<Enum>(i))) return static_cast<Enum>(i);
  return std::nullopt;
}

// Reads the object that changeJson writes and fills the caller's three variables. The version
// variables are expected to be empty on entry, because a null member leaves them untouched.
void changeFromJson(const boost::json::object& plan, std::string_view key, const std::string& where,
                    std::optional<std::string>& from, std::optional<std::string>& to,
                    bool& change) {
  using namespace resultsjson;
  const boost::json::object& json = objectMember(plan, key, where);
  // The path grows with the nesting, so a message can name the exact member: where
  // "t.controllers[0]" and key "driver" lead to "t.controllers[0].driver.from".
  const std::string at = where + "." + std::string(key);
  for (auto [member, version] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
    const auto* value = json.if_contains(member);
    // A missing member is an error, while null says that no version is known. The next line
    // dereferences the pointer and relies on notResults throwing.
    if (!value) notResults(at + "." + member, "is missing");
    if (!value->is_null()) *version = textAt(json, member, at);
  }
  change = boolAt(json, "change", at);
}

// Reads one entry of "controllers" as TargetToJson writes it. driverName, reason and poolKinds may
// be absent, since the writer leaves them out when they are empty; the other members are required,
// and the first one that fails ends the reading.
ControllerPlan planFromJson(const boost::json::value& json, const std::string& where) {
  using namespace resultsjson;
  const boost::json::object& object = objectAt(json, where);
  ControllerPlan plan;
  plan.deviceName = textAt(object, "deviceName", where);
  plan.displayName = textAt(object, "displayName", where);
  plan.driverName = optionalText(object, "driverName", where);
  const auto step = fromKey(textAt(object, "plan", where), PlanStep::notCertified, stepKey);
  // An unknown word is refused rather than mapped to a default, which would show a plan that
  // nobody made. The dereference below depends on this check.
  if (!step) notResults(where + ".plan", "is not a plan");
  plan.step = *step;
  plan.reason = optionalText(object, "reason", where).value_or("");
  changeFromJson(object, "driver", where, plan.driverFrom, plan.driverTo, plan.driverChange);
  changeFromJson(object, "firmware", where, plan.fwFrom, plan.fwTo, plan.fwChange);
  if (object.contains("poolKinds")) {
    for (const auto& kind : arrayAt(object, "poolKinds", where)) {
      if (!kind.is_string()) notResults(where + ".poolKinds", "holds other than text");
      plan.poolKinds.emplace_back(kind.get_string());
    }
  }
  std::size_t i = 0;
  for (const auto& download : arrayAt(object, "downloads", where)) {
    // The index is that of the entry in the array, counted from 0, so the second download is named
    // "downloads[1]".
    const std::string at = fmt::format("{}.downloads[{}]", where, i++);
    const boost::json::object& entry = objectAt(download, at);
    // The tab makes a link of it: only web links, as when the plan was made from the list.
    std::string url = textAt(entry, "url", at);
    if (!isWebUrl(url)) notResults(at + ".url", "is not an http(s) link");
    plan.downloads.push_back({textAt(entry, "kind", at), std::move(url),
                              textAt(entry, "sha1sum", at), textAt(entry, "formatType", at)});
  }
  return plan;
}

// Both version members are always written, null where there is no version, because changeFromJson
// refuses an object that lacks one of them.
boost::json::object changeJson(const std::optional<std::string>& from,
                               const std::optional<std::string>& to, bool change) {
  boost::json::object out{{"from", nullptr}, {"to", nullptr}, {"change", change}};
  if (from) out["from"] = *from;
  if (to) out["to"] = *to;
  return out;
}

}  // namespace

std::string ResolveTargetRelease(const std::string& name, const std::vector<std::string>& listed) {
  // Returns the list's spelling rather than the user's, so that the later checks look the release
  // up under a name the list holds.
  if (auto release = FindListedRelease(name, listed)) return *release;
  const std::vector<std::string> known = ReleasesNewestFirst(listed);
  // The message ends with the known releases, or says that there are none, so an empty list does
  // not leave a bare colon.
  throw KoraError(fmt::format("argument --target-release: unknown release '{}' ({})", name,
                              known.empty()
                                  ? std::string("the HCL names no release")
                                  : fmt::format("the HCL knows: {}", fmt::join(known, ", "))));
}

// Takes the record by value because the release is overwritten and the check stores its findings
// in it; the caller's record stays as collected.
TargetSummary CheckTargetRelease(KoraHostHclInfo record, const std::string& release,
                                 const std::string& hostname) {
  TargetSummary target;
  target.release = release;
  // Must come before releaseName is replaced, or the target would be compared with itself. A host
  // that reports no release is not called a downgrade.
  target.downgrade = record.releaseName && CompareReleases(release, *record.releaseName) < 0;
  // The host's network adapters and memory are the same at any release; its controllers are
  // judged again, and whether PEX applies is decided for the target.
  record.releaseName = release;
  // Copied after the release is set but before the check, so the second check starts from
  // collected values and carries no findings of the first.
  KoraHostHclInfo planned = record;
  KoraHclUtil::CheckAllAgainstHcl(record, release, /*includeExtraInfo=*/false);
  // JudgeCheckedHost reads what the check stored in the record, so the check has to run first.
  const HostVerdicts verdicts = JudgeCheckedHost(record, hostname);
  target.pexCapable = verdicts.pexCapable;
  target.lorQualified = verdicts.lorQualified;
  // Left without a value when the host cannot take PEX at the target. The report then omits the
  // PEX line and the JSON omits the member, which keeps "does not apply" apart from "not
  // qualified".
  if (verdicts.pexCapable) target.pexQualified = verdicts.pexQualified;
  target.whyNot = WhyNotQualified(record, verdicts);
  for (const KoraHclControllerInfo& controller : record.controllers) {
    // The report shows the controllers it can look up, and so does the plan.
    if (controller.vendorId) target.controllers.push_back(PlanController(controller, release));
  }
  const bool changes =
      std::any_of(target.controllers.begin(), target.controllers.end(),
                  [](const ControllerPlan& plan) { return plan.step == PlanStep::change; });
  // With nothing to change a second check could find nothing new, so the first one decides. A host
  // that fails here has no planned step that would help it.
  if (!changes) {
    target.verdict = target.lorQualified ? TargetVerdict::ready : TargetVerdict::notCertified;
    return target;
  }
  applyPlans(planned, target.controllers);
  KoraHclUtil::CheckAllAgainstHcl(planned, release, /*includeExtraInfo=*/false);
  // Only the verdict comes from the second check; lorQualified, pexQualified and whyNot keep
  // describing the host as it is now. A host can thus show as not qualified, with reasons, and
  // still be "changes needed". If one controller's planned update does not make the whole host
  // qualify, the verdict is "not certified".
  target.verdict = JudgeCheckedHost(planned, hostname).lorQualified ? TargetVerdict::changesNeeded
                                                                    : TargetVerdict::notCertified;
  return target;
}

// Sorts by each device's index in the host's list. With host a, b, c and plans c, x, a the
// positions are 2, 3 and 0, so the order becomes a, c, x.
void OrderPlansLike(TargetSummary& target, const KoraHostHclInfo& host) {
  auto position = [&](const ControllerPlan& plan) {
    auto found = std::find_if(host.controllers.begin(), host.controllers.end(),
                              [&](const auto& c) { return c.deviceName == plan.deviceName; });
    // A device the host does not list gets the position past the end and sorts last; the stable
    // sort keeps such plans in their earlier order.
    return std::distance(host.controllers.begin(), found);
  };
  std::stable_sort(target.controllers.begin(), target.controllers.end(),
                   [&](const auto& a, const auto& b) { return position(a) < position(b); });
}

// The wording for people; the JSON uses verdictKey instead. The views point at string literals and
// stay valid for the whole run.
std::string_view TargetVerdictText(TargetVerdict verdict) {
  switch (verdict) {
    case TargetVerdict::ready:
      return "ready";
    case TargetVerdict::changesNeeded:
      return "changes needed";
    case TargetVerdict::notCertified:
      break;
  }
  return "not certified";
}

std::string RenderUpgradeSection(const TargetSummary& target) {
  const std::string release = escapeHtml(target.release);
  std::string out =
      fmt::format("<section class=\"upgrade-plan\">\n<h3>Upgrade to {}</h3>\n", release);
  if (target.downgrade)
    out += fmt::format(
        "<div class=\"plan-downgrade\"><b>Downgrade</b>: {} is older than the release the host "
        "runs.</div>\n",
        release);
  fmt::format_to(std::back_inserter(out), "<div>At {}: <span class=\"label {}\">{}</span></div>\n",
                 release, verdictLabel(target.verdict), TargetVerdictText(target.verdict));
  fmt::format_to(std::back_inserter(out),
                 "<div>Qualified for a <b>Kora LOR Cluster</b> at {}: {}</div>\n", release,
                 RenderStatus(target.lorQualified));
  // Tests whether the verdict exists, not whether it is true: a PEX-capable host that fails still
  // gets its line.
  if (target.pexQualified)
    fmt::format_to(std::back_inserter(out),
                   "<div>Qualified for a <b>Kora PEX Cluster</b> at {}: {}</div>\n", release,
                   RenderStatus(*target.pexQualified));
  if (!target.whyNot.empty()) {
    std::vector<std::string> reasons;
    // Each reason is escaped before joining, so the separator is the only text added afterwards.
    for (const auto& reason : target.whyNot) reasons.push_back(escapeHtml(reason));
    fmt::format_to(std::back_inserter(out), "<div>Why not: {}</div>\n", fmt::join(reasons, "; "));
  }
  out +=
      "<table class=\"table upgrade-table\"><thead><tr><th scope=\"col\">#</th>"
      "<th scope=\"col\">Storage Device Name</th><th scope=\"col\">Driver</th>"
      "<th scope=\"col\">Firmware</th><th scope=\"col\">Plan</th>"
      "<th scope=\"col\">Downloads</th></tr></thead>\n<tbody>\n";
  int n = 0;
  for (const ControllerPlan& plan : target.controllers) {
    // Cell contents are finished as HTML here, with each outside value escaped once. Escaping them
    // again in the row would show the tags as text.
    std::string driver = escapeHtml(plan.driverName.value_or("N/A")) + " " +
                         changeText(plan.driverFrom, plan.driverTo, plan.driverChange);
    std::string firmware = changeText(plan.fwFrom, plan.fwTo, plan.fwChange);
    if (!plan.poolKinds.empty()) {
      std::vector<std::string> kinds;
      for (const auto& kind : plan.poolKinds) kinds.push_back(escapeHtml(kind));
      firmware += fmt::format("<div class=\"plan-pools\">drives: {}</div>", fmt::join(kinds, ", "));
    }
    // Of the values inserted here only the display name still needs escaping; the other cells come
    // from helpers that have done it. The number is raised before use, so rows start at 1.
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"plan-{}\"><th scope=\"row\">{}</th><td>{}</td><td>{}</td>"
                   "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
                   stepKey(plan.step), ++n, escapeHtml(plan.displayName), driver, firmware,
                   planText(plan), downloadsCell(plan));
  }
  out += "</tbody></table>\n</section>";
  return out;
}

// For hosts a, b, a with a ready and b not certified, the text is the release followed by "1
// ready, 0 changes needed, 1 not certified".
std::string TargetCountsText(const std::vector<std::string>& hostnames,
                             const std::map<std::string, HostSummary>& summaries) {
  std::map<TargetVerdict, int> counts;
  std::set<std::string> seen;
  std::string release;
  for (const auto& name : hostnames) {
    auto found = summaries.find(name);
    // The name is put into the set first, so a repeated host is skipped whatever its summary
    // holds. Hosts without a summary or a target check are not counted.
    if (!seen.insert(name).second || found == summaries.end() || !found->second.target) continue;
    // The text has room for one release, so the hosts of a run are taken to share their target.
    release = found->second.target->release;
    ++counts[found->second.target->verdict];
  }
  if (release.empty()) return {};
  // Indexing the map creates missing verdicts with a count of 0, so all three numbers are always
  // printed.
  return fmt::format("{}: {} ready, {} changes needed, {} not certified", release,
                     counts[TargetVerdict::ready], counts[TargetVerdict::changesNeeded],
                     counts[TargetVerdict::notCertified]);
}

std::string RenderTargetHeading(const std::vector<std::string>& hostnames,
                                const std::map<std::string, HostSummary>& summaries) {
  const std::string counts = TargetCountsText(hostnames, summaries);
  // Without a heading there is no target column, and a caller must then leave out the cells of
  // RenderTargetCell too, because that gives a cell even for a host without a target.
  if (counts.empty()) return {};
  return fmt::format("<th scope=\"col\" data-sort=\"text\">{}</th>", escapeHtml(counts));
}

std::string RenderTargetCell(const HostSummary* summary) {
  // An empty cell rather than no text keeps the row's later cells under their own headings.
  if (!summary || !summary->target) return "<td></td>";
  return fmt::format("<td><span class=\"label {}\">{}</span></td>",
                     verdictLabel(summary->target->verdict),
                     TargetVerdictText(summary->target->verdict));
}

// Members without a value are left out only where the reader accepts that: driverName, reason,
// poolKinds and pexQualified. The others are written even when empty.
boost::json::object TargetToJson(const TargetSummary& target) {
  boost::json::array controllers;
  for (const ControllerPlan& plan : target.controllers) {
    boost::json::object entry{
        {"deviceName", plan.deviceName},
        {"displayName", plan.displayName},
        {"plan", stepKey(plan.step)},
        {"driver", changeJson(plan.driverFrom, plan.driverTo, plan.driverChange)},
        {"firmware", changeJson(plan.fwFrom, plan.fwTo, plan.fwChange)}};
    if (plan.driverName) entry["driverName"] = *plan.driverName;
    if (!plan.reason.empty()) entry["reason"] = plan.reason;
    if (!plan.poolKinds.empty())
      entry["poolKinds"] = boost::json::array(plan.poolKinds.begin(), plan.poolKinds.end());
    boost::json::array downloads;
    for (const PlanDownload& download : plan.downloads)
      downloads.push_back({{"kind", download.kind},
                           {"url", download.url},
                           {"sha1sum", download.sha1sum},
                           {"formatType", download.formatType}});
    // Written even when there are no downloads, since planFromJson requires the array.
    entry["downloads"] = std::move(downloads);
    controllers.push_back(std::move(entry));
  }
  boost::json::object out{
      {"release", target.release},
      {"downgrade", target.downgrade},
      {"verdict", verdictKey(target.verdict)},
      {"lorQualified", target.lorQualified},
      {"pexCapable", target.pexCapable},
      {"whyNot", boost::json::array(target.whyNot.begin(), target.whyNot.end())},
      {"controllers", std::move(controllers)}};
  if (target.pexQualified) out["pexQualified"] = *target.pexQualified;
  return out;
}

// Restores the stored verdicts without judging the host again, so the result shows what was found
// when the JSON was written. Objects, words and links are validated on the way, and the first
// fault throws.
TargetSummary TargetFromJson(const boost::json::value& json, const std::string& where) {
  using namespace resultsjson;
  const boost::json::object& object = objectAt(json, where);
  TargetSummary target;
  target.release = textAt(object, "release", where);
  target.downgrade = boolAt(object, "downgrade", where);
  const auto verdict =
      fromKey(textAt(object, "verdict", where), TargetVerdict::notCertified, verdictKey);
  if (!verdict) notResults(where + ".verdict", "is not a verdict");
  target.verdict = *verdict;
  target.lorQualified = boolAt(object, "lorQualified", where);
  target.pexCapable = boolAt(object, "pexCapable", where);
  // An absent member stays without a value and is not read as false, which preserves the
  // difference made in CheckTargetRelease.
  target.pexQualified = optionalBool(object, "pexQualified", where);
  for (const auto& reason : arrayAt(object, "whyNot", where)) {
    if (!reason.is_string()) notResults(where + ".whyNot", "holds other than text");
    target.whyNot.emplace_back(reason.get_string());
  }
  std::size_t i = 0;
  for (const auto& plan : arrayAt(object, "controllers", where))
    target.controllers.push_back(planFromJson(plan, fmt::format("{}.controllers[{}]", where, i++)));
  return target;
}

}  // namespace kora
