#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/KoraClusterTelemetryProxyConfig.h"

namespace kora {

class HttpClient;

/// URL scheme ("http", "https") to the URL of the proxy that serves it.
using ProxyMap = std::map<std::string, std::string>;

/// The proxy table in the form an HTTP client takes. Holds credentials: never log it.
struct ProxyHandler {
  ProxyMap proxies;
};

/// "http" and "https" mapped to "http://" and "https://" followed by [user:password@]host:port,
/// user and password percent-encoded; absent when the record or its host or port is absent.
std::optional<ProxyMap> getProxies(const std::optional<KoraClusterTelemetryProxyConfig>& record);

/// getProxies wrapped for a client; absent stays absent.
std::optional<ProxyHandler> getProxyHandler(
    const std::optional<KoraClusterTelemetryProxyConfig>& record);

/// A client that sends plain-HTTP requests to the "http" proxy and tunnels HTTPS requests
/// through the "https" one, with the record's user and password; null when there is no proxy.
std::unique_ptr<HttpClient> buildHttpProxyOpener(
    const std::optional<KoraClusterTelemetryProxyConfig>& record);

}  // namespace kora
