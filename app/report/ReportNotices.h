#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/results/MergedResults.h"
#include "app/results/ResultsCodec.h"
#include "hcl/HclDocument.h"

namespace kora {

/// A warning band with the list's age when it is older than kHclStaleDays, else nothing.
std::string RenderHclAgeBand(HclTime updated, HclTime now);

/// The note above the overview of a merged report whose hosts were checked against lists of
/// different publication times: how many, the oldest and the newest; empty when they share one.
std::string RenderMergedListsNote(const MergedResults& merged);

/// The banner of a run that an interrupt cut short: how many of the hosts given were not checked;
/// empty when every host was.
std::string RenderInterruptedBanner(const std::vector<std::string>& hostnames,
                                    const HostResults& results);

/// The same as a note of the run ("interrupted"); nullopt when every host was checked.
std::optional<RunNote> InterruptedNote(const std::vector<std::string>& hostnames,
                                       const HostResults& results);

}  // namespace kora
