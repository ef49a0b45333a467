// The known hosts check in the TLS handshake, against simulated hosts on loopback.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <thread>

#include "binding/BindingErrors.h"
#include "binding/CertificatePin.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/LogCapture.h"
#include "fakes/SimHosts.h"
#include "fakes/TempDir.h"
#include "support/Sha256.h"
#include "support/SslMode.h"

namespace kora {
namespace {

using test::TempDir;

// Reads the version from the service content, which needs no login. A new adapter is made for each
// call, so a test can change the pins or the trust between two calls and see the effect. A refused
// certificate comes out as an exception.
std::string versionOf(int port) {
  return ServiceInstance("ServiceInstance", std::make_shared<SoapStubAdapter>(
                                                "127.0.0.1", port, "tal.version.version9"))
      .content()
      .about.version;
}

// Each test starts without pins, with no root that trusts the simulated hosts.
class CertificatePinTest : public ::testing::Test {
 protected:
  // OpenSSL takes its default roots from the file that SSL_CERT_FILE names. That file holds one
  // unrelated certificate, so a simulated host cannot pass the normal check by chance.
  CertificatePinTest() : untrusted_("SSL_CERT_FILE", untrustedRoots()) {}
  ~CertificatePinTest() override {
    // Pins and the verification mode belong to the whole process, not to the fixture. Without
    // these resets a later test would inherit them, such as the check that one of the tests
    // switches off.
    CertificatePin::reset();
    SslMode::reset();
  }

  // Puts a known hosts file into use that does not trust new hosts. An empty fingerprint leaves
  // the endpoint without an entry. The shared object is returned so that a test can look up what
  // was recorded, or use it again with other settings.
  std::shared_ptr<KnownHosts> pin(const std::string& endpoint, const std::string& fingerprint) {
    auto hosts = std::make_shared<KnownHosts>(dir_ / "known_hosts");
    if (!fingerprint.empty()) hosts->Record(endpoint, fingerprint);
    CertificatePin::UseKnownHosts(hosts, false);
    return hosts;
  }

  static std::string untrustedRoots() {
    // Made on the first call and reused after that, so the certificate is generated and written
    // once per process.
    static const std::string file = [] {
      std::string path = test::testCertificateFile() + ".pin-untrusted";
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << sim::makeSelfSignedIdentity({"elsewhere.example"}).certificatePem;
      return path;
    }();
    return file;
  }

