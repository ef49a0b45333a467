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
/// (escapeXml), so the file is well formed whatever the names and reasons hold. Each cluster of
/// `run.clusters` gets a suite of its own ("cluster DC1 / Prod-A", its central server,
/// datacenter and cluster as properties) holding the cluster's case (class name "clusters",
/// passing when it is qualified and, with a target, ready there) and its hosts' cases; the run's
/// suite keeps the hosts placed nowhere.
std::string ResultsToJunit(const std::vector<std::string>& hostnames, const HostResults& results,
                           const RunSummary& run);

/// Writes the XML as WriteResultsFileNoLink does. Throws KoraError "Cannot write JUnit results to
/// <path>: <reason>".
void WriteResultsJunit(const std::string& path, const std::string& xml);

}  // namespace kora
