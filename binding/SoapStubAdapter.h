#pragma once

#include <memory>
#include <string>

#include "binding/StubAdapter.h"
#include "binding/Transport.h"

namespace kora {

/// A connection to one host's management API: SOAP 1.1 envelopes posted over one kept-alive
/// HTTPS connection, with the session cookie of Login sent on every later call. Every stub is
/// known to ConnectionRegistry until it is destroyed, so that a run can close all connections.
class SoapStubAdapter final : public StubAdapter {
 public:
  /// Connects lazily: nothing is sent before the first call. Throws UnknownVersionError for an
  /// unknown version and TransportError for an unusable host name, port or path.
  SoapStubAdapter(const std::string& host, int port, std::string version,
                  const std::string& path = "/sdk", TransportOptions options = {});
  /// Over a given transport (tests).
  SoapStubAdapter(std::unique_ptr<Transport> transport, std::string version);
  ~SoapStubAdapter() override;
  SoapStubAdapter(const SoapStubAdapter&) = delete;
  SoapStubAdapter& operator=(const SoapStubAdapter&) = delete;

  WireValue InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                         const WireValue::Fields& args) override;
  /// The answers it reads are kept, up to a bound, for later calls with the same answer, from
  /// any host: a fleet's hosts of one release describe their types alike.
  std::shared_ptr<const WireValue> InvokeShared(const ManagedObjectRef& mo, std::string_view method,
                                                const WireValue::Fields& args) override;
  WireValue InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) override;
  std::string SerializeRequest(const ManagedObjectRef& mo, std::string_view method,
                               const WireValue::Fields& args) const override;
  std::string ComputeVersionInfo(std::string_view version) const override;
  const std::string& version() const override { return version_; }
  std::string cookie() const override;
  std::string host() const override;

  /// Closes the connection; a later call opens a new one in the same session.
  void close();

 private:
  /// Posts the call; throws for an answer that is neither 200 nor 500 or not XML.
  HttpAnswer exchange(const ManagedObjectRef& mo, std::string_view method,
                      const WireValue::Fields& args);
  /// The answer's value; throws its fault, or for a 500 without one.
  WireValue read(const HttpAnswer& response, std::string_view method) const;

  std::unique_ptr<Transport> transport_;
  std::string version_;
  std::string soapAction_;
  std::string ns_;
};

}  // namespace kora
