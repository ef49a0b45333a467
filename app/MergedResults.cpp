#include "app/MergedResults.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "app/HostsFile.h"
#include "app/ResultsComparison.h"
#include "app/ResultsJson.h"
#include "app/ResultsMembers.h"
#include "app/TargetRelease.h"
#include "binding/RecordJson.h"
#include "model/HostMeasures.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

using namespace resultsjson;

namespace {

constexpr const char* kRunAgain =
    "the file was written by an earlier version of kora-hcl-check; run the check again with "
    "this version";

// The members the results add to each controller's record; they are made again from it.
constexpr std::string_view kControllerVerdicts[] = {"lorCompatible", "pexCompatible", "waived"};

HclTime timeAt(const boost::json::object& object, const boost::json::object& top,
               std::string_view key, const std::string& where) {
  // A merged file gives each host the times of its own run; any other, the run's at the top.
  const bool own = object.contains(key);
  // Names the object the value is taken from, so that messages point there; when neither object
  // has the key, they name the top level.
  const std::string at = own ? where : std::string("the top level");
  const auto text = optionalText(own ? object : top, key, at);
  if (!text) throw PreviousResultsError(fmt::format("{} lacks {}: {}", at, key, kRunAgain));
  const auto time = ParseIsoUtc(*text);
  if (!time) notResults(at + "." + std::string(key), "is not a time (YYYY-MM-DDTHH:MM:SSZ)");
  return *time;
}

// The record of a checked host: the entry's `record` with its controllers put back, less the
// members the results added to them; their waivers go to `waivers`.
KoraHostHclInfo recordOf(const boost::json::object& entry, const std::string& where,
                         const std::string& name, std::vector<RecordedWaiver>& waivers) {
  boost::json::object record = objectMember(entry, "record", where);
  boost::json::array controllers;
  std::size_t i = 0;
  for (const auto& value : arrayAt(entry, "controllers", where)) {
    const std::string at = fmt::format("{}.controllers[{}]", where, i++);
    boost::json::object controller = objectAt(value, at);
    if (const auto* waived = controller.if_contains("waived"))
      waivers.push_back(
          WaiverFromJson(*waived, at + ".waived", name, textAt(controller, "deviceName", at)));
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
    throw PreviousResultsError(
        fmt::format("{} ({}): its record cannot be read: {}", where, name, e.what()));
  }
}

// A record that gives other verdicts than its entry states was changed after the run, or
// damaged: rendering it would show verdicts the run never made.
void checkVerdicts(const boost::json::object& entry, const std::string& where,
                   const std::string& name, const MergedHost& host) {
  const std::string release = textAt(entry, "release", where);
  const bool lor = boolAt(entry, "lorQualified", where);
  const std::optional<bool> pex = optionalBool(entry, "pexQualified", where);
  HostVerdicts verdicts;
  try {
    // A waived controller counts as qualified, so judging without the file's waivers could give
    // other verdicts than the run stated. They are held for this block alone, which ends once the
    // verdicts are made.
    const WaiversInForce held({}, host.waivers);
    verdicts = JudgeCheckedHost(*host.summary.record, name);
  } catch (const KoraError& e) {
    throw PreviousResultsError(
        fmt::format("{} ({}): its record cannot be judged: {}", where, name, e.what()));
  }
  // `!pex` asks whether the entry states no value, not whether it states false. A host that is not
  // capable must state none, so a stated false is refused; a capable host judged false must state
  // false, and an entry without the member is refused.
  const bool samePex = verdicts.pexCapable ? pex == verdicts.pexQualified : !pex;
  if (release != host.summary.record->releaseName || lor != verdicts.lorQualified || !samePex)
    throw PreviousResultsError(fmt::format(
        "{} ({}): its record gives other verdicts than the file states; the file was changed "
        "after the run or is damaged",
        where, name));
}

// Restores one entry in one of three forms: a record with system, target and waivers; an error; or
// the interrupted flag. Name and times are read first, as all three need them.
MergedHost hostOf(const boost::json::value& value, const boost::json::object& top,
                  const std::string& where, const std::string& file) {
  const boost::json::object& entry = objectAt(value, where);
  MergedHost host;
  host.file = file;
  host.hostname = textAt(entry, "name", where);
  try {
    // The key is not kept; the call proves that the name has one, because MergeResults asks for it
    // again where a failure would no longer be tied to this entry.
    HostKey(host.hostname);
  } catch (const KoraError& e) {
    notResults(where + ".name", fmt::format("is not a host name ({})", e.what()));
  }
  host.runTime = timeAt(entry, top, "runTime", where);
  host.hclPublished = timeAt(entry, top, "hclPublished", where);
  if (!boolAt(entry, "checked", where)) {
    // The text is required of an interrupted host too, though its summary then carries just the
    // flag.
    const std::string error = textAt(entry, "error", where);
    if (optionalBool(entry, "interrupted", where).value_or(false))
      host.summary.interrupted = true;
    else
      host.summary.error = error;
    return host;
  }
  // Tested ahead of the member readers so that a file without kept records gets the advice to run
  // the check again.
  if (!entry.contains("record") || !entry.contains("system"))
    throw PreviousResultsError(fmt::format("{} ({}) lacks the record its tab was made from: {}",
                                           where, host.hostname, kRunAgain));
  // Also fills host.waivers, which checkVerdicts relies on below.
  host.summary.record = recordOf(entry, where, host.hostname, host.waivers);
  const boost::json::object& system = objectMember(entry, "system", where);
  host.summary.systemInfo = {textAt(system, "vendor", where + ".system"),
                             textAt(system, "model", where + ".system")};
  if (const auto* target = entry.if_contains("target"))
    host.summary.target = TargetFromJson(*target, where + ".target");
  checkVerdicts(entry, where, host.hostname, host);
  return host;
}

// Adds to the caller's running total; exactly kMaxMergedHosts still passes. LoadResultsToMerge
// uses it to stop before reading further files, MergeResults to hold the limit for sets handed to
// it directly.
void countHosts(std::size_t& total, std::size_t more, const std::string& file) {
  total += more;
  if (total > kMaxMergedHosts)
    throw MergeError(fmt::format("Cannot merge {}: the files hold more than {} hosts together",
                                 file, kMaxMergedHosts));
}

// `later` means named later, not run later. Both hosts must still be whole, so the call has to
// come before the kept one is overwritten.
void warnSameHost(const MergedHost& kept, const MergedHost& later, bool laterWins) {
  const MergedHost& used = laterWins ? later : kept;
  const std::string why = kept.runTime == later.runTime
                              ? fmt::format(
                                    "both runs ended at the same time, so the one of {} "
                                    "(named later) is used",
                                    used.file)
                              : fmt::format("the newer run, of {}, is used", used.file);
  logger().warn("Host {} of {} (run {}) and host {} of {} (run {}) are one host; {}", kept.hostname,
                kept.file, IsoUtc(kept.runTime), later.hostname, later.file, IsoUtc(later.runTime),
                why);
}

// Needs hostname-independent parts of the host alone, times and file, which stay valid after its
// summary has been moved from. The file name is free text and is escaped for the page.
std::string runTimesLine(const MergedHost& host) {
  return fmt::format(
      "<div class=\"run-times\">Checked {} UTC against the HCL published {} UTC "
      "(from {})</div>",
      escapeHtml(formatHclTime(host.runTime)), escapeHtml(formatHclTime(host.hclPublished)),
      escapeHtml(host.file));
}

}  // namespace

