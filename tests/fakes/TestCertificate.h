#pragma once

#include <filesystem>

namespace kora::test {

/// A self-signed certificate for "localhost" and 127.0.0.1 with its private key, written as PEM
/// files into `directory` (cert.pem, key.pem). The certificate is its own authority, so a client
/// that trusts cert.pem accepts a server that presents it.
struct TestCertificate {
  explicit TestCertificate(const std::filesystem::path& directory);

  std::filesystem::path certFile;
  std::filesystem::path keyFile;
};

}  // namespace kora::test
