/*
 * Lets a test play the remote side of a connection. Method calls and property reads go to two
 * replaceable handlers and share one counter, while the host and version come from the constructor
 * and the remaining answers are fixed texts. A handler is looked up at the time of the call, so a
 * test may set or change it after handing the stub to the code under test.
 */
#pragma once

#include <functional>
#include <string>

#include "binding/StubAdapter.h"

namespace kora::test {

/// A connection whose calls and property reads are answered by the test's handlers (unset
/// answers when none is given).
class FakeStub : public StubAdapter {
 public:
  using MethodHandler = std::function<WireValue(const ManagedObjectRef&, std::string_view method,
                                                const WireValue::Fields& args)>;
  using AccessorHandler = std::function<WireValue(const ManagedObjectRef&, std::string_view path)>;

  explicit FakeStub(std::string host = "store1:443", std::string version = "tal.version.version9")
      : host_(std::move(host)), version_(std::move(version)) {}

  WireValue InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                         const WireValue::Fields& args) override {
    // Counted before the handler runs, so a call whose handler throws counts too.
    ++calls;
    return onInvoke ? onInvoke(mo, method, args) : WireValue();
  }
  WireValue InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) override {
    ++calls;
    return onAccessor ? onAccessor(mo, path) : WireValue();
  }
  std::string SerializeRequest(const ManagedObjectRef&, std::string_view,
                               const WireValue::Fields&) const override {
    // The same text for any request, so it says nothing about the arguments.
    return "<envelope/>";
  }
  std::string ComputeVersionInfo(std::string_view version) const override {
    // "tal.version.version9" becomes "urn:tal/tal.version.version9".
    return "urn:tal/" + std::string(version);
  }
  const std::string& version() const override { return version_; }
  std::string cookie() const override { return "session=1"; }
  std::string host() const override { return host_; }

  MethodHandler onInvoke;
  AccessorHandler onAccessor;
  int calls = 0;

 private:
  std::string host_;
  std::string version_;
};

}  // namespace kora::test
