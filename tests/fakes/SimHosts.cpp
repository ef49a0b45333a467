#include "fakes/SimHosts.h"

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Sha256.h"

namespace kora::test {

const sim::TlsIdentity& testIdentity() {
  static const sim::TlsIdentity identity =
      sim::makeSelfSignedIdentity({"localhost", "127.0.0.1", "::1"});
  return identity;
}

const std::string& testCertificateFile() {
  static const std::string path = [] {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's certificate.
    auto file = std::filesystem::temp_directory_path() /
                fmt::format("kora-test-cert-{}.pem", static_cast<long>(getpid()));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << testIdentity().certificatePem;
    return file.string();
  }();
  return path;
}

std::string hostFixturePath(std::string_view name) {
  return fmt::format("{}/fixtures/hosts/{}.json", KORA_SOURCE_DIR, name);
}

sim::HostFixture hostFixture(std::string_view name, std::string_view version,
                             std::string_view faultsJson) {
  std::ifstream in(hostFixturePath(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  boost::json::object root = boost::json::parse(text.str()).as_object();
  // The edits go into the raw JSON and so through the same parser as the file; `about` must
  // already be an object, or as_object() throws.
  if (!version.empty()) root["about"].as_object()["version"] = version;
  if (!faultsJson.empty()) root["faults"] = boost::json::parse(faultsJson);
  return sim::parseHostFixture(boost::json::serialize(root));
}

TestHost::TestHost(sim::HostFixture fixture, sim::SimulatedHost::Options options)
    : host_(std::make_unique<sim::SimulatedHost>(std::move(fixture), testIdentity(), options)) {
  // Port 0 lets the system pick a free port, which name() asks for later.
  host_->start("127.0.0.1", 0);
}

std::string certificateFingerprint(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  Sha256::Digest digest{};
  unsigned int length = 0;
  if (cert) X509_digest(cert, EVP_sha256(), digest.data(), &length);
  X509_free(cert);
  BIO_free(bio);
  return Sha256::ToColonHex(digest);
}

TestHost::TestHost(sim::HostFixture fixture, const sim::TlsIdentity& identity, int port)
    : host_(std::make_unique<sim::SimulatedHost>(std::move(fixture), identity)) {
  host_->start("127.0.0.1", port);
}

TestOrvel::TestOrvel(std::string_view name, sim::SimulatedHost::Options options) {
  options.threads = std::max<std::size_t>(options.threads, 64);
  server_ = std::make_unique<sim::SimulatedHost>(
      sim::loadOrvelInventory(fmt::format("{}/fixtures/orvel/{}.json", KORA_SOURCE_DIR, name)),
      testIdentity(), options);
  server_->start("127.0.0.1", 0);
}

std::string TestOrvel::address() const { return fmt::format("127.0.0.1:{}", server_->port()); }

std::vector<std::string> TestOrvel::calls() const {
  std::vector<std::string> names;
  for (const auto& call : server_->calls()) names.push_back(call.call);
  return names;
}

std::string TestHost::name() const { return fmt::format("127.0.0.1:{}", host_->port()); }

std::vector<std::string> TestHost::calls() const {
  std::vector<std::string> names;
  for (const auto& call : host_->calls()) names.push_back(call.call);
  return names;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    // Copied, because setenv below may invalidate the text that getenv points to.
    old_ = old;
  }
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was set but empty comes back empty, not unset, hence the separate flag.
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace kora::test
