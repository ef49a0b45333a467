/*
 * Carries calls to a host as SOAP over HTTP. Each call is serialized with the current request
 * context, posted under the SOAPAction of the stub's version and checked in turn for status,
 * content type and content before its value is returned. Property reads take the same path as an
 * ordinary method call. The constructor and destructor keep the stub listed in ConnectionRegistry
 * for its lifetime.
 */
#include "binding/SoapStubAdapter.h"

#include <fmt/format.h>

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

WireValue SoapStubAdapter::InvokeMethod(const ManagedObjectRef& mo, std::string_view method,
                                        const WireValue::Fields& args) {
  HttpAnswer response = transport_->post(soapAction_, SerializeRequest(mo, method, args));
  std::string endpoint = transport_->endpoint();
  // SOAP 1.1 sends faults with status 500, so that body must still be parsed to get at the fault.
  if (response.status != 200 && response.status != 500) {
    throw HttpStatusError(response.status, fmt::format("{} answered HTTP {} {} to {}", endpoint,
                                                       response.status, response.reason, method));
  }
  if (response.contentType.find("xml") == std::string::npos) {
    throw MalformedAnswerError(fmt::format("{} answered {} with content type '{}', not XML",
                                           endpoint, method, response.contentType));
  }
  WireValue result;
  try {
    result = parseSoapResponse(response.body, method);
  } catch (const MalformedAnswerError& e) {
    // The parser knows nothing of the connection, so the endpoint and method are added here.
    throw MalformedAnswerError(fmt::format("{} (answer of {} to {})", e.what(), endpoint, method));
  }
  // A fault has already left as an exception, so a 500 that gets here held an ordinary answer,
  // which is not passed on as a success.
  if (response.status == 500) {
    throw HttpStatusError(500, fmt::format("{} answered HTTP 500 {} to {} without a fault",
                                           endpoint, response.reason, method));
  }
  return result;
}

WireValue SoapStubAdapter::InvokeAccessor(const ManagedObjectRef& mo, std::string_view path) {
  return InvokeMethod(mo, "RetrieveProperty", {{"path", WireValue::string(std::string(path))}});
}

std::string SoapStubAdapter::cookie() const { return transport_->cookie(); }

std::string SoapStubAdapter::host() const { return transport_->endpoint(); }

void SoapStubAdapter::close() { transport_->close(); }

}  // namespace kora
