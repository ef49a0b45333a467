/*
 * Stands in for the health service in a program that runs without it: the two notifications do
 * nothing, no proxy record is offered, and a bundle request throws KoraError with the API path.
 */
#include "hcl/HclStoreServices.h"

#include "support/Errors.h"

namespace kora {

std::optional<KoraClusterTelemetryProxyConfig> StandaloneHclStoreServices::telemetryProxy() {
  return std::nullopt;
}

void StandaloneHclStoreServices::notifyHclChanged() {}

void StandaloneHclStoreServices::raiseHealthGeneration() {}

std::string StandaloneHclStoreServices::requestQuos(const std::string& apiPath,
                                                    const std::optional<std::string>&,
                                                    const std::string&) {
  throw KoraError("The bundle service is not reachable from this program: " + apiPath);
}

}  // namespace kora
