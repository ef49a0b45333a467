/*
 * Turns a telemetry proxy record into an HTTP client in three layers: getProxies builds the URLs,
 * getProxyHandler wraps them and buildHttpProxyOpener hands them to the client. An incomplete
 * record yields an empty result at each layer, so no client is made from it.
 */
#include "hcl/KoraHttpProxyUtil.h"

#include <fmt/format.h>

#include <cctype>

#include "hcl/HttpClient.h"

namespace kora {

namespace {

// Works byte by byte, so that a separator inside a credential cannot split the URL: "p@s:1"
// becomes "p%40s%3A1".
std::string percentEncode(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::optional<ProxyMap> getProxies(const std::optional<KoraClusterTelemetryProxyConfig>& record) {
  if (!record || !record->host || !record->port) return std::nullopt;
  std::string address = fmt::format("{}:{}", *record->host, *record->port);
  // Without a user the password is dropped; a user without a password gives "user:@host:port".
  if (record->user && !record->user->empty()) {
    address = fmt::format("{}:{}@{}", percentEncode(*record->user),
                          percentEncode(record->password.value_or("")), address);
  }
  return ProxyMap{{"http", "http://" + address}, {"https", "https://" + address}};
}

std::optional<ProxyHandler> getProxyHandler(
    const std::optional<KoraClusterTelemetryProxyConfig>& record) {
  auto proxies = getProxies(record);
  if (!proxies) return std::nullopt;
  return ProxyHandler{std::move(*proxies)};
}

std::unique_ptr<HttpClient> buildHttpProxyOpener(
    const std::optional<KoraClusterTelemetryProxyConfig>& record) {
  auto handler = getProxyHandler(record);
  if (!handler) return nullptr;
  return makeHttpClient(std::move(handler));
}

}  // namespace kora