MergedResults ReadResultsToMerge(std::string_view text, const std::string& file) {
  try {
    // Must outlive `top` and `hosts`, which are references into it.
    const boost::json::value results = ParseResults(text);
    const boost::json::object& top = results.get_object();
    MergedResults read;
    read.files.push_back(file);
    if (top.contains("testOverrides")) {
      for (const auto& key : arrayAt(top, "testOverrides", "the top level")) {
        if (!key.is_string()) notResults("testOverrides", "holds other than text");
        read.testOverrides.emplace_back(key.get_string());
      }
    }
    const boost::json::array& hosts = arrayAt(top, "hosts", "the top level");
    // Checked before the loop, so an oversized file is refused without rebuilding and judging its
    // records.
    if (hosts.size() > kMaxMergedHosts)
      throw PreviousResultsError(fmt::format("holds more than {} hosts", kMaxMergedHosts));
    for (std::size_t i = 0; i < hosts.size(); ++i)
      read.hosts.push_back(hostOf(hosts[i], top, fmt::format("hosts[{}]", i), file));
    return read;
  } catch (const PreviousResultsError& e) {
    throw MergeError(fmt::format("Cannot merge {}: {}", file, e.what()));
  }
}

MergedResults MergeResults(std::vector<MergedResults> files) {
  MergedResults merged;
  // Maps a host's key to its index in merged.hosts. An index stays right when push_back moves the
  // elements; a pointer would not.
  std::map<std::pair<std::string, int>, std::size_t> position;
  std::size_t total = 0;
  std::size_t named = 0;
  for (MergedResults& file : files) {
    countHosts(total, file.hosts.size(), fmt::format("{}", fmt::join(file.files, ", ")));
    merged.files.insert(merged.files.end(), file.files.begin(), file.files.end());
    for (std::string& key : file.testOverrides) {
      if (std::find(merged.testOverrides.begin(), merged.testOverrides.end(), key) ==
          merged.testOverrides.end())
        merged.testOverrides.push_back(std::move(key));
    }
    for (MergedHost& host : file.hosts) {
      // The size is the index a new host is about to get. For a known key emplace changes nothing,
      // and `found` leads to the entry kept so far.
      auto [found, added] = position.emplace(HostKey(host.hostname), merged.hosts.size());
      if (added) {
        merged.hosts.push_back(std::move(host));
        continue;
      }
      MergedHost& kept = merged.hosts[found->second];
      // With >= a tie goes to the file named later. Runs of 10:00, 12:00 and 11:00 in that order:
      // the second replaces the first, the third loses to the second.
      const bool laterWins = host.runTime >= kept.runTime;
      // A name given twice to one run was checked once; only different runs or spellings are
      // worth a word.
      if (kept.file != host.file || kept.hostname != host.hostname) {
        // Counts every such entry but tells the first kSameHostWarnings: with 13 of them, ten get
        // a warning and the line after the loop reports 3 more.
        if (++named <= kSameHostWarnings) warnSameHost(kept, host, laterWins);
      }
      // Replaces the entry in place, so the host keeps the position at which it was first named.
      if (laterWins) kept = std::move(host);
    }
  }
  if (named > kSameHostWarnings)
    logger().warn(
        "{} more entries name a host that another file names too; each host comes from its "
        "newest run",
        named - kSameHostWarnings);
  if (merged.hosts.empty())
    throw MergeError(
        fmt::format("Cannot merge {}: no host in them", fmt::join(merged.files, ", ")));
  return merged;
}

