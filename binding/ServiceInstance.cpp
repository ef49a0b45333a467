/*
 * Turns the service content record a host sends into typed objects that the caller can use
 * directly. The method call and the property read differ only in how they fetch the record: both
 * hand it to one conversion, which refuses a record without a version or without one of its
 * entries. Login and option queries are plain calls through invoke.
 */
#include "binding/ServiceInstance.h"

#include <fmt/format.h>

#include "binding/BindingErrors.h"

namespace kora {

namespace {

// Builds the result only after its checks, so a caller gets either a full ServiceContent or a
// MalformedAnswerError.
ServiceContent toServiceContent(const ManagedObject& si, const WireValue& content) {
  if (content.isUnset()) throw MalformedAnswerError("The host sent no service content");
  auto entry = [&](std::string_view name) {
    const WireValue& value = content.field(name);
    if (value.isUnset()) {
      throw MalformedAnswerError(fmt::format("The host's service content has no {}", name));
    }
    return si.related(value.asRef());
  };
  const WireValue& about = content.field("about");
  if (about.isUnset() || about.field("version").isUnset()) {
    throw MalformedAnswerError("The host's service content gives no version");
  }
  // Only the version is required; any other text the host left out becomes empty instead of
  // failing the connection.
  AboutInfo info{about.field("name").stringOr(""),      about.field("fullName").stringOr(""),
                 about.field("vendor").stringOr(""),    about.field("version").asString(),
                 about.field("build").stringOr(""),     about.field("apiType").stringOr(""),
                 about.field("apiVersion").stringOr("")};
  return ServiceContent{std::move(info), Folder(entry("rootFolder")),
                        SessionManager(entry("sessionManager")), OptionManager(entry("setting"))};
}

}  // namespace

WireValue SessionManager::Login(const std::string& userName, const std::string& password) const {
  return invoke("Login", {{"userName", WireValue::string(userName)},
                          {"password", WireValue::string(password)}});
}

std::vector<OptionValue> OptionManager::QueryOptions(const std::string& name) const {
  WireValue answer = invoke("QueryOptions", {{"name", WireValue::string(name)}});
  std::vector<OptionValue> options;
  // An unset answer means that no option matched, so it gives an empty list and must be caught
  // before asArray.
  if (answer.isUnset()) return options;
  for (const auto& option : answer.asArray()) {
    // The value stays a WireValue because options differ in type.
    options.push_back({option.field("key").asString(), option.field("value")});
  }
  return options;
}

ServiceInstance::ServiceInstance(std::string name, std::shared_ptr<StubAdapter> stub)
    : ManagedObject(std::move(stub), {"ServiceInstance", std::move(name)}) {}

ServiceContent ServiceInstance::RetrieveServiceContent() const {
  return toServiceContent(*this, invoke("RetrieveServiceContent"));
}

ServiceContent ServiceInstance::content() const {
  return toServiceContent(*this, property("content"));
}

}  // namespace kora
