/*
 * Decides how a host's TLS certificate is trusted, through one KnownHosts object handed to
 * CertificatePin and read back from there. Setup therefore has to run before connections are
 * opened and before KnownHostsGovern is asked. Printing fingerprints stands apart: it formats what
 * each handshake gives and goes on past a host that fails.
 */
#include "app/visits/HostTrust.h"

#include <chrono>
#include <memory>

#include "app/visits/HostVisit.h"
#include "binding/CertificatePin.h"
#include "support/Errors.h"
#include "support/KnownHosts.h"
#include "support/Log.h"

namespace kora {

namespace {

// Lines are keyed by host and port, so forgetting, looking up and printing have to build the
// endpoint the same way.
std::string endpointOf(const std::string& hostname) {
  const HostAddress address = ParseHostAddress(hostname);
  return KnownHosts::EndpointOf(address.host, address.port);
}

}  // namespace

void SetupKnownHosts(const RunArguments& args) {
  auto knownHosts = std::make_shared<KnownHosts>(
      args.known_hosts ? std::filesystem::path(*args.known_hosts) : KnownHosts::DefaultFile());
  knownHosts->Load();
  // Removed before the object is installed, so lookups made through CertificatePin no longer find
  // the host's line.
  if (args.forget_host) {
    const std::string endpoint = endpointOf(*args.forget_host);
    if (knownHosts->Forget(endpoint) > 0) {
      logger().info("{} is forgotten: its line is removed from {}", endpoint,
                    knownHosts->file().string());
    } else {
      logger().warn("{} has no line in {}; nothing is removed", endpoint,
                    knownHosts->file().string());
    }
  }
  CertificatePin::UseKnownHosts(std::move(knownHosts), args.trust_new);
}

bool KnownHostsGovern(const std::string& hostname) {
  std::shared_ptr<KnownHosts> knownHosts = CertificatePin::knownHosts();
  if (!knownHosts) return false;
  if (CertificatePin::trustsNew()) return true;
  try {
    return knownHosts->Find(endpointOf(hostname)).has_value();
  } catch (const KoraError&) {
    // A name that cannot be parsed has no line, so it counts as not governed.
    return false;
  }
}

int PrintFingerprints(const RunArguments& args, std::ostream& out) {
  int status = 0;
  const auto timeout = args.host_timeout.value_or(std::chrono::seconds(30));
  for (const std::string& hostname : args.hostname.value_or(std::vector<std::string>{})) {
    try {
      const HostAddress address = ParseHostAddress(hostname);
      const std::string fingerprint =
          CertificatePin::FetchFingerprint(address.host, address.port, timeout);
      out << FormatKnownHost({KnownHosts::EndpointOf(address.host, address.port), fingerprint,
                              KnownHosts::Now()})
          << "\n"
          << std::flush;
    } catch (const std::exception& e) {
      logger().error("No fingerprint of host {}: {}", hostname, e.what());
      // The status stays 3 even when later hosts succeed.
      status = 3;
    }
  }
  return status;
}

}  // namespace kora
