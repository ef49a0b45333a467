// The transport and the stub together, against a simulated host on loopback.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "binding/BindingErrors.h"
#include "binding/ConnectionRegistry.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"
#include "fakes/SimHosts.h"
#include "support/SslMode.h"

namespace kora {
namespace {

namespace fs = std::filesystem;
using test::TestHost;
using test::TrustTestCertificate;

// Each call makes a separate stub with its own connection, so tests can count connections by
// counting stubs.
std::shared_ptr<SoapStubAdapter> stubFor(int port, TransportOptions options = {}) {
  return std::make_shared<SoapStubAdapter>("127.0.0.1", port, "tal.version.version15", "/sdk",
                                           options);
}

// Waits for a condition another thread brings about, failing after a few seconds.
bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the deadline, so one that already holds returns at once without
  // a sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(SoapConnectionTest, OneConnectionCarriesTheWholeSession) {
  TrustTestCertificate trust;
  TestHost host(test::hostFixture("raid-sas-70u3"));
  auto stub = stubFor(host.port());
  ServiceInstance si("ServiceInstance", stub);
  ServiceContent content = si.content();
  EXPECT_EQ(content.about.version, "7.0.3");
  EXPECT_EQ(stub->cookie(), "");
  try {
    content.rootFolder.childEntity();
    FAIL() << "read without a session";
  } catch (const SoapFault& e) {
    EXPECT_STREQ(e.what(), "The session is not authenticated.");
    EXPECT_EQ(e.faultType(), "NotAuthenticated");
  }
  si.RetrieveServiceContent().sessionManager.Login("root", "demo");
  EXPECT_EQ(stub->cookie().rfind("tovra_session=", 0), 0u);
  Datacenter datacenter(content.rootFolder.childEntity().at(0));
  ComputeResource computeResource(datacenter.hostFolder().childEntity().at(0));
  HostSystem hostSystem = computeResource.host().at(0);
  EXPECT_EQ(hostSystem.memorySize(), 274877906944);
  EXPECT_EQ(hostSystem.systemInfo().model, "Vantaline K740xd");
  EXPECT_EQ(host.host().connectionsAccepted(), 1u);
}

TEST(SoapConnectionTest, EachFailureHasItsOwnTypeAndText) {
  const std::string timedOut =
      R"([{"on": "RetrieveServiceContent", "kind": "slow", "delayMs": 20000}])";
  struct Row {
    std::string faults;
    bool trust;
    TransportOptions options;
    std::function<bool(const std::exception&)> isType;
    std::string message;  // "{}" stands for the host's port
  } rows[] = {
      // a host too slow for the time-out
      {timedOut,
       true,
       {std::chrono::seconds(5), std::chrono::milliseconds(1000), 64u << 20, std::nullopt, {}},
       [](auto& e) { return dynamic_cast<const TimeoutError*>(&e) != nullptr; },
       "Request to 127.0.0.1:{} timed out after 1000 ms"},
      // connected within the shorter connect limit: the request's limit is the one that ran out,
      // however near the call's end came to it
      {timedOut,
       true,
       {std::chrono::milliseconds(300),
        std::chrono::milliseconds(1000),
        64u << 20,
        std::nullopt,
        {}},
       [](auto& e) { return dynamic_cast<const TimeoutError*>(&e) != nullptr; },
       "Request to 127.0.0.1:{} timed out after 1000 ms"},
      // a host too slow for the time its caller allows for all its calls
      {timedOut,
       true,
       {std::chrono::seconds(5),
        std::chrono::seconds(5),
        64u << 20,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(1000),
        {}},
       [](auto& e) { return dynamic_cast<const TimeoutError*>(&e) != nullptr; },
       "The time allowed for 127.0.0.1:{} has run out"},
      // the connection dropped halfway through the answer
      {R"([{"on": "RetrieveServiceContent", "kind": "closeConnection"}])",
       true,
       {},
       [](auto& e) {
         return dynamic_cast<const TransportError*>(&e) && !dynamic_cast<const TlsError*>(&e);
       },
       ""},
      // a garbled answer
      {R"([{"on": "*", "kind": "malformedXml"}])",
       true,
       {},
       [](auto& e) { return dynamic_cast<const MalformedAnswerError*>(&e) != nullptr; },
       ""},
      // an HTTP error status
      {R"([{"on": "*", "kind": "httpStatus", "status": 503}])",
       true,
       {},
       [](auto& e) {
         auto* http = dynamic_cast<const HttpStatusError*>(&e);
         return http && http->status() == 503;
       },
       "127.0.0.1:{} answered HTTP 503 Service Unavailable to RetrieveServiceContent"},
      // a SOAP fault carries the host's text
      {R"([{"on": "RetrieveServiceContent", "kind": "soapFault", "message": "Busy"}])",
       true,
       {},
       [](auto& e) { return dynamic_cast<const SoapFault*>(&e) != nullptr; },
       "Busy"},
      // a certificate no trusted root vouches for
      {"[]",
       false,
       {},
       [](auto& e) { return dynamic_cast<const CertificateVerificationError*>(&e) != nullptr; },
       "Certificate verification failed for 127.0.0.1:{}: SSL certificate problem: self-signed "
       "certificate"},
      // an answer larger than allowed
      {"[]",
       true,
       {std::chrono::seconds(5), std::chrono::seconds(5), 100, std::nullopt, {}},
       [](auto& e) { return dynamic_cast<const MalformedAnswerError*>(&e) != nullptr; },
       "The answer from 127.0.0.1:{} exceeds 100 bytes"},
  };
  for (const auto& row : rows) {
    std::optional<TrustTestCertificate> trust;
    if (row.trust) trust.emplace();
    TestHost host(test::hostFixture("raid-sas-70u3", "", row.faults));
    auto stub = stubFor(host.port(), row.options);
    try {
      ServiceInstance("ServiceInstance", stub).RetrieveServiceContent();
      ADD_FAILURE() << "no failure for " << row.faults;
    } catch (const std::exception& e) {
      EXPECT_TRUE(row.isType(e)) << row.faults << ": " << e.what();
      if (!row.message.empty()) {
        EXPECT_EQ(e.what(), fmt::format(fmt::runtime(row.message), host.port())) << row.faults;
      }
    }
  }
}

TEST(SoapConnectionTest, AHostThatAcceptsAndNeverAnswersTimesOutWithTheLimitThatRanOut) {
  // The kernel accepts connections into the backlog; nobody ever answers the TLS handshake.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The zeroed structure leaves the port at 0, which asks the kernel for any free one; getsockname
  // reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The queue of 4 has room for one connection from each of the three rows, as none is ever
  // accepted.
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port is stored in network byte order and has to be converted before use.
  const int port = ntohs(address.sin_port);
  struct Row {
    // Each row makes another limit the shortest at 300 ms: the overall deadline, the connect
    // time-out, then the request time-out. The connect limit also covers the TLS handshake, since
    // the TCP connection itself succeeds at once.
    TransportOptions options;
    std::string message;
  } rows[] = {
      {{std::chrono::seconds(5),
        std::chrono::seconds(5),
        64u << 20,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(300),
        {}},
       "The time allowed for 127.0.0.1:{} has run out"},
      {{std::chrono::milliseconds(300), std::chrono::seconds(5), 64u << 20, std::nullopt, {}},
       "Connecting to 127.0.0.1:{} timed out after 300 ms"},
      {{std::chrono::seconds(5), std::chrono::milliseconds(300), 64u << 20, std::nullopt, {}},
       "Request to 127.0.0.1:{} timed out after 300 ms"},
  };
  for (const auto& row : rows) {
    try {
      ServiceInstance("ServiceInstance", stubFor(port, row.options)).RetrieveServiceContent();
      ADD_FAILURE() << "no failure";
    } catch (const TimeoutError& e) {
      // The text must name the limit that ran out, with its own figure, so mixing up two limits
      // fails even though the exception type is the same.
      EXPECT_EQ(e.what(), fmt::format(fmt::runtime(row.message), port));
    }
  }
  close(listener);
}

TEST(SoapConnectionTest, AStoppedConnectionGivesUpItsCallAndMakesNoMore) {
  TrustTestCertificate trust;
  TestHost host(
      test::hostFixture("raid-sas-70u3", "",
                        R"([{"on": "RetrieveServiceContent", "kind": "slow", "delayMs": 20000}])"));
  std::stop_source stop;
  TransportOptions options;
  // The token has to be in the options before the stub is made from them.
  options.stop = stop.get_token();
  auto stub = stubFor(host.port(), options);
  // The host would answer after 20 s; the call ends when the stop comes instead.
  std::jthread stopper([&] {
    // Gives the first call time to connect and start waiting, so the stop arrives while the call
    // is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The thread uses stop by reference. It is declared after stop, so its destructor joins before
    // stop goes away.
    stop.request_stop();
  });
  const std::string given =
      fmt::format("The call to 127.0.0.1:{} was given up: the run is ending", host.port());
  // The first call is interrupted while it waits; the second starts with the stop already
  // requested. Both must fail with the same text.
  for (int call = 0; call < 2; ++call) {
    try {
      ServiceInstance("ServiceInstance", stub).RetrieveServiceContent();
      ADD_FAILURE() << "call " << call << " was answered";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.what(), given) << "call " << call;
    }
  }
  // Only the first call reached the host: after a stop no new connection is opened.
  EXPECT_EQ(host.host().connectionsAccepted(), 1u);
}

