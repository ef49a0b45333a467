#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "binding/CurlTransport.h"
#include "binding/ServiceInstance.h"
#include "binding/SoapStubAdapter.h"

namespace kora {

/// The run's one session with a central server (Orvel): logged in once, over its first
/// connection. Further connections carry the same session cookie, so that several hosts are read
/// at once without another login; there are at most as many as calls are made at once, each lent
/// to one caller at a time.
class OrvelSession {
 public:
  /// Connects to `address` ("name", "name:port", "[v6]:port"), checks that it is a central
  /// server and logs in with the user and password. At most `connections` connections are ever
  /// open. Throws the binding's failures unchanged (SoapFault with the server's text for a rejected
  /// login; TlsError, CertificateVerificationError for a certificate refused as a host's is), and
  /// KoraError for an address that can never be a server's or a server that is not a central one.
  OrvelSession(const std::string& address, const std::string& username, const std::string& password,
               std::size_t connections);
  /// Logs out, giving up within a few seconds.
  ~OrvelSession();
  OrvelSession(const OrvelSession&) = delete;
  OrvelSession& operator=(const OrvelSession&) = delete;

  const std::string& address() const { return address_; }
  const ServiceContent& content() const { return *content_; }

  /// A connection of the session lent to one caller: calls through it end at `deadline` and
  /// once `stop` is stopped.
  class Lease {
   public:
    Lease(OrvelSession& session, std::size_t index) : session_(&session), index_(index) {}
    ~Lease();
    Lease(Lease&& other) noexcept : session_(other.session_), index_(other.index_) {
      other.session_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    std::shared_ptr<SoapStubAdapter> stub() const;

   private:
    OrvelSession* session_;
    std::size_t index_;
  };

  /// Waits for a free connection (opening one while fewer than the limit are open) and lends it.
  Lease lease(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
              std::stop_token stop = {});

  /// Runs `task(i, stub)` for every i below `count`, as many at once as the session has
  /// connections; the first failure is thrown once every task has ended.
  void forEach(std::size_t count,
               const std::function<void(std::size_t, const std::shared_ptr<StubAdapter>&)>& task,
               std::stop_token stop = {});

  /// Connections opened so far.
  std::size_t connectionsOpened() const;

 private:
  struct Connection {
    CurlTransport* transport;
    std::shared_ptr<SoapStubAdapter> stub;
  };
  Connection open();
  void giveBack(std::size_t index);

  std::string address_;
  std::string host_;
  int port_ = 443;
  std::size_t limit_;
  std::optional<ServiceContent> content_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<Connection> connections_;
  std::vector<std::size_t> free_;
  std::string cookie_;
};

}  // namespace kora
