#pragma once

#include <memory>
#include <string>
#include <vector>

#include "binding/InventoryObjects.h"
#include "binding/ManagedObject.h"

namespace kora {

/// What the host says about itself; texts the host left out are empty.
struct AboutInfo {
  std::string name;
  std::string fullName;
  std::string vendor;
  std::string version;
  std::string build;
  std::string apiType;
  std::string apiVersion;
};

/// The session manager: logs a connection in.
class SessionManager : public ManagedObject {
 public:
  explicit SessionManager(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// Logs in; every later call of the connection runs in the session. Returns the UserSession
  /// record. Throws SoapFault when the host rejects the user or password.
  WireValue Login(const std::string& userName, const std::string& password) const;
};

/// One option of the option manager; `value` is unset when the host gives none.
struct OptionValue {
  std::string key;
  WireValue value;
};

/// The host's option manager (settings by key).
class OptionManager : public ManagedObject {
 public:
  explicit OptionManager(ManagedObject object) : ManagedObject(std::move(object)) {}
  /// The option named `name` (every option under it when the name ends with "."); empty when
  /// there is none.
  std::vector<OptionValue> QueryOptions(const std::string& name) const;
};

/// The entry points of the API on one connection.
struct ServiceContent {
  AboutInfo about;
  Folder rootFolder;
  SessionManager sessionManager;
  OptionManager setting;
};

/// The root object of a host's API, "ServiceInstance".
class ServiceInstance : public ManagedObject {
 public:
  ServiceInstance(std::string name, std::shared_ptr<StubAdapter> stub);
  /// The service content by the method call. Throws MalformedAnswerError when it lacks an entry.
  ServiceContent RetrieveServiceContent() const;
  /// The same, read as the property "content"; needs no session.
  ServiceContent content() const;
};

}  // namespace kora
