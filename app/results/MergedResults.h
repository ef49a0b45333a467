#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/results/ResultsCodec.h"
#include "app/verdicts/HostResult.h"
#include "app/verdicts/Waivers.h"
#include "hcl/HclDocument.h"
#include "support/Errors.h"

namespace kora {

/// The most results files one merged report is made from.
inline constexpr std::size_t kMaxMergedFiles = 1000;
/// The most host entries the merged files may hold together.
inline constexpr std::size_t kMaxMergedHosts = kMaxResultsFileHosts;
/// How many entries naming a host another file named too are told one by one; the rest are
/// counted.
inline constexpr std::size_t kSameHostWarnings = 10;

/// Results files that cannot be merged: "Cannot merge <file>: <why>".
class MergeError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// What results files hold together.
struct MergedResults {
  /// One result per host entry, each with its origin (its run's times and its file); once
  /// merged, one per host, in the order the files first name the hosts.
  std::vector<HostResult> hosts;
  /// The test overrides any of the runs applied, each once.
  std::vector<std::string> testOverrides;
  /// The files, in the order given.
  std::vector<std::string> files;
  /// The waivers in force in the runs that had some, each once; absent when none had.
  std::optional<std::vector<Waiver>> waivers;
  /// The notes of the files' runs, each with its file named, then the merge's own: the files
  /// merged, and the hosts several of them name (as the warnings tell them).
  std::vector<RunNote> notes;
};

/// Reads the text of one results file with ReadResults, every checked host with its record,
/// named `file` in messages and in each host's origin. Throws MergeError "Cannot merge <file>:
/// <why>" for anything ReadResults refuses, and for a file written before the records were kept
/// (run the check again with this version). Needs the host record types registered
/// (RegisterKoraHclHostTypes). Hosts count as qualified for `qualifyFor`.
MergedResults ReadResultsToMerge(std::string_view text, const std::string& file,
                                 QualifyFor qualifyFor = QualifyFor::any);

/// Merges the hosts of several files, given in order: a host (names compared as HostKey compares
/// them) named in several files comes from the newest run, a tie from the file named later, with
/// a warning naming the files (the first kSameHostWarnings, then one counting the rest). Throws
/// MergeError when the files name more than kMaxMergedHosts hosts together, or none.
MergedResults MergeResults(std::vector<MergedResults> files);

/// Reads (each at most kMaxPreviousResultsBytes) and merges the results files at `paths`. Throws
/// MergeError naming the file for anything ReadResultsToMerge refuses, and for a file that cannot
/// be read or is too large.
MergedResults LoadResultsToMerge(const std::vector<std::string>& paths,
                                 QualifyFor qualifyFor = QualifyFor::any);

}  // namespace kora
