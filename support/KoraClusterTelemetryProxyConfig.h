#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kora {

/// The service's proxy settings ("tal.cluster.KoraClusterTelemetryProxyConfig"). The password is
/// a secret: it is never logged.
struct KoraClusterTelemetryProxyConfig {
  std::optional<std::string> host{};
  std::optional<std::int64_t> port{};
  std::optional<std::string> user{};
  std::optional<std::string> password{};
  std::optional<bool> autoDiscovered{};
};

}  // namespace kora