MergedResults LoadResultsToMerge(const std::vector<std::string>& paths) {
  // Refused before any file is opened.
  if (paths.size() > kMaxMergedFiles)
    throw MergeError(fmt::format("Cannot merge {} results files: at most {} at once", paths.size(),
                                 kMaxMergedFiles));
  std::vector<MergedResults> files;
  std::size_t total = 0;
  for (const std::string& path : paths) {
    // Declared inside the loop, so one file's text is released before the next is read.
    std::string text;
    try {
      text = ReadResultsFile(path);
    } catch (const PreviousResultsError& e) {
      throw MergeError(fmt::format("Cannot merge {}: {}", path, e.what()));
    }
    files.push_back(ReadResultsToMerge(text, path));
    countHosts(total, files.back().hosts.size(), path);
  }
  return MergeResults(std::move(files));
}

RenderedHost RenderMergedHost(MergedHost host) {
  RenderedHost rendered;
  HostSummary& summary = host.summary;
  // The parts are moved out of the summary, so from here on just the hostname, times and file of
  // `host` are used.
  if (summary.record) {
    rendered = RenderCheckedRecord(std::move(*summary.record), std::move(summary.systemInfo),
                                   host.hostname, std::move(summary.target));
  } else if (summary.interrupted) {
    rendered = RenderInterruptedHost();
  } else {
    const std::string error = summary.error.value_or("");
    // RenderHostError takes an exception, so the stored text is wrapped in one; the same text goes
    // into the summary, as after a failed visit.
    rendered.fragment = RenderHostError(host.hostname, std::runtime_error(error));
    rendered.summary.error = error;
  }
  rendered.fragment = runTimesLine(host) + "\n" + rendered.fragment;
  return rendered;
}

std::string RenderMergedListsNote(const MergedResults& merged) {
  std::vector<HclTime> lists;
  for (const MergedHost& host : merged.hosts) lists.push_back(host.hclPublished);
  // unique drops equal neighbours alone, so the times must be sorted first; that also puts the
  // oldest in front and the newest at the back. Lists of 3, 1 and 3 May become 1 and 3 May, and
  // the note speaks of 2 lists.
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  // Also covers a set without hosts, for which front and back below would be undefined.
  if (lists.size() < 2) return {};
  return fmt::format(
      "<div class=\"hcl-lists-note\" role=\"note\">The hosts were checked against {} lists, "
      "published from {} to {} UTC; each host's tab tells which.</div>\n",
      lists.size(), escapeHtml(formatHclTime(lists.front())),
      escapeHtml(formatHclTime(lists.back())));
}

}  // namespace kora
