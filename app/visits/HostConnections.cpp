#include "app/visits/HostConnections.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/visits/HostAddress.h"
#include "binding/ConnectionRegistry.h"

namespace kora {

namespace {

std::optional<std::chrono::steady_clock::time_point> deadlineAfter(
    std::optional<std::chrono::milliseconds> hostTimeout) {
  if (!hostTimeout) return std::nullopt;
  return std::chrono::steady_clock::now() + *hostTimeout;
}

// The transports the version queries used, each kept for its host's visit with its TLS session
// but not its connection: the visit resumes the session instead of asking the host for a second
// full handshake, and a fleet waiting for its visits holds no connections open. A host named
// twice has one; its second visit starts afresh.
struct KeptConnections {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<CurlTransport>> byHost;
};

KeptConnections& kept() {
  static KeptConnections instance;
  return instance;
}

std::unique_ptr<CurlTransport> takeKept(const std::string& hostname) {
  std::lock_guard lock(kept().mutex);
  auto it = kept().byHost.find(hostname);
  if (it == kept().byHost.end()) return nullptr;
  std::unique_ptr<CurlTransport> transport = std::move(it->second);
  kept().byHost.erase(it);
  return transport;
}

}  // namespace

std::unique_ptr<CurlTransport> OpenHostTransport(
    const std::string& hostname, std::optional<std::chrono::milliseconds> hostTimeout,
    std::stop_token stop) {
  HostAddress address = ParseHostAddress(hostname);
  TransportOptions options;
  options.deadline = deadlineAfter(hostTimeout);
  options.stop = std::move(stop);
  return std::make_unique<CurlTransport>(address.host, address.port, "/sdk", options);
}

void KeepHostTransport(const std::string& hostname, std::unique_ptr<CurlTransport> transport) {
  std::lock_guard lock(kept().mutex);
  kept().byHost.try_emplace(hostname, std::move(transport));
}

std::shared_ptr<SoapStubAdapter> ConnectToHost(const std::string& hostname,
                                               const std::string& version,
                                               std::optional<std::chrono::milliseconds> hostTimeout,
                                               std::stop_token stop) {
  std::unique_ptr<CurlTransport> transport = takeKept(hostname);
  if (transport) {
    transport->setDeadline(deadlineAfter(hostTimeout));
    transport->setStop(std::move(stop));
  } else {
    transport = OpenHostTransport(hostname, hostTimeout, std::move(stop));
  }
  return std::make_shared<SoapStubAdapter>(std::move(transport), version);
}

void CloseAllConnections() {
  ConnectionRegistry::CloseAll();
  std::lock_guard lock(kept().mutex);
  kept().byHost.clear();
}

}  // namespace kora
