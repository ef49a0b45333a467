#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "binding/WireValue.h"
#include "sim/HostFixture.h"

namespace kora::sim {

/// What the host answers to one SOAP request.
struct ApiAnswer {
  int status = 200;
  std::string body;
  /// A Set-Cookie value to send, empty for none.
  std::string setCookie;
  /// A fault the server applies to the delivery of this answer (slow, cut, garbled, HTTP error).
  const FaultRule* deliveryFault = nullptr;
  /// What was called, for the call log: "Login", "RetrieveProperty:content",
  /// "storage.core.device.List"; empty when the request could not be read.
  std::string call;
};

/// The management API of one simulated host, independent of HTTP: managed objects, sessions,
/// property reads, methods and CLI namespaces, served from a fixture. Safe to call from several
/// threads.
class ManagementApi {
 public:
  explicit ManagementApi(HostFixture fixture);

  /// Answers one request: `soapAction` and `cookie` are the raw header values, `body` the
  /// envelope as received.
  ApiAnswer handle(std::string_view soapAction, std::string_view cookie, std::string_view body);

  /// The name of the session cookie the host sets at login.
  static constexpr std::string_view kSessionCookie = "tovra_session";

 private:
  struct Call;
  struct ManagedObject {
    std::string type;
    WireValue properties;
  };

  void buildObjects();
  WireValue dispatch(Call& call);
  WireValue retrieveProperty(const Call& call, const ManagedObject& object);
  WireValue login(Call& call);
  /// A CLI command's answer as this host's CLI gives it: without the columns it lacks.
  WireValue invokeCli(const Call& call);
  WireValue cliAnswer(const Call& call);
  WireValue queryDisksForKora(const Call& call) const;
  WireValue queryOptions(const Call& call) const;
  bool hasSession(std::string_view cookie);

  HostFixture fixture_;
  std::map<std::string, ManagedObject> objects_;
  std::mutex mutex_;
  std::set<std::string> sessions_;
};

}  // namespace kora::sim
