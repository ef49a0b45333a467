#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/KnownHosts.h"

namespace kora {

/// The certificate check of one HTTPS connection against the known hosts file. A host with a
/// line must present the certificate of that fingerprint, whatever the trusted roots and
/// SslMode say and without a host-name match; a host without one is checked as SslMode says,
/// or, when new hosts are trusted, has its fingerprint recorded and is accepted. The check runs
/// in the TLS handshake, so a refused host is sent nothing.
class CertificatePin {
 public:
  /// Hosts presenting more certificates than this are refused.
  static constexpr int kMaxChain = 10;

  /// Every connection opened from now on checks against `knownHosts` (none: no pins); with
  /// `trustNew`, management hosts without a line are recorded on first contact.
  static void UseKnownHosts(std::shared_ptr<KnownHosts> knownHosts, bool trustNew);
  /// Back to no pins; for tests.
  static void reset();
  static std::shared_ptr<KnownHosts> knownHosts();
  /// True when management hosts without a line are recorded.
  static bool trustsNew();

  /// `endpoint` as the known hosts file names the host (KnownHosts::EndpointOf). With
  /// `mayTrustNew` false (a list download), a host without a line is never recorded.
  explicit CertificatePin(std::string endpoint, bool mayTrustNew = true);
  ~CertificatePin();
  CertificatePin(const CertificatePin&) = delete;
  CertificatePin& operator=(const CertificatePin&) = delete;

  /// Sets up a libcurl easy handle for the connection: its verification options and the check in
  /// the handshake. Call before every transfer that may connect. Throws TlsError when the TLS
  /// library cannot run the check.
  void apply(void* curlHandle);
  /// After a failed transfer: throws the check's own failure (CertificateChangedError for a
  /// changed certificate, TlsError otherwise) when the check refused the host.
  void throwIfRefused() const;

  /// The fingerprint of the certificate `host`:`port` presents, from a TLS handshake that sends
  /// nothing else and verifies nothing. Throws TlsError or TransportError.
  static std::string FetchFingerprint(const std::string& host, int port,
                                      std::chrono::milliseconds timeout);

  struct Check;

 private:
  std::unique_ptr<Check> check_;
};

}  // namespace kora
