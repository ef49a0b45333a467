#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/results/ResultsCodec.h"
#include "app/verdicts/HostResult.h"

namespace kora {

/// Every metric's name starts with it.
inline constexpr std::string_view kMetricPrefix = "kora_hcl_check_";

/// A label value as the Prometheus text format quotes it: backslash, double quote and line feed
/// escaped, bytes that are not UTF-8 replaced by U+FFFD.
std::string PrometheusLabelValue(std::string_view text);

/// The run's results in the Prometheus text exposition format, for the node exporter's textfile
/// collector (docs/results.md lists the metrics): per host name of `hostnames`, each once, whether
/// it was checked, its verdicts and controllers not qualified and waived, with a target release
/// whether it is ready for it, labelled with the host (and its central server, datacenter and
/// cluster where known); its release and target release in
/// one info metric; per cluster whether it is qualified, its hosts by outcome and its drift; per
/// run the hosts by outcome, the list's publication time, the run's end and
/// its duration. No sample carries a timestamp (the collector rejects them).
std::string ResultsToPrometheus(const std::vector<std::string>& hostnames,
                                const HostResults& results, const RunSummary& run);

/// Writes the metrics as WriteResultsFileNoLink does: the collector never reads half a file. Throws
/// KoraError "Cannot write Prometheus metrics to <path>: <reason>".
void WriteResultsPrometheus(const std::string& path, const std::string& metrics);

}  // namespace kora
