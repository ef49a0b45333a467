#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "binding/WireValue.h"
#include "sim/HostFixture.h"
#include "sim/OrvelInventory.h"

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
  /// "storage.core.device.List"; empty when the request could not be read. A call a central
  /// server answers for one of its hosts starts with the host's name and ": ".
  std::string call;
  /// How long the answer waits on top of the server's latency (a central server's slow host).
  std::chrono::milliseconds holdBack{0};
};

/// The management API of one simulated host, independent of HTTP: managed objects, sessions,
/// property reads, methods and CLI namespaces, served from a fixture. A central server is one too:
/// its inventory's folders, datacenters and compute resources are its own objects, and every call
/// on a host's object is answered by that host's API, in the central server's session. Safe to
/// call from several threads.
class ManagementApi {
 public:
  explicit ManagementApi(HostFixture fixture);
  /// A central server serving its inventory's hosts.
  explicit ManagementApi(OrvelInventory inventory);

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
    bool vanishes = false;
  };

  /// One host of a central server: its objects' ids carry "-<host id>" after a host's own.
  ManagementApi(const InventoryHost& host);

  void buildObjects();
  /// Fails the call with its first matching SOAP fault switch, or notes the delivery fault.
  void applyFaults(const Call& call, ApiAnswer& answer) const;
  /// The host of a central server whose object `id` is, or null.
  ManagementApi* hostOf(const std::string& id) const;
  /// A call a central server passes on to this host, in the server's session.
  WireValue dispatchForServer(Call& call);
  /// With `sessionChecked`, the caller vouched for the session already.
  WireValue dispatch(Call& call, bool sessionChecked = false);
  WireValue retrieveProperty(const Call& call, const ManagedObject& object);
  WireValue login(Call& call);
  /// A CLI command's answer as this host's CLI gives it: without the columns it lacks.
  WireValue invokeCli(const Call& call);
  WireValue cliAnswer(const Call& call);
  WireValue queryDisksForKora(const Call& call) const;
  WireValue queryOptions(const Call& call) const;
  bool hasSession(std::string_view cookie);

  std::shared_ptr<const HostFixture> fixture_;
  /// What a central server knows of the host; a host served alone is connected as "localhost".
  InventoryHost self_;
  /// After the ids of a central server's host's objects: "-host-12"; empty on a host served alone.
  std::string suffix_;
  std::map<std::string, ManagedObject> objects_;
  /// A central server's hosts, by HostSystem id.
  std::map<std::string, std::unique_ptr<ManagementApi>> hosts_;
  std::mutex mutex_;
  std::set<std::string> sessions_;
};

}  // namespace kora::sim
