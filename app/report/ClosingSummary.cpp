/*
 * Writes the end of a run to the progress log as a table of hosts followed by totals, target
 * counts, clusters and the list used. Each host's result is first reduced to a Line of ready text;
 * only when all lines exist are the column widths known and the table logged. OneLine turns
 * control bytes in values into visible escapes, so that a value cannot start a new log line.
 */
#include "app/report/ClosingSummary.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/TargetRelease.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

// Host names longer than this push their own line's columns out rather than everyone's.
constexpr std::size_t kHostColumnMax = 40;

// One row of the table, as text; the heading row is built from it too. The last member has a
// default, so a row can be made without a target.
struct Line {
  std::string host;
  std::string release;
  std::string lor;
  std::string pex;
  std::string why;
  /// "<release>: <verdict>" for a host checked at a target release.
  std::string target = {};
};

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Reduces a host's result to a row. The summary may be null for a host without a result, and
// fields that do not apply keep their "-".
Line lineOf(const std::string& hostname, const HostResult* summary) {
  Line line{OneLine(hostname), "-", "-", "-", {}};
  // The order of the cases carries the preconditions: the error is read only for a failed host,
  // and the verdicts only after the switch, for a qualified or not qualified one.
  switch (OutcomeOf(summary)) {
    case HostOutcome::notChecked:
      line.why = summary ? "not checked: " + WhyNotText(summary) : "not checked";
      return line;
    case HostOutcome::failed:
      line.why = "failed: " + OneLine(*summary->error);
      return line;
    case HostOutcome::qualified:
    case HostOutcome::notQualified:
      break;
  }
  const HostVerdicts& verdicts = *summary->verdicts;
  line.release = OneLine(verdicts.release);
  line.lor = yesNo(verdicts.lorQualified);
  // A host that is not capable of PEX keeps "-", which sets it apart from a capable host that did
  // not qualify.
  if (verdicts.pexCapable) line.pex = yesNo(verdicts.pexQualified);
  line.why = OneLine(WhyNotText(summary));
  if (summary->target)
    line.target = OneLine(fmt::format("{}: {}", summary->target->release,
                                      TargetVerdictText(summary->target->verdict)));
  return line;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char byte : text) {
    // Without the cast, bytes from 0x80 up could be negative and would pass the test for control
    // bytes; as it is, UTF-8 text goes through unchanged.
    const auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Doubling the backslash keeps the output unambiguous: a real line end becomes \n, while a
      // backslash followed by the letter n becomes \\n.
      case '\\':
        out += "\\\\";
        break;
      default:
        // Any other control byte is written as two hex digits, so the escape byte 27 becomes \x1b.
        if (c < 0x20 || c == 0x7f)
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
        else
          out += byte;
    }
  }
  return out;
}

void LogClosingSummary(const std::vector<std::string>& hostnames, const HostResults& results,
                       const std::string& hclPublished, const std::optional<std::string>& hclSha256,
                       const std::vector<ClusterResult>& clusters) {
  std::vector<Line> lines;
  std::set<std::string> seen;
  for (const auto& name : hostnames) {
    // A repeated name gets one row, at its first position.
    if (!seen.insert(name).second) continue;
    auto found = results.find(name);
    lines.push_back(lineOf(name, found == results.end() ? nullptr : &found->second));
  }
  // The starting widths are the lengths of the headings "Host" and "Release", so the headings fit
  // even over shorter values; the 9 used below is the length of "At target".
  std::size_t hostWidth = 4;
  std::size_t releaseWidth = 7;
  // The target column is there only when some host was checked at a target release.
  std::size_t targetWidth = 0;
  for (const auto& line : lines) {
    // The cap applies to the width, not the name: a name of 45 characters is printed whole and
    // shifts only its own row by 5.
    hostWidth = std::max(hostWidth, std::min(line.host.size(), kHostColumnMax));
    releaseWidth = std::max(releaseWidth, line.release.size());
    if (!line.target.empty())
      targetWidth = std::max<std::size_t>({targetWidth, line.target.size(), 9});
  }
  // Uses the widths by reference, so it may be called only after the loop above has settled them.
  auto log = [&](const Line& line) {
    const std::string target =
        targetWidth ? fmt::format("{:<{}}  ", line.target.empty() ? "-" : line.target, targetWidth)
                    : std::string();
    const std::string text =
        fmt::format("{:<{}}  {:<{}}  {:<3}  {:<3}  {}{}", line.host, hostWidth, line.release,
                    releaseWidth, line.lor, line.pex, target, line.why);
    // Padding leaves blanks at the end when there is no reason to show, and they are cut off here.
    progressLogger().info("{}", text.substr(0, text.find_last_not_of(' ') + 1));
  };
  progressLogger().info("Summary of the hosts checked:");
  // The values follow the order of Line's members, not of the printed columns: the target comes
  // last here but is printed before the reason.
  log({"Host", "Release", "LOR", "PEX", "Why not", "At target"});
  for (const auto& line : lines) log(line);
  const HostCounts counts = CountHosts(hostnames, results);
  std::string totals = fmt::format("Totals: {} given, {} checked, {} qualified for Kora LOR",
                                   counts.given, counts.checked, counts.lor);
  if (counts.anyPexCapable) totals += fmt::format(", {} qualified for Kora PEX", counts.pex);
  totals += fmt::format(", {} not qualified, {} failed", counts.notQualified, counts.failed);
  if (counts.notChecked) totals += fmt::format(", {} not checked", counts.notChecked);
  progressLogger().info("{}", totals);
  // An empty text means there is nothing to say about a target, and the line is left out.
  if (std::string target = TargetCountsText(hostnames, results); !target.empty())
    progressLogger().info("Upgrade to {}", OneLine(target));
  for (const ClusterResult& cluster : clusters) {
    std::string line = cluster.verdictText;
    if (cluster.outcome == HostOutcome::notQualified && !cluster.whyNot.empty())
      line += fmt::format(" ({})", fmt::join(cluster.whyNot, ", "));
    // A cluster without a verdict at the target is shown as open, with the number of its hosts
    // that were not checked there.
    if (!cluster.targetRelease.empty())
      line += fmt::format(
          "; at {}: {}", cluster.targetRelease,
          cluster.target ? TargetVerdictText(*cluster.target)
                         : fmt::format("open, {} not checked there", cluster.targetNotChecked));
    std::vector<std::string> drift;
    // Drift means differences between the hosts of a cluster: 2 releases and 1 controller give
    // "drift: hosts on 2 releases, 1 controller on different drivers or firmware".
    if (cluster.releases.size() > 1)
      drift.push_back(fmt::format("hosts on {} releases", cluster.releases.size()));
    if (!cluster.controllers.empty())
      drift.push_back(fmt::format("{} controller{} on different drivers or firmware",
                                  cluster.controllers.size(),
                                  cluster.controllers.size() == 1 ? "" : "s"));
    if (!drift.empty()) line += fmt::format("; drift: {}", fmt::join(drift, ", "));
    // The line is escaped after it has been put together, so the release names and reasons joined
    // into it are covered as well.
    progressLogger().info("Cluster {}: {}", OneLine(ClusterTitle(cluster.key)), OneLine(line));
  }
  // The checksum is told only along with the publication time; without that time neither is
  // logged.
  if (!hclPublished.empty())
    progressLogger().info("HCL published {} UTC{}", OneLine(hclPublished),
                          hclSha256 ? ", SHA-256 " + OneLine(*hclSha256) : std::string());
}

}  // namespace kora
