#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/HostResult.h"
#include "app/verdicts/Waivers.h"
#include "hcl/HclDocument.h"
#include "support/Errors.h"

namespace kora {

/// The version of the results' layout (docs/results.md); raised when a field changes meaning or
/// goes away.
inline constexpr int kResultsSchemaVersion = 4;

/// The most host entries one results file holds: a merge's, of the most hosts merged.
inline constexpr std::size_t kMaxResultsFileHosts = 20000;
/// The largest results file read: 64 MiB and 16 KiB for each host it may hold, so that a merged
/// file (about 5 KiB a host) can be compared with and merged again.
inline constexpr std::size_t kMaxPreviousResultsBytes =
    64 * 1024 * 1024 + 16 * 1024 * kMaxResultsFileHosts;

/// A results file that cannot be read: "not a results file: <where> <what>", or the problem
/// alone; the callers put "Cannot compare with <file>: " or "Cannot merge <file>: " before it.
class PreviousResultsError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// What a comparison with an earlier run adds to the results besides each host's changes.
struct ComparedRun {
  /// When the run compared with ended; absent in files of older versions.
  std::optional<std::string> previousRunTime;
  /// The previous list's publication time, when the list has changed since.
  std::optional<std::string> previousHclPublished;
  /// The hosts of the previous run that this run did not check, as that run named them.
  std::vector<std::string> previousHostsNotChecked;
};

/// A fact about the whole run that the console told and the page and the results keep: `kind`
/// says which ("waiverExpired", "waiverUnmatched", "interrupted", "mergedFrom", "sameHost"),
/// `text` says it as the console did.
struct RunNote {
  std::string kind;
  std::string text;
  bool operator==(const RunNote&) const = default;
};

/// What the top level of a results file says about its run.
struct RunSummary {
  std::string programVersion;
  HclTime hclPublished;
  /// The list's SHA-256 as it arrived (lower-case hexadecimal), when known.
  std::optional<std::string> hclSha256;
  /// When the run ended (the newest of the runs merged).
  std::optional<HclTime> runTime;
  /// When the run began checking hosts; absent for a merge. Not in the results file: the
  /// Prometheus metrics tell the run's duration from it.
  std::optional<HclTime> runStart;
  QualifyFor qualifyFor = QualifyFor::any;
  /// The test overrides in effect, each once.
  std::vector<std::string> testOverrides;
  /// With --waivers: every waiver in force; the controllers each made count as qualified are
  /// read off the host results.
  std::optional<std::vector<Waiver>> waivers;
  /// The results files a merge was made from.
  std::vector<std::string> mergedFrom;
  std::optional<ComparedRun> compared;
  /// The clusters of the placed hosts (ClusterJudge); none when no host has a cluster. Read back
  /// from a file: what it says of each (its key, hosts, verdict, drift and list coverage).
  std::vector<ClusterResult> clusters;
  /// The run's notes, in the order told.
  std::vector<RunNote> notes;
};

/// A results file as read: its run and one host result per entry, in the file's order (a name
/// given twice has an entry each).
struct StoredResults {
  int schemaVersion = kResultsSchemaVersion;
  RunSummary run;
  std::vector<HostResult> hosts;
};

/// The run's results: the top level of `run`, and one entry per host name in `hostnames`
/// (duplicates kept) from its result in `results`: the verdicts, the controllers (those the page
/// leaves out marked so), the record and make and model, the target check and the changes; or
/// the error. A result read back from a file keeps its own run's times.
boost::json::object ResultsToJson(const std::vector<std::string>& hostnames,
                                  const HostResults& results, const RunSummary& run);

/// Reads the text of a results file of this schema version or an older one. A checked host's
/// record is judged again, with the waivers the file recorded for its controllers, and must give
/// the verdicts the file states (a file of an older version is judged by this version's rules,
/// with a warning where they differ). With `requireRecords`, every checked host must carry its
/// record and make and model (files written before they were kept cannot be merged); without it
/// such a host is read from its stated verdicts and controllers. Needs the host record types
/// registered (RegisterKoraHclHostTypes). With `qualifyFor`, hosts count as qualified for that
/// cluster kind instead of the file's. Throws PreviousResultsError naming the member for text
/// that is not JSON, not results, of a newer schema version, or garbled.
StoredResults ReadResults(std::string_view text, bool requireRecords,
                          std::optional<QualifyFor> qualifyFor = std::nullopt);

/// The text of the results file at `path` (at most kMaxPreviousResultsBytes; a pipe too). Throws
/// PreviousResultsError with the problem alone ("larger than ... bytes", "No such file or
/// directory").
std::string ReadResultsFile(const std::string& path);

/// A time as the results give it, ISO 8601 in UTC: "2024-01-31T18:30:05Z".
std::string IsoUtc(HclTime time);

/// The time IsoUtc wrote ("2024-01-31T18:30:05Z", "2024-01-31T18:30:05.123456Z"); nullopt for
/// any other text.
std::optional<HclTime> ParseIsoUtc(std::string_view text);

/// Writes the results to a file beside `path` and renames it into place, so that `path` is
/// either whole or untouched; first removes the temporary files a killed run left beside it. Throws
/// KoraError "Cannot write JSON results to <path>: <reason>".
void WriteResultsJson(const std::string& path, const boost::json::object& results);

}  // namespace kora
