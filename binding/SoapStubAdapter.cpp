#include "binding/SoapStubAdapter.h"

#include <fmt/format.h>

#include <deque>
#include <mutex>

#include "binding/BindingErrors.h"
#include "binding/ConnectionRegistry.h"
#include "binding/CurlTransport.h"
#include "binding/SoapEnvelope.h"
#include "binding/VersionRegistry.h"
#include "support/RequestContext.h"

namespace kora {

SoapStubAdapter::SoapStubAdapter(const std::string& host, int port, std::string version,
                                 const std::string& path, TransportOptions options)
    : SoapStubAdapter(std::make_unique<CurlTransport>(host, port, path, options),
                      std::move(version)) {}

SoapStubAdapter::SoapStubAdapter(std::unique_ptr<Transport> transport, std::string version)
    : transport_(std::move(transport)), version_(std::move(version)) {
  // From here on the version is read from `version_`, as the parameter has been moved from.
  soapAction_ = ComputeVersionInfo(version_);
  ns_ = VersionRegistry::GetVersionInfo(version_).serviceNs;
  // Registering comes last: if a version lookup above throws, the destructor does not run, and the
  // registry would keep a dangling pointer.
  ConnectionRegistry::add(this);
}

SoapStubAdapter::~SoapStubAdapter() { ConnectionRegistry::remove(this); }

std::string SoapStubAdapter::ComputeVersionInfo(std::string_view version) const {
  VersionInfo info = VersionRegistry::GetVersionInfo(version);
  return fmt::format("urn:{}/{}", info.serviceNs, info.versionId);
}

std::string SoapStubAdapter::SerializeRequest(const ManagedObjectRef& mo, std::string_view method,
                                              const WireValue::Fields& args) const {
  return serializeSoapRequest(ns_, mo, method, args, GetRequestContext().entries);
}

namespace {

// Answers read by InvokeShared, the oldest given up first beyond the bound: a fleet of a few
// releases needs a few dozen descriptions, each a few KB.
class SharedAnswers {
 public:
  std::shared_ptr<const WireValue> find(std::string_view method, std::string_view body) {
    std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_) {
      if (kept.method == method && kept.body == body) return kept.value;
    }
    return nullptr;
  }

  void keep(std::string_view method, std::string body, std::shared_ptr<const WireValue> value) {
    if (body.size() > kMaxBytes) return;
    std::lock_guard lock(mutex_);
    bytes_ += body.size();
    kept_.push_back({std::string(method), std::move(body), std::move(value)});
    while (kept_.size() > kMaxAnswers || bytes_ > kMaxBytes) {
      bytes_ -= kept_.front().body.size();
      kept_.pop_front();
    }
  }

 private:
  static constexpr std::size_t kMaxAnswers = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  struct Kept {
    std::string method;
    std::string body;
    std::shared_ptr<const WireValue> value;
  };
  std::mutex mutex_;
  std::deque<Kept> kept_;
  std::size_t bytes_ = 0;
};

SharedAnswers& sharedAnswers() {
  static SharedAnswers instance;
  return instance;
}

}  // namespace

HttpAnswer SoapStubAdapter::exchange(const ManagedObjectRef& mo, std::string_view method,
                                     const WireValue::Fields& args) {
  HttpAnswer response = transport_->post(soapAction_, SerializeRequest(mo, method, args));
  if (response.status != 200 && response.status != 500) {
    throw HttpStatusError(response.status,
                          fmt::format("{} answered HTTP {} {} to {}", transport_->endpoint(),
                                      response.status, response.reason, method));
  }
  if (response.contentType.find("xml") == std::string::npos) {
    throw MalformedAnswerError(fmt::format("{} answered {} with content type '{}', not XML",
                                           transport_->endpoint(), method, response.contentType));
  }
  return response;
}

WireValue SoapStubAdapter::read(const HttpAnswer& response, std::string_view method) const {
  std::string endpoint = transport_->endpoint();
  WireValue result;
  try {
    result = parseSoapResponse(response.body, method);
  } catch (const MalformedAnswerError& e) {
    throw MalformedAnswerError(fmt::format("{} (answer of {} to {})", e.what(), endpoint, method));
  }
  if (response.status == 500) {
    throw HttpStatusError(500, fmt::format("{} answered HTTP 500 {} to {} without a fault",
                                           endpoint, response.reason, method));
  }
  return result;
}

WireValue SoapStubAdapter::InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                                        const WireValue::Fields& args) {
  return read(exchange(mo, method, args), method);
}

std::shared_ptr<const WireValue> SoapStubAdapter::InvokeShared(const ManagedObjectRef& mo,
                                                               std::string_view method,
                                                               const WireValue::Fields& args) {
  HttpAnswer response = exchange(mo, method, args);
  // Only a value is kept: a fault is read, and thrown, every time.
  if (response.status == 200) {
    if (auto known = sharedAnswers().find(method, response.body)) return known;
  }
  auto value = std::make_shared<const WireValue>(read(response, method));
  sharedAnswers().keep(method, std::move(response.body), value);
  return value;
}

WireValue SoapStubAdapter::InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) {
  return InvokeMethod(mo, "RetrieveProperty", {{"path", WireValue::string(std::string(path))}});
}

std::string SoapStubAdapter::cookie() const { return transport_->cookie(); }

std::string SoapStubAdapter::host() const { return transport_->endpoint(); }

void SoapStubAdapter::close() { transport_->close(); }

}  // namespace kora