  TempDir dir_;
  test::ScopedEnv untrusted_;
};

TEST_F(CertificatePinTest, APinnedHostNeedsNeitherARootNorItsNameInTheCertificate) {
  // Issued to another name, signed by nobody the client trusts.
  const sim::TlsIdentity identity = sim::makeSelfSignedIdentity({"tovra-other.example"});
  // Started directly instead of through TestHost, because it has to present the identity made
  // above. Port 0 lets the system pick a free port.
  sim::SimulatedHost host(test::hostFixture("raid-sas-70u3"), identity);
  host.start("127.0.0.1", 0);
  EXPECT_THROW(versionOf(host.port()), CertificateVerificationError);

  // The same host was refused just before, so the success that follows can only come from the pin.
  pin(fmt::format("127.0.0.1:{}", host.port()),
      test::certificateFingerprint(identity.certificatePem));
  EXPECT_EQ(versionOf(host.port()), "7.0.3");
}

TEST_F(CertificatePinTest, AChangedCertificateIsRefusedBeforeAnythingIsSent) {
  test::TestHost host(test::hostFixture("raid-sas-70u3"));
  const std::string endpoint = fmt::format("127.0.0.1:{}", host.port());
  // The fingerprint of a certificate made just for this, so it cannot equal the one the host
  // presents.
  const std::string recorded =
      test::certificateFingerprint(sim::makeSelfSignedIdentity({"old"}).certificatePem);
  auto hosts = pin(endpoint, recorded);
  const std::string presented = test::certificateFingerprint(test::testIdentity().certificatePem);
  // Not even a switched-off check lets a pinned host through.
  SslMode::disableVerification();
  try {
    versionOf(host.port());
    FAIL() << "a changed certificate was accepted";
  } catch (const CertificateChangedError& e) {
    EXPECT_EQ(
        e.what(),
        fmt::format("The certificate of {} has changed: the known hosts file {} holds {} "
                    "for it (recorded {}), the host presents {}. Nothing was sent to the "
                    "host. If the change is expected, accept the new certificate on "
                    "purpose: run with --forget-host {}, then --trust-new (or edit {})",
                    endpoint, hosts->file().string(), recorded, hosts->Find(endpoint)->recorded,
                    presented, endpoint, hosts->file().string()));
  }
  // The refusal falls in the handshake, so the host has not seen a single request.
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(CertificatePinTest, ANewHostIsRecordedWhenNewHostsAreTrustedAndCheckedByRootsOtherwise) {
  test::TestHost host(test::hostFixture("raid-sas-70u3"));
  const std::string endpoint = fmt::format("127.0.0.1:{}", host.port());
  auto hosts = pin(endpoint, "");
  // Without --trust-new, a host without a line is verified as always.
  EXPECT_THROW(versionOf(host.port()), CertificateVerificationError);
  // A refused host must not leave an entry behind, or the next run would take it as known.
  EXPECT_FALSE(hosts->Find(endpoint));

  // The same known hosts as before, now with new hosts trusted: the first contact is accepted,
  // recorded and logged.
  CertificatePin::UseKnownHosts(hosts, true);
  test::LogCapture log;
  EXPECT_EQ(versionOf(host.port()), "7.0.3");
  const std::string fingerprint = test::certificateFingerprint(test::testIdentity().certificatePem);
  ASSERT_TRUE(hosts->Find(endpoint));
  EXPECT_EQ(hosts->Find(endpoint)->fingerprint, fingerprint);
  EXPECT_NE(
      log.text().find(fmt::format(
          "First contact with {}: its certificate {} is trusted from now on and recorded in {}",
          endpoint, fingerprint, hosts->file().string())),
      std::string::npos)
      << log.text();
  // The fingerprint printed out of band is the one recorded.
  EXPECT_EQ(CertificatePin::FetchFingerprint("127.0.0.1", host.port(), std::chrono::seconds(5)),
            fingerprint);
}

// A server presenting its certificate with `extra` more above it.
class ChainServer {
 public:
  // Builds the TLS context by hand from the test identity. SSL_CTX_use_certificate and
  // SSL_CTX_use_PrivateKey take references of their own, so the local ones are freed at the end.
  // The extra certificates are plain copies of the first, since the test needs their number and
  // not a real chain of issuers.
  explicit ChainServer(int extra)
      : server_([extra](SSL_CTX& ctx) {
          const sim::TlsIdentity& identity = test::testIdentity();
          BIO* bio = BIO_new_mem_buf(identity.certificatePem.data(),
                                     static_cast<int>(identity.certificatePem.size()));
          X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
          BIO_free(bio);
          bio = BIO_new_mem_buf(identity.privateKeyPem.data(),
                                static_cast<int>(identity.privateKeyPem.size()));
          EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
          BIO_free(bio);
          SSL_CTX_use_certificate(&ctx, cert);
          SSL_CTX_use_PrivateKey(&ctx, key);
          for (int i = 0; i < extra; ++i) {
            SSL_CTX_add_extra_chain_cert(&ctx,
                                         X509_dup(cert));  // the context owns what it is given
          }
          X509_free(cert);
          EVP_PKEY_free(key);
          return true;
        }) {
    server_.Post("/sdk", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<x/>", "text/xml");
    });
    // Binding comes before the thread starts, so the port is known when the constructor returns.
    // Waiting until the server runs also keeps a quick stop() from coming before the listening has
    // begun.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ChainServer() {
    // Makes listen_after_bind return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(CertificatePinTest, AHostPresentingAnOverlongChainIsRefused) {
  // The extra certificates come on top of the server's own: 10 + 1 = 11, one more than is
  // accepted.
  ChainServer chain(CertificatePin::kMaxChain);
  const std::string endpoint = fmt::format("127.0.0.1:{}", chain.port());
  // The pin matches the server's own certificate, so the length of the chain is the one thing left
  // to refuse. That is why a CertificateChangedError counts as a failure below.
  pin(endpoint, test::certificateFingerprint(test::testIdentity().certificatePem));
  try {
    versionOf(chain.port());
    FAIL() << "a chain of " << CertificatePin::kMaxChain + 1 << " certificates was accepted";
  } catch (const CertificateChangedError&) {
    FAIL() << "refused as a changed certificate";
  } catch (const TlsError& e) {
    EXPECT_EQ(e.what(),
              fmt::format("{} presents a chain of 11 certificates (at most 10 are accepted); "
                          "refused",
                          endpoint));
  }
}

}  // namespace
}  // namespace kora
