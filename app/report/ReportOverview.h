#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/HostOutcome.h"
#include "app/verdicts/HostResult.h"
#include "hcl/HclDocument.h"

namespace kora {

/// The heading each panel starts with: the host's name and its verdict, escaped.
std::string RenderPanelHeading(const std::string& hostname, const HostResult* result);

/// Past this many tabs the overview's table shows its rows a page of this many at a time (the
/// template's script pages it; every row stays in the markup, for print, search and readers
/// without scripts).
constexpr std::size_t kOverviewPageRows = 50;

/// The markup of the report's overview placeholder. For one host or more: a style sheet that
/// marks each tab with its host's outcome by colour and sign. For two or more hosts: the
/// element with id "overview", holding the counts (each host name once) as filter chips, a bar
/// of them drawn in CSS, a filter box and one table row per tab in the order of `hostnames`
/// (duplicates kept) that links to its tab and says why the host is not qualified; past
/// kOverviewPageRows tabs the element carries that size as "data-page-size". Every host value is
/// escaped. With `clusters`, the cluster section (RenderClusterSection) comes first.
std::string RenderReportOverview(const std::vector<std::string>& hostnames,
                                 const HostResults& results,
                                 QualifyFor qualifyFor = QualifyFor::any,
                                 const std::vector<ClusterResult>& clusters = {});

}  // namespace kora
