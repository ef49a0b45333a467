#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/ClusterResult.h"
#include "app/verdicts/HostResult.h"

namespace kora {

/// Text as one console line: line ends, tabs and other control bytes are shown as escapes
/// ("\n", "\t", "\x1b") and a backslash as "\\", so that no value can break or colour the line.
std::string OneLine(std::string_view text);

/// The run's closing word, one log line each through progressLogger(): a heading, one line per
/// host in the order given (each name once) with its release, LOR and PEX verdicts and why it is
/// not qualified or the error it failed with, the totals, one line per cluster (its verdict, its
/// verdict at the target and what drifts between its hosts), and the list the verdicts rest on
/// (its publication time and, when known, its SHA-256).
void LogClosingSummary(const std::vector<std::string>& hostnames, const HostResults& results,
                       const std::string& hclPublished = {},
                       const std::optional<std::string>& hclSha256 = std::nullopt,
                       const std::vector<ClusterResult>& clusters = {});

}  // namespace kora
