#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "binding/WireValue.h"

namespace kora {

/// What a managed object calls through: one connection to one host, speaking one API version.
/// A wrapper (timing, retries) may stand in for the connection itself.
class StubAdapter {
 public:
  virtual ~StubAdapter() = default;
  /// Calls `method` on `mo` with named arguments and returns its result (unset for none).
  /// Throws BindingError or a subtype when the call fails.
  virtual WireValue InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                                 const WireValue::Fields& args) = 0;
  /// Calls a method whose answer hosts of one release give alike, byte for byte (a description
  /// of their types): the result may be one that an earlier call with the same answer gave, read
  /// only once. Throws like InvokeMethod.
  virtual std::shared_ptr<const WireValue> InvokeShared(const ManagedObjectRef& mo,
                                                        std::string_view method,
                                                        const WireValue::Fields& args) {
    return std::make_shared<const WireValue>(InvokeMethod(mo, method, args));
  }
  /// Reads a property of `mo`; `path` may be dotted ("summary.hardware.memorySize"). Unset when
  /// the property is. Throws like InvokeMethod.
  virtual WireValue InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) = 0;
  /// The envelope InvokeMethod would send.
  virtual std::string SerializeRequest(const ManagedObjectRef& mo, std::string_view method,
                                       const WireValue::Fields& args) const = 0;
  /// The SOAPAction of a version: "urn:<service namespace>/<version id>". Throws
  /// UnknownVersionError.
  virtual std::string ComputeVersionInfo(std::string_view version) const = 0;
  /// The API version name this connection speaks.
  virtual const std::string& version() const = 0;
  /// The session cookie, empty before login.
  virtual std::string cookie() const = 0;
  /// The host name and port joined by ":".
  virtual std::string host() const = 0;
  /// What follows the ids of the host's CLI handlers ("ha-cli-handler-<ns>"): empty on the host
  /// itself, "-<host id>" for a host reached through a central server (CentralHostStub).
  virtual std::string cliHandlerSuffix() const { return {}; }
};

}  // namespace kora
