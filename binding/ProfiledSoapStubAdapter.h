#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "binding/StubAdapter.h"
#include "support/Profiler.h"

namespace kora {

/// A connection that retries failed transfers by itself, within a budget it keeps.
class RetryingStub {
 public:
  virtual ~RetryingStub() = default;
  virtual int retryCount() const = 0;
  virtual void setRetryCount(int count) = 0;
  /// Seconds between two tries.
  virtual double retryDelay() const = 0;
};

/// Stands in for a connection: times every remote call with the profiler (each logged as it
/// ends, tagged with the host) and can retry failed transfers within a budget shared by all its
/// calls.
class ProfiledSoapStubAdapter final : public StubAdapter {
 public:
  /// With retryOnTimeout false the wrapper takes over the retry budget of a RetryingStub (whose
  /// own budget drops to 0); otherwise it never retries and the stub keeps its own.
  ProfiledSoapStubAdapter(std::shared_ptr<StubAdapter> stub, std::shared_ptr<Profiler> profiler,
                          bool retryOnTimeout = true);

  /// Times the call as "invoke-method:<id>:<method>". A transfer that timed out fails at once;
  /// other transfer failures are retried while the budget lasts; other failures pass unchanged.
  WireValue InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                         const WireValue::Fields& args) override;
  /// Times the read as "invoke-accessor:<id>:<path>"; a failure is logged and passed on.
  WireValue InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) override;
  std::string SerializeRequest(const ManagedObjectRef& mo, std::string_view method,
                               const WireValue::Fields& args) const override {
    return stub_->SerializeRequest(mo, method, args);
  }
  std::string ComputeVersionInfo(std::string_view version) const override {
    return stub_->ComputeVersionInfo(version);
  }
  const std::string& version() const override { return stub_->version(); }
  std::string cookie() const override { return stub_->cookie(); }
  std::string host() const override { return host_; }
  std::string cliHandlerSuffix() const override { return stub_->cliHandlerSuffix(); }

  /// The host name without its port; nothing without a host or for localhost.
  std::optional<std::string> hostTag() const;
  int retryCount() const { return retryCount_.load(); }
  double retryDelay() const { return retryDelay_; }

 private:
  std::string invokeKey(const ManagedObjectRef& mo, std::string_view method,
                        const WireValue::Fields& args) const;
  bool takeRetry();

  std::shared_ptr<StubAdapter> stub_;
  std::shared_ptr<Profiler> profiler_;
  std::string host_;
  std::atomic<int> retryCount_{0};
  double retryDelay_ = 0.0;
};

}  // namespace kora
