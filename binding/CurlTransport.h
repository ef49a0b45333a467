#pragma once

#include <mutex>
#include <string>

#include "binding/CertificatePin.h"
#include "binding/Transport.h"

namespace kora {

/// The HTTPS transport over one libcurl handle: the connection is kept alive between calls and
/// reopened when the host dropped it or close() dropped it. The TLS session outlives the
/// connection, so a reopened one resumes it instead of a full handshake. Certificates are checked
/// against the system's trusted roots, or those named by SSL_CERT_FILE and SSL_CERT_DIR, unless
/// SslMode turned checks off when the connection is opened; a host the known hosts file names is
/// checked by its fingerprint instead (CertificatePin). Proxies are not used: hosts are reached
/// directly.
class CurlTransport : public Transport {
 public:
  /// Throws TransportError when the host name or port cannot form an address.
  CurlTransport(const std::string& host, int port, const std::string& path,
                TransportOptions options = {});
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpAnswer post(const std::string& soapAction, const std::string& envelope) override;
  std::string cookie() const override;
  void close() override;
  std::string endpoint() const override { return endpoint_; }
  /// Replaces the deadline the transport was made with (TransportOptions::deadline).
  void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  /// Replaces the stop token the transport was made with (TransportOptions::stop).
  void setStop(std::stop_token stop);
  /// Sends this session cookie ("name=value") from now on, as if the host had set it: a further
  /// connection of a session logged in over another.
  void setCookie(std::string cookie);

 private:
  struct Exchange;
  void open();
  [[noreturn]] void fail(int code, const Exchange& exchange) const;

  std::string url_;
  std::string endpoint_;
  TransportOptions options_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  /// The handles' shared TLS session cache.
  void* sessions_ = nullptr;
  std::string cookie_;
  CertificatePin pin_;
};

}  // namespace kora