TEST(SoapConnectionTest, HostWithoutTlsOrListenerFails) {
  httplib::Server plain;
  int port = plain.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
  std::thread serving([&] { plain.listen_after_bind(); });
  while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The server speaks plain HTTP, so the TCP connection succeeds and the TLS handshake is what
  // fails.
  EXPECT_THROW(ServiceInstance("ServiceInstance", stubFor(port)).content(), TlsError);
  plain.stop();
  // The join has to follow stop(), or it would wait for ever. Once it returns, the server no
  // longer listens and the same port serves for the refused connection below.
  serving.join();
  try {
    ServiceInstance("ServiceInstance", stubFor(port)).content();
    FAIL() << "connected to a closed port";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.what(),
              fmt::format("Connection to 127.0.0.1:{} failed: Couldn't connect to server", port));
  }
}

TEST(SoapConnectionTest, RootsComeFromTheNamedFileOrHashedDirectory) {
  TestHost host(test::hostFixture("raid-sas-70u3"));
  const fs::path dir = fs::path(test::testCertificateFile()).parent_path() / "trusted-roots";
  fs::create_directories(dir);
  // A hashed directory names each root after its subject.
  {
    BIO* bio = BIO_new_file(test::testCertificateFile().c_str(), "r");
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // OpenSSL looks in such a directory for the subject's hash as eight hex digits, with .0 for
    // the first certificate of that hash. Under another file name the root would not be found.
    fs::copy_file(test::testCertificateFile(),
                  dir / fmt::format("{:08x}.0", X509_subject_name_hash(cert)),
                  fs::copy_options::overwrite_existing);
    // The parsed certificate does not depend on the BIO it was read from, so each has to be freed
    // by itself.
    X509_free(cert);
    BIO_free(bio);
  }
  const std::string otherRoot = test::testCertificateFile() + ".unrelated";
  // A readable certificate that did not sign the host's, which separates untrusted from
  // unreadable. The temporary stream closes at the end of the statement, so the file is complete
  // before it is used.
  std::ofstream(otherRoot, std::ios::trunc)
      << sim::makeSelfSignedIdentity({"other.example"}).certificatePem;
  struct Row {
    std::string file;
    std::string dir;
    const char* outcome;  // "ok", "untrusted" or "unreadable"
  } rows[] = {
      {test::testCertificateFile(), "", "ok"},
      {"", dir.string(), "ok"},
      {otherRoot, "", "untrusted"},
      {test::testCertificateFile() + ".missing", "", "unreadable"},
      // a second connection with the same roots is served from what the first read
      {test::testCertificateFile(), "", "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file + " " + row.dir);
    // Both variables are set for every row and last for one iteration, so the roots of one row do
    // not carry over to the next.
    test::ScopedEnv file("SSL_CERT_FILE", row.file);
    test::ScopedEnv hashed("SSL_CERT_DIR", row.dir);
    // A std::string, so that the comparison below is between texts and not between pointers to
    // literals.
    const std::string outcome = [&] {
      try {
        // The stub is made inside the loop, after the variables are set, so that its connection is
        // opened with this row's roots.
        ServiceInstance("ServiceInstance", stubFor(host.port())).content();
        return "ok";
      } catch (const CertificateVerificationError&) {
        return "untrusted";
      } catch (const TlsError&) {
        return "unreadable";
      }
    }();
    EXPECT_EQ(outcome, row.outcome);
  }
}

TEST(SoapConnectionTest, CertificateMustNameTheHost) {
  // Trusted, but issued to another name.
  auto other = sim::makeSelfSignedIdentity({"other.example"});
  std::string file = test::testCertificateFile() + ".other";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << other.certificatePem;
  // The self-signed certificate is its own root, so the chain is accepted and the host name is the
  // only check left to fail.
  test::ScopedEnv trust("SSL_CERT_FILE", file);
  sim::SimulatedHost misnamed(test::hostFixture("raid-sas-70u3"), other);
  // Port 0 lets the system choose a free one, which port() then reports.
  misnamed.start("127.0.0.1", 0);
  try {
    ServiceInstance("ServiceInstance", stubFor(misnamed.port())).content();
    FAIL() << "accepted a certificate of another host";
  } catch (const CertificateVerificationError& e) {
    EXPECT_EQ(e.what(), fmt::format("Certificate verification failed for 127.0.0.1:{}: SSL: no "
                                    "alternative certificate subject name matches target host "
                                    "name '127.0.0.1'",
                                    misnamed.port()));
  }
  SslMode::disableVerification();
  // The same host and certificate are accepted once verification is off, which shows that the
  // refusal above came from verification alone.
  EXPECT_EQ(ServiceInstance("ServiceInstance", stubFor(misnamed.port())).content().about.version,
            "7.0.3");
  // The switch is static and outlives the test; left off, it would let later certificate tests
  // connect where they expect a refusal.
  SslMode::reset();
}

TEST(SoapConnectionTest, CloseAllEndsEveryConnectionAndCallsReconnect) {
  TrustTestCertificate trust;
  TestHost host(test::hostFixture("raid-sas-70u3"));
  auto first = stubFor(host.port());
  auto second = stubFor(host.port());
  ServiceInstance si("ServiceInstance", first);
  si.content().sessionManager.Login("root", "demo");
  // The temporary ServiceInstance is gone after this statement, so second is again the only owner
  // of its stub.
  ServiceInstance("ServiceInstance", second).content();
  EXPECT_EQ(host.host().connectionsOpen(), 2u);
  // A lower bound, because the registry is shared by the whole process and may hold connections
  // other than these two.
  EXPECT_GE(ConnectionRegistry::size(), 2u);

  ConnectionRegistry::CloseAll();
  // The host notices the closing on its own side a little later, so the count is polled and not
  // read once.
  EXPECT_TRUE(eventually([&] { return host.host().connectionsOpen() == 0; }));
  // The session outlives the connection.
  EXPECT_EQ(si.content().rootFolder.childEntity().size(), 1u);
  // Two connections from the start plus the one that first has just reopened. second has made no
  // call since, so it has not reconnected.
  EXPECT_EQ(host.host().connectionsAccepted(), 3u);
  second.reset();
  // The connection left is the one first reopened; dropping second must not close it.
  EXPECT_TRUE(eventually([&] { return host.host().connectionsOpen() == 1; }));
}

}  // namespace
}  // namespace kora
