#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimulatedHost.h"

namespace kora::test {

/// One certificate for every simulated host of the test process, valid for localhost,
/// 127.0.0.1 and ::1, and written to a file that SSL_CERT_FILE can name.
const sim::TlsIdentity& testIdentity();
const std::string& testCertificateFile();

/// A fixture file of fixtures/hosts/ by name ("raid-sas-70u3").
std::string hostFixturePath(std::string_view name);

/// The SHA-256 fingerprint of a PEM certificate, as the known hosts file holds it.
std::string certificateFingerprint(const std::string& pem);

/// A fixture of fixtures/hosts/ with `about.version` and the fault list replaced
/// where given (faults as JSON text).
sim::HostFixture hostFixture(std::string_view name, std::string_view version = "",
                             std::string_view faultsJson = "");

/// A simulated host serving on 127.0.0.1 on a free port, stopped when destroyed.
class TestHost {
 public:
  explicit TestHost(sim::HostFixture fixture, sim::SimulatedHost::Options options = {});
  /// A host presenting `identity` instead of the test certificate, on `port` (0: a free one), as
  /// a host looks once restarted with a new certificate.
  TestHost(sim::HostFixture fixture, const sim::TlsIdentity& identity, int port = 0);
  /// "127.0.0.1:<port>", as a user would give it.
  std::string name() const;
  int port() const { return host_->port(); }
  sim::SimulatedHost& host() { return *host_; }
  /// The calls received, without their sequence numbers.
  std::vector<std::string> calls() const;

 private:
  std::unique_ptr<sim::SimulatedHost> host_;
};

/// A simulated central server (Orvel) serving an inventory file of fixtures/orvel/ by name
/// ("two-sites") on 127.0.0.1 on a free port, stopped when destroyed.
class TestOrvel {
 public:
  explicit TestOrvel(std::string_view name, sim::SimulatedHost::Options options = {});
  /// "127.0.0.1:<port>", as a user would give it.
  std::string address() const;
  sim::SimulatedHost& server() { return *server_; }
  /// The calls received, without their sequence numbers.
  std::vector<std::string> calls() const;

 private:
  std::unique_ptr<sim::SimulatedHost> server_;
};

/// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

/// Trusts the test certificate for the life of the object (through SSL_CERT_FILE).
class TrustTestCertificate : public ScopedEnv {
 public:
  TrustTestCertificate() : ScopedEnv("SSL_CERT_FILE", testCertificateFile()) {}
};

}  // namespace kora::test
