#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/verdicts/HostResult.h"
#include "hcl/HclDocument.h"

namespace kora {

/// How a host came out: qualified for at least one Kora cluster, for none, failed, or never
/// visited (no summary, or the run was interrupted before it).
enum class HostOutcome { qualified, notQualified, failed, notChecked };

/// The outcome of a host's result (qualified as the run's --qualify-for counts it); nullptr when
/// the host has none.
HostOutcome OutcomeOf(const HostResult* result);

/// The hosts of a run, each name counted once however often it was given.
struct HostCounts {
  int given = 0;
  /// Visited without failure.
  int checked = 0;
  int lor = 0;
  int pex = 0;
  /// Checked and qualified for no Kora cluster.
  int notQualified = 0;
  int failed = 0;
  /// Given but never checked: the run was interrupted first.
  int notChecked = 0;
  /// Checked with some controller that counts as qualified by a waiver.
  int waived = 0;
  /// Some checked host is of a release with PEX.
  bool anyPexCapable = false;
  /// Some checked host was also checked at a target release.
  bool anyTarget = false;
};

HostCounts CountHosts(const std::vector<std::string>& hostnames, const HostResults& results);

/// The verdict in words ("qualified for Kora LOR, not for Kora PEX", "not qualified", "failed").
std::string VerdictText(const HostResult* result);

/// Why the host is not qualified, as plain text on one line: its first reasons joined by "; ",
/// or the first line of a failed host's error; empty when there is nothing to tell.
std::string WhyNotText(const HostResult* result);

/// The heading each panel starts with: the host's name and its verdict, escaped.
std::string RenderPanelHeading(const std::string& hostname, const HostResult* result);

/// A warning band with the list's age when it is older than kHclStaleDays, else nothing.
std::string RenderHclAgeBand(HclTime updated, HclTime now);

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
/// escaped.
std::string RenderReportOverview(const std::vector<std::string>& hostnames,
                                 const HostResults& results,
                                 QualifyFor qualifyFor = QualifyFor::any);

}  // namespace kora
