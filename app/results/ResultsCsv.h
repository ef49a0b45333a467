#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/HostResult.h"

namespace kora {

/// One CSV field as RFC 4180 has it: quoted when it holds a comma, a quote, CR or LF, quotes
/// doubled. A field starting with "=", "+", "-", "@", a tab or CR first gets a single quote, so
/// that no spreadsheet takes it for a formula.
std::string CsvField(std::string_view text);

/// The run's results as CSV (UTF-8, CRLF line ends, a header row): for every host name in
/// `hostnames` (duplicates kept) one row per storage controller the page shows, in its order, with
/// the overview's columns (and whether the host is qualified as the run counts it), the
/// controller's verdicts and its current and recommended driver and firmware; a host that was
/// not checked, or has no controller, gets one row with the controller's columns empty. When
/// some host is placed in a cluster, every row ends with "Datacenter" and "Cluster" (and, when
/// some host came through a central server, "Central server" and "Maintenance mode").
std::string ResultsToCsv(const std::vector<std::string>& hostnames, const HostResults& results);

/// Writes the CSV as WriteResultsFile does. Throws KoraError "Cannot write CSV results to
/// <path>: <reason>".
void WriteResultsCsv(const std::string& path, const std::string& csv);

}  // namespace kora
