#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "binding/CurlTransport.h"
#include "binding/SoapStubAdapter.h"
#include "binding/Transport.h"

namespace kora {

/// A new HTTPS transport to the host's management endpoint ("/sdk"), with the run's host time-out
/// from now; once `stop` is stopped, its calls fail. Throws KoraError for a host name that can
/// never be a host's.
std::unique_ptr<CurlTransport> OpenHostTransport(
    const std::string& hostname, std::optional<std::chrono::milliseconds> hostTimeout,
    std::stop_token stop);

/// Keeps the transport a version query used for the host's visit, with its TLS session but not
/// its connection. A host that has one already keeps it.
void KeepHostTransport(const std::string& hostname, std::unique_ptr<CurlTransport> transport);

/// A stub on the transport kept for the host (given the host time-out from now and `stop`), or
/// on a new one.
std::shared_ptr<SoapStubAdapter> ConnectToHost(const std::string& hostname,
                                               const std::string& version,
                                               std::optional<std::chrono::milliseconds> hostTimeout,
                                               std::stop_token stop);

// Lets the version query's stub use a transport that stays with the host for its visit.
class BorrowedTransport final : public Transport {
 public:
  explicit BorrowedTransport(Transport& inner) : inner_(inner) {}
  HttpAnswer post(const std::string& soapAction, const std::string& envelope) override {
    return inner_.post(soapAction, envelope);
  }
  std::string cookie() const override { return inner_.cookie(); }
  void close() override { inner_.close(); }
  std::string endpoint() const override { return inner_.endpoint(); }

 private:
  Transport& inner_;
};

/// Closes every management connection the process still holds.
void CloseAllConnections();

}  // namespace kora
