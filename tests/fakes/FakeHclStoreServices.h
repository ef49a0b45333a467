#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hcl/HclStoreServices.h"
#include "support/Errors.h"

namespace kora::test {

/// Health-service pieces that record what the store asked of them.
class FakeHclStoreServices : public HclStoreServices {
 public:
  std::optional<KoraClusterTelemetryProxyConfig> proxy;
  /// The bundle service's reply body; nullopt makes every request fail.
  std::optional<std::string> quosReply;
  int notifications = 0;
  int generationRaises = 0;
  std::vector<std::string> quosPaths;

  std::optional<KoraClusterTelemetryProxyConfig> telemetryProxy() override { return proxy; }
  void notifyHclChanged() override { ++notifications; }
  void raiseHealthGeneration() override { ++generationRaises; }
  std::string requestQuos(const std::string& apiPath, const std::optional<std::string>&,
                          const std::string&) override {
    quosPaths.push_back(apiPath);
    if (!quosReply) throw KoraError("bundle service unreachable");
    return *quosReply;
  }
};

}  // namespace kora::test
