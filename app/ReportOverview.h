#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/HostSummary.h"

namespace kora {

/// The markup of the report's overview placeholder. For two or more hosts: the element with id
/// "overview", holding the counts (each host name once), a bar of them drawn in CSS, a filter box
/// and one table row per tab in the order of `hostnames` (duplicates kept) that links to its tab.
/// For one host or more: the printed headings of the panels. Every host value is escaped.
std::string RenderReportOverview(const std::vector<std::string>& hostnames,
                                 const std::map<std::string, HostSummary>& summaries);

}  // namespace kora
