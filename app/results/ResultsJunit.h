#pragma once

#include <string>
#include <vector>

#include "app/results/ResultsCodec.h"
#include "app/verdicts/HostResult.h"

namespace kora {

/// The run's results as JUnit XML, as CI servers read it: one test suite for the run and one test
/// case per host name of `hostnames`, each once (class name "hosts", name the host). A host not
/// qualified has a failure whose message gives its reasons and whose text its storage
/// controllers; a failed host an error with its failure's text; a host not checked (the run was
/// interrupted first) is skipped. A host checked at a target release passes only when it is ready
/// for it as it is; otherwise its failure tells the verdict and the plan. Every text is escaped
/// (escapeXml), so the file is well formed whatever the names and reasons hold.
std::string ResultsToJunit(const std::vector<std::string>& hostnames, const HostResults& results,
                           const RunSummary& run);

/// Writes the XML as WriteResultsFileNoLink does. Throws KoraError "Cannot write JUnit results to
/// <path>: <reason>".
void WriteResultsJunit(const std::string& path, const std::string& xml);

}  // namespace kora
