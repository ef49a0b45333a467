#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hcl/KoraHttpProxyUtil.h"
#include "support/Errors.h"

namespace kora {

/// A request that failed: no connection, a time-out, a broken transfer or an HTTP error status.
class HttpError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The server's certificate or host name did not pass verification.
class CertificateError : public HttpError {
 public:
  using HttpError::HttpError;
};

/// An answer whose status and headers have arrived; the body is read as it comes.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  /// Up to `size` bytes of the body, 0 at its end. Throws HttpError when the transfer fails.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  /// The value of the named header (any letter case), or nullopt.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
};

/// Sends GET requests.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// The lowest average rate in bytes per second a transfer may keep up for the time-out.
  static constexpr std::size_t kMinimumRate = 1024;
  /// Returns once the answer's status and headers are in. `timeout` bounds the connection, and
  /// a transfer whose average rate stays under kMinimumRate for that long fails. Throws HttpError
  /// (CertificateError for a failed certificate check); a status other than 2xx is a failure.
  virtual std::unique_ptr<HttpResponse> open(const std::string& url,
                                             std::chrono::seconds timeout) = 0;
};

/// libcurl client. Without proxies it follows the standard proxy environment (http_proxy,
/// https_proxy, no_proxy). Certificates are verified unless SslMode says otherwise, against
/// SSL_CERT_FILE / SSL_CERT_DIR when set, else the system's roots.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(std::optional<ProxyHandler> proxies = std::nullopt);
  std::unique_ptr<HttpResponse> open(const std::string& url, std::chrono::seconds timeout) override;

 private:
  std::optional<ProxyHandler> proxies_;
};

/// Makes the clients the store uses: a CurlHttpClient unless a test installed another factory.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(std::optional<ProxyHandler>)>;
std::unique_ptr<HttpClient> makeHttpClient(std::optional<ProxyHandler> proxies);
/// Installs `factory` (an empty one restores the libcurl client); for tests.
void setHttpClientFactory(HttpClientFactory factory);

}  // namespace kora
