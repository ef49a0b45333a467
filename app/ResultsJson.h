#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/HostSummary.h"
#include "hcl/HclDocument.h"

namespace kora {

/// The version of the results' layout (docs/results.md); raised when a field changes meaning or
/// goes away.
inline constexpr int kResultsSchemaVersion = 2;

/// The run's results: the program version, the list's publication time and one entry per host
/// name in `hostnames` (duplicates kept), with the verdicts and controllers of its summary's
/// record or its error; with test overrides in effect, their keys as `testOverrides`.
boost::json::object ResultsToJson(const std::vector<std::string>& hostnames,
                                  const std::map<std::string, HostSummary>& summaries,
                                  HclTime hclUpdated,
                                  const std::vector<std::string>& testOverrides = {});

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
