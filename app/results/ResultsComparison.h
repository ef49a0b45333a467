#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/results/ResultsCodec.h"
#include "app/verdicts/HostResult.h"

namespace kora {

/// What changed between two runs.
struct ResultsComparison {
  /// The previous run's times and the hosts it checked that this run did not.
  ComparedRun previous;
  /// This run's list's publication time.
  std::string hclPublished;
  /// Per host name of this run: its changes, empty when none.
  std::map<std::string, std::vector<HostChange>> changes;
};

/// Reads the results file at `path` (at most kMaxPreviousResultsBytes) with ReadResults. Throws
/// PreviousResultsError "Cannot compare with <path>: <problem>".
StoredResults LoadPreviousResults(const std::string& path);

/// Compares this run's host results with the previous run's: hosts by name as a hosts file
/// compares them (any case, port 443 when none; a name's first entry stands for it), controllers
/// the page shows by device name and PCI ids. The previous run's hosts this run did not check are
/// named in `previous.previousHostsNotChecked`.
ResultsComparison CompareResults(const StoredResults& previous,
                                 const std::vector<std::string>& hostnames,
                                 const HostResults& current, HclTime hclPublished);

/// True when some host changed, the list did, or the previous run checked a host this one did
/// not.
bool AnyChange(const ResultsComparison& comparison);

}  // namespace kora
