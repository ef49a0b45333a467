#pragma once

#include <string>

#include "binding/Transport.h"
#include "sim/ManagementApi.h"

namespace kora::sim {

/// A transport that hands every post straight to a simulated API in the same process, keeping
/// the session cookie it sets: the client's whole stack without a network, for tests and fuzzing.
class InProcessTransport final : public Transport {
 public:
  /// `api` must outlive the transport.
  explicit InProcessTransport(ManagementApi& api) : api_(api) {}

  HttpAnswer post(const std::string& soapAction, const std::string& envelope) override {
    ApiAnswer answer = api_.handle(soapAction, cookie_, envelope);
    if (!answer.setCookie.empty()) cookie_ = answer.setCookie.substr(0, answer.setCookie.find(';'));
    HttpAnswer http;
    http.status = answer.status;
    http.contentType = "text/xml; charset=utf-8";
    http.body = std::move(answer.body);
    return http;
  }
  std::string cookie() const override { return cookie_; }
  void close() override {}
  std::string endpoint() const override { return "in-process:443"; }

 private:
  ManagementApi& api_;
  std::string cookie_;
};

}  // namespace kora::sim
