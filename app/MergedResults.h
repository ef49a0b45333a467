#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/HostReport.h"
#include "app/HostSummary.h"
#include "app/Waivers.h"
#include "hcl/HclDocument.h"
#include "support/Errors.h"

namespace kora {

/// The most results files one merged report is made from.
inline constexpr std::size_t kMaxMergedFiles = 1000;
/// The most host entries the merged files may hold together.
inline constexpr std::size_t kMaxMergedHosts = 20000;
/// How many entries naming a host another file named too are told one by one; the rest are
/// counted.
inline constexpr std::size_t kSameHostWarnings = 10;

/// Results files that cannot be merged: "Cannot merge <file>: <why>".
class MergeError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// One host entry of a results file, as the run that wrote it left it.
struct MergedHost {
  /// The host name as that run was given it.
  std::string hostname;
  /// The checked record with the host's make and model and its target check; or the error, or
  /// the interruption, that kept the run from checking it. The verdicts are left to rendering.
  HostSummary summary;
  /// The waivers that made its controllers count as qualified in that run, each held to its
  /// controller.
  std::vector<RecordedWaiver> waivers;
  /// When that run ended and when its list was published.
  HclTime runTime;
  HclTime hclPublished;
  /// The results file it came from, as named on the command line.
  std::string file;
};

/// What results files hold together.
struct MergedResults {
  /// One entry per host; once merged, in the order the files first name the hosts.
  std::vector<MergedHost> hosts;
  /// The test overrides any of the runs applied, each once.
  std::vector<std::string> testOverrides;
  /// The files, in the order given.
  std::vector<std::string> files;
};

/// Reads the text of one results file, named `file` in messages and in each host. Every checked
/// host must carry its record and make and model, and its record must give the verdicts the file
/// states (with the file's waivers). Throws MergeError "Cannot merge <file>: <why>" for text that
/// is not results, of a newer schema, written before the records were kept (run the check again
/// with this version), or a host entry that lacks or garbles them. Needs the host record types
/// registered (RegisterKoraHclHostTypes); the waivers in force are replaced while it judges, so
/// it is called before any are put in force.
MergedResults ReadResultsToMerge(std::string_view text, const std::string& file);

/// Merges the hosts of several files, given in order: a host (names compared as HostKey compares
/// them) named in several files comes from the newest run, a tie from the file named later, with
/// a warning naming the files (the first kSameHostWarnings, then one counting the rest). Throws
/// MergeError when the files name more than kMaxMergedHosts hosts together, or none.
MergedResults MergeResults(std::vector<MergedResults> files);

/// Reads (each at most kMaxPreviousResultsBytes) and merges the results files at `paths`. Throws
/// MergeError naming the file for anything ReadResultsToMerge refuses, and for a file that cannot
/// be read or is too large.
MergedResults LoadResultsToMerge(const std::vector<std::string>& paths);

/// A merged host's tab and summary, rendered from its record alone as its own run rendered it,
/// with the times of that run and the file at the top. The waivers of the host must be in force.
RenderedHost RenderMergedHost(MergedHost host);

/// The note above the overview of a merged report whose hosts were checked against lists of
/// different publication times: how many, the oldest and the newest; empty when they share one.
std::string RenderMergedListsNote(const MergedResults& merged);

}  // namespace kora
