#pragma once

#include <string>
#include <vector>

namespace kora::sim {

/// A server certificate and its private key, both PEM text.
struct TlsIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

/// A new self-signed certificate valid for a year for the given names (host names or IP
/// addresses; the first is also the subject), with a fresh P-256 key. Throws KoraError when
/// OpenSSL fails.
TlsIdentity makeSelfSignedIdentity(const std::vector<std::string>& names);

/// Reads a certificate file and a key file. Throws KoraError when either cannot be read.
TlsIdentity loadTlsIdentity(const std::string& certificatePath, const std::string& keyPath);

}  // namespace kora::sim
