/*
 * Makes a new identity for each object and writes it as two files; the directory must already
 * exist, or writeFile throws.
 */
#include "fakes/TestCertificate.h"

#include "fakes/TempDir.h"
#include "sim/TlsIdentity.h"

namespace kora::test {

TestCertificate::TestCertificate(const std::filesystem::path& directory)
    : certFile(directory / "cert.pem"), keyFile(directory / "key.pem") {
  sim::TlsIdentity identity = sim::makeSelfSignedIdentity({"localhost", "127.0.0.1"});
  writeFile(certFile, identity.certificatePem);
  writeFile(keyFile, identity.privateKeyPem);
}

}  // namespace kora::test
