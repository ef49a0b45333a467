#pragma once

namespace kora {

/// The certificates HTTPS connections trust, read once per process for each place they come
/// from instead of once per connection: reading a system's bundle of roots costs more than the
/// handshake that uses it.
class TrustStore {
 public:
  /// Makes a libcurl easy handle that verifies its peer trust SSL_CERT_FILE and SSL_CERT_DIR,
  /// each in place of curl's own default. Roots that cannot be read are left to curl, which
  /// then fails the connection with its own error.
  static void TrustRoots(void* curlHandle);
};

}  // namespace kora
