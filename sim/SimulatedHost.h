#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/HostFixture.h"
#include "sim/OrvelInventory.h"
#include "sim/TlsIdentity.h"

namespace httplib {
class Server;
}

namespace kora::sim {

class ManagementApi;

/// One simulated Tovra host, or a central server: the management API over HTTPS on "/sdk", served
/// from a fixture (an inventory) on a background thread, with the fault switches applied.
class SimulatedHost {
 public:
  struct Options {
    /// How long an idle kept-alive connection stays open.
    std::chrono::seconds keepAlive{30};
    /// Connections served at once; more wait until one ends.
    std::size_t threads = 16;
    /// How long every answer is held back, as a real host's service takes to answer a call. The
    /// connection's thread sleeps meanwhile, so hosts that wait cost no processor time.
    std::chrono::milliseconds latency{0};
    /// How long every TLS handshake is held back once the client's hello has arrived.
    std::chrono::milliseconds handshakeLatency{0};
  };

  /// One call the host received, numbered in the order calls reached any host of the process.
  struct CallRecord {
    std::uint64_t sequence;
    std::string call;
  };

  SimulatedHost(HostFixture fixture, TlsIdentity identity);
  SimulatedHost(HostFixture fixture, TlsIdentity identity, Options options);
  /// A central server (Orvel) serving the inventory's hosts through its one endpoint.
  SimulatedHost(OrvelInventory inventory, TlsIdentity identity, Options options);
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  /// The HTTPS server, for mounting more routes before start.
  httplib::Server& http();

  /// Binds the address (port 0 picks a free port) and serves until stop. Throws KoraError when
  /// the address cannot be bound.
  void start(const std::string& address, int port = 0);
  /// Stops serving; answers held back by a slow-answer fault are abandoned. Idempotent.
  void stop();
  int port() const;

  std::vector<CallRecord> calls() const;
  /// Connections accepted since start.
  std::size_t connectionsAccepted() const;
  /// TLS handshakes since start that did not resume an earlier session.
  std::size_t fullHandshakes() const;
  /// Connections accepted and not yet closed.
  std::size_t connectionsOpen() const;
  /// Answers and TLS handshakes held back by the latency options since start.
  std::size_t answersHeldBack() const;
  std::size_t handshakesHeldBack() const;

 private:
  SimulatedHost(std::unique_ptr<ManagementApi> api, TlsIdentity identity, Options options);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kora::sim
