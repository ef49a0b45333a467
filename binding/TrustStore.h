#pragma once

#include <string>

namespace kora {

/// The certificates HTTPS connections trust, read once per process for each place they come
/// from instead of once per connection: reading a system's bundle of roots costs more than the
/// handshake that uses it.
class TrustStore {
 public:
  /// The roots of `caFile` and the hashed directory `caDir` (either may be empty), as an OpenSSL
  /// X509_STORE that stays valid until the process ends. Null when the file cannot be read, so
  /// that the caller lets the TLS library read it and report the failure itself.
  static void* For(const std::string& caFile, const std::string& caDir);

  /// Makes an OpenSSL SSL_CTX verify its peer against `store` (a result of For).
  static void Use(void* sslContext, void* store);
};

}  // namespace kora
