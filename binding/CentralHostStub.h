#pragma once

#include <memory>
#include <string>

#include "binding/StubAdapter.h"

namespace kora {

/// One host's objects reached through a central server's connection: every call goes over
/// `connection` in the server's session, and the host's CLI handlers are named after the host's
/// id there ("ha-cli-handler-<ns>-<host id>"). The connection must outlive the stub's calls.
class CentralHostStub final : public StubAdapter {
 public:
  /// `hostId` is the HostSystem's id on the server; `hostName` the inventory's name for it.
  CentralHostStub(std::shared_ptr<StubAdapter> connection, std::string hostId, std::string hostName)
      : connection_(std::move(connection)),
        suffix_("-" + std::move(hostId)),
        hostName_(std::move(hostName)) {}

  WireValue InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                         const WireValue::Fields& args) override {
    return connection_->InvokeMethod(mo, method, args);
  }
  WireValue InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) override {
    return connection_->InvokeAccessor(mo, path);
  }
  std::string SerializeRequest(const ManagedObjectRef& mo, std::string_view method,
                               const WireValue::Fields& args) const override {
    return connection_->SerializeRequest(mo, method, args);
  }
  std::string ComputeVersionInfo(std::string_view version) const override {
    return connection_->ComputeVersionInfo(version);
  }
  const std::string& version() const override { return connection_->version(); }
  std::string cookie() const override { return connection_->cookie(); }
  /// The host as the inventory names it, for messages.
  std::string host() const override { return hostName_; }
  std::string cliHandlerSuffix() const override { return suffix_; }

 private:
  std::shared_ptr<StubAdapter> connection_;
  std::string suffix_;
  std::string hostName_;
};

}  // namespace kora
