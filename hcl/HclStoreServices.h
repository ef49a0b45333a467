#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hcl/KoraHttpProxyUtil.h"

namespace kora {

/// The pieces of the health service that the list store reaches. The console program reaches
/// none of them and runs with the defaults.
class HclStoreServices {
 public:
  virtual ~HclStoreServices() = default;
  /// The proxy record configured for the service's telemetry (used when a download detects
  /// proxies), or nullopt.
  virtual std::optional<KoraClusterTelemetryProxyConfig> telemetryProxy() = 0;
  /// Tells the update-manager integration that a list with a new publication time is installed.
  virtual void notifyHclChanged() = 0;
  /// Raises the global health generation number, which marks all health results as stale.
  virtual void raiseHealthGeneration() = 0;
  /// Sends a request to the vendor's bundle service with the service's identity and returns
  /// the reply body. Throws KoraError on any failure.
  virtual std::string requestQuos(const std::string& apiPath,
                                  const std::optional<std::string>& data,
                                  const std::string& method) = 0;
};

/// Outside the health service: no proxy record, nobody to notify, no bundle service.
class StandaloneHclStoreServices : public HclStoreServices {
 public:
  std::optional<KoraClusterTelemetryProxyConfig> telemetryProxy() override;
  void notifyHclChanged() override;
  void raiseHealthGeneration() override;
  std::string requestQuos(const std::string& apiPath, const std::optional<std::string>& data,
                          const std::string& method) override;
};

}  // namespace kora
