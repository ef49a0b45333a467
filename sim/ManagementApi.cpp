/*
 * Answers SOAP calls from memory, either as one stand-alone host or as a central server with
 * several hosts behind it. handle parses the request, names the call, applies the fault rules and
 * passes it to the addressed host or to its own dispatch, which reads properties, runs CLI
 * commands or serves the few other methods. Anything that goes wrong on the way is thrown as an
 * ApiFault and becomes a fault answer in handle. The code here fills the object tables during
 * construction and only reads them while serving; calls change just the set of sessions, under
 * mutex_.
 */
#include "sim/ManagementApi.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <random>

#include "binding/BindingErrors.h"
#include "binding/SoapEnvelope.h"
#include "binding/TovraCliCommand.h"
#include "sim/TovraCliSchema.h"

namespace kora::sim {

namespace {

// A fault the host answers with instead of a result.
struct ApiFault {
  std::string type;
  std::string message;
  // handle serializes the message and this record but not the type member, so the kind of fault
  // reaches the client through the record's wire type.
  WireValue detail;
};

[[noreturn]] void fault(std::string type, std::string message) {
  // Built before the return object takes over type, which is moved from on the next line.
  WireValue detail = WireValue::object(type);
  throw ApiFault{std::move(type), std::move(message), std::move(detail)};
}

// The message goes out twice: as the text of the fault and as the single entry of the errMsg array
// in its detail.
[[noreturn]] void cliFault(std::string message) {
  WireValue errors = WireValue::array("ArrayOfString", {WireValue::string(message)});
  throw ApiFault{std::string(kCliFaultWireName), message,
                 WireValue::object(std::string(kCliFaultWireName), {{"errMsg", errors}})};
}

WireValue str(std::string text) { return WireValue::string(std::move(text)); }
WireValue ref(std::string type, std::string id) {
  return WireValue::reference({std::move(type), std::move(id)});
}
WireValue refs(std::initializer_list<WireValue> items) {
  return WireValue::array("ArrayOfManagedObjectReference", items);
}

std::string randomKey() {
  // One generator per thread needs no lock. Two 64-bit draws, each padded to 16 hex digits, make a
  // key of 32 characters.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", random(), random());
}

std::string utcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r fills a local structure, where gmtime would share one static buffer between threads.
  // Years count from 1900 and months from 0, hence the additions below.
  gmtime_r(&now, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string_view trimQuotes(std::string_view text) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// "urn:tal25/5.5" gives "tal25"; empty when the value is not of that form.
std::string namespaceOf(std::string_view soapAction) {
  soapAction = trimQuotes(soapAction);
  if (soapAction.rfind("urn:", 0) != 0) return {};
  soapAction.remove_prefix(4);
  size_t slash = soapAction.find('/');
  // Both sides of the slash must hold text, so "urn:tal25", "urn:/5.5" and "urn:tal25/" all give
  // an empty result, which handle answers with InvalidRequest.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == soapAction.size()) return {};
  return std::string(soapAction.substr(0, slash));
}

// Takes the header apart at the semicolons and returns the first cookie with exactly this name.
// For "a=1; b=2" and the name b, the second round trims " b=2" to "b=2" and returns "2". A missing
// cookie gives an empty string.
std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The length test makes the index of the '=' valid, and the '=' itself keeps a longer cookie
    // name that starts with this one from matching.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(trimQuotes(pair.substr(name.size() + 1)));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

// The pointer leads into args and lives no longer than they do. When a name is repeated, the first
// one counts.
const WireValue* argument(const WireValue::Fields& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg.name == name) return &arg.value;
  }
  return nullptr;
}

std::string stringArgument(const WireValue::Fields& args, std::string_view name) {
  const WireValue* value = argument(args, name);
  // A missing argument and one of another kind get the same fault, so callers with an optional
  // argument look for it with argument() first.
  if (!value || value->kind() != WireValue::Kind::String) {
    fault("InvalidArgument", fmt::format("Argument {} must be a text", name));
  }
  return value->asString();
}

// Rules are compared as whole texts, not as prefixes. The call storage.core.path.List is selected
// by "*", "List", "storage.core.path" or its full name, but not by "storage.core".
bool matches(const FaultRule& rule, std::string_view method, std::string_view call,
             std::string_view cliNs) {
  if (rule.on == "*" || rule.on == method || rule.on == call) return true;
  // Without the test for an empty namespace, a rule with an empty selector would match the calls
  // outside the CLI.
  return !cliNs.empty() && rule.on == cliNs;
}

// Reads decimal or, after 0x, hexadecimal text: "0x0200" gives 512 and "12" gives 12. The prefix
// is removed by hand because from_chars does not accept it.
std::int64_t parseClass(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The end pointer catches trailing text such as "12zz", and the error code catches values that
  // do not fit into 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    cliFault(fmt::format("Invalid class value {}", text));
  }
  return value;
}

}  // namespace

// What one request carries from step to step, so that nothing about a single call is kept in the
// shared object.
struct ManagementApi::Call {
  SoapRequest request;
  // Empty for a call outside the CLI; dispatch uses that to choose its route.
  std::string cliNs;
  // The name that fault rules are matched against, such as RetrieveProperty:summary.hardware or
  // storage.core.path.List.
  std::string name;
  std::string cookie;
  // Filled by login and copied into the answer by handle once the call has succeeded.
  std::string setCookie;
};

ManagementApi::ManagementApi(HostFixture fixture)
    : fixture_(std::make_shared<const HostFixture>(std::move(fixture))) {
  // self_ has to be filled before buildObjects, which copies its name and states into the
  // properties. The suffix stays empty, which marks a stand-alone host.
  self_.id = "ha-host";
  self_.name = "localhost";
  buildObjects();
}

// For the host id host-12 the suffix is "-host-12". It keeps the ids of different hosts apart and
// is what hostOf later reads to find the host.
ManagementApi::ManagementApi(const InventoryHost& host)
    : fixture_(host.fixture), self_(host), suffix_("-" + host.id) {
  buildObjects();
}

ManagementApi::ManagementApi(OrvelInventory inventory) {
  auto server = std::make_shared<HostFixture>();
  server->about = inventory.about;
  server->userName = inventory.userName;
  server->password = inventory.password;
  server->rejectLogin = inventory.rejectLogin;
  server->faults = std::move(inventory.faults);
  fixture_ = std::move(server);
  // The empty id marks the central server; cliAnswer refuses CLI calls because of it.
  self_.id = "";
  auto add = [this](std::string type, std::string id, WireValue::Fields properties,
                    bool vanishes = false) {
    objects_[id] = {std::move(type), WireValue::object("", std::move(properties)), vanishes};
  };
  // The root folder is the first object of the inventory, so there must be at least one. Its id is
  // read here, before the loop below moves the objects out.
  add("ServiceInstance", "ServiceInstance",
      {{"content",
        WireValue::object("ServiceContent",
                          {{"rootFolder", ref("Folder", inventory.objects.front().id)},
                           {"about", fixture_->about},
                           {"setting", ref("OptionManager", "OrvelSettings")},
                           {"sessionManager", ref("SessionManager", "SessionManager")}})}});
  add("SessionManager", "SessionManager", {});
  add("OptionManager", "OrvelSettings", {});
  for (auto& object : inventory.objects)
    add(std::move(object.type), std::move(object.id), std::move(object.properties),
        object.vanishes);
  // Each host is an API of its own with its own objects. Its hosts_ stays empty, so a call is
  // passed on one level at most.
  for (const auto& host : inventory.hosts)
    hosts_.emplace(host.id, std::unique_ptr<ManagementApi>(new ManagementApi(host)));
}

void ManagementApi::buildObjects() {
  auto add = [this](std::string type, std::string id, WireValue::Fields properties) {
    objects_[id + suffix_] = {std::move(type), WireValue::object("", std::move(properties)),
                              self_.vanishes};
  };
  const HostFixture& fixture = *fixture_;
  const std::string hostId = suffix_.empty() ? "ha-host" : self_.id;
  // Only a stand-alone host gets the tree from the service instance down to the host. Behind a
  // central server that tree comes from the inventory, and the host adds just its own objects.
  if (suffix_.empty()) {
    add("ServiceInstance", "ServiceInstance",
        {{"content",
          WireValue::object("ServiceContent",
                            {{"rootFolder", ref("Folder", "ha-folder-root")},
                             {"about", fixture.about},
                             {"setting", ref("OptionManager", "HostAgentSettings")},
                             {"sessionManager", ref("SessionManager", "ha-sessionmgr")}})}});
    add("SessionManager", "ha-sessionmgr", {});
    add("Folder", "ha-folder-root",
        {{"name", str("Datacenters")},
         {"childEntity", refs({ref("Datacenter", "ha-datacenter")})}});
    add("Datacenter", "ha-datacenter",
        {{"name", str("ha-datacenter")}, {"hostFolder", ref("Folder", "ha-folder-host")}});
    add("Folder", "ha-folder-host",
        {{"name", str("host")}, {"childEntity", refs({ref("ComputeResource", "ha-compute-res")})}});
    add("ComputeResource", "ha-compute-res",
        {{"name", str("localhost")}, {"host", refs({ref("HostSystem", "ha-host")})}});
  }
  add("OptionManager", "HostAgentSettings", {});
  // The same memory and runtime values are placed both at the top level and inside summary, so the
  // two paths to each of them agree.
  WireValue memory = WireValue::integer(fixture.memorySize);
  WireValue runtime = WireValue::object(
      "HostRuntimeInfo", {{"connectionState", str(self_.connectionState)},
                          {"inMaintenanceMode", WireValue::boolean(self_.maintenanceMode)}});
  // The references under configManager carry the suffix by hand; they have to equal the ids that
  // add builds for the same objects.
  WireValue properties = WireValue::object(
      "",
      {{"name", str(self_.name)},
       {"hardware",
        WireValue::object(
            "HostHardwareInfo",
            {{"systemInfo", WireValue::object("HostSystemInfo", {{"vendor", str(fixture.vendor)},
                                                                 {"model", str(fixture.model)}})},
             {"memorySize", memory}})},
       {"runtime", runtime},
       {"summary",
        WireValue::object(
            "HostListSummary",
            {{"hardware", WireValue::object("HostHardwareSummary", {{"vendor", str(fixture.vendor)},
                                                                    {"model", str(fixture.model)},
                                                                    {"memorySize", memory}})},
             {"runtime", runtime},
             {"config", WireValue::object("HostConfigSummary", {{"name", str(self_.name)},
                                                                {"product", fixture.about}})}})},
       {"configManager",
        WireValue::object(
            "HostConfigManager",
            {{"kernelModuleSystem", ref("HostKernelModuleSystem", "kernelModuleSystem" + suffix_)},
             {"storageSystem", ref("HostStorageSystem", "storageSystem" + suffix_)},
             {"advancedOption", ref("OptionManager", "HostAgentSettings" + suffix_)}})}});
  // Stored directly because add would append the suffix to an id that already names the host,
  // turning host-12 into host-12-host-12.
  objects_[hostId] = {"HostSystem", std::move(properties), self_.vanishes};
  add("HostKernelModuleSystem", "kernelModuleSystem", {});
  add("HostStorageSystem", "storageSystem", {});
  add("InternalDynamicTypeManager", "ha-dynamic-type-manager", {});
}

// Looks through this API's own rules first and through the fixture's only when none of those
// matched. Within a list the first match ends the search.
void ManagementApi::applyFaults(const Call& call, ApiAnswer& answer) const {
  auto apply = [&](const std::vector<FaultRule>& rules) {
    for (const auto& rule : rules) {
      if (!matches(rule, call.request.method, call.name, call.cliNs)) continue;
      // A SOAP fault replaces the result at once. The other kinds are only noted in the answer for
      // the code that delivers it, and the call is still carried out.
      if (rule.kind == FaultRule::Kind::SoapFault) fault("SystemError", rule.message);
      // Points into the rule lists of this API, so the answer must not be used after they are
      // gone.
      answer.deliveryFault = &rule;
      return true;
    }
    return false;
  };
  if (!apply(self_.faults)) apply(fixture_->faults);
}

ManagementApi* ManagementApi::hostOf(const std::string& id) const {
  if (hosts_.empty()) return nullptr;
  // A host's objects are its HostSystem id ("host-12") or a host's own ids followed by
  // "-host-12"; central server ids never contain "host-" otherwise.
  std::size_t at = id.rfind("host-");
  // In "storageSystem-host-12" the search stops at position 14, after a dash, and the rest,
  // "host-12", is the key. An id such as "ghost-1" fails the dash test and stays with the central
  // server.
  if (at == std::string::npos || (at > 0 && id[at - 1] != '-')) return nullptr;
  auto found = hosts_.find(id.substr(at));
  return found == hosts_.end() ? nullptr : found->second.get();
}

ApiAnswer ManagementApi::handle(std::string_view soapAction, std::string_view cookie,
                                std::string_view body) {
  ApiAnswer answer;
  std::string ns = namespaceOf(soapAction);
  // The checks of the request itself are inside the block too, so a bad SOAPAction or body ends as
  // a fault answer rather than an exception for the caller.
  try {
    if (ns.empty()) fault("InvalidRequest", "The request names no API version in its SOAPAction");
    Call call;
    try {
      call.request = parseSoapRequest(body);
    } catch (const BindingError& e) {
      fault("InvalidRequest", e.what());
    }
    const std::string& method = call.request.method;
    // A CLI call is recognized by the type of the object it addresses, not by its method name.
    if (const CliNamespace* cli = findCliNamespaceByWireType(call.request.self.type)) {
      call.cliNs = cli->ns;
      call.name = fmt::format("{}.{}", cli->ns, method);
    } else if (method == "RetrieveProperty") {
      const WireValue* path = argument(call.request.args, "path");
      // A missing or non-text path leaves the name without one; retrieveProperty refuses such a
      // call later.
      call.name =
          fmt::format("RetrieveProperty:{}",
                      path && path->kind() == WireValue::Kind::String ? path->asString() : "");
    } else {
      call.name = method;
    }
    // Set before the faults are applied, so an answer that a rule turned into a fault still tells
    // which call it was.
    answer.call = call.name;
    call.cookie = cookieValue(cookie, kSessionCookie);
    // Comes before the session check, so rules also strike calls that are not logged in.
    applyFaults(call, answer);
    WireValue result;
    if (ManagementApi* host = hostOf(call.request.self.value)) {
      answer.call = fmt::format("{}: {}", host->self_.name, call.name);
      // Sessions belong to the central server, so its own set is asked before the host sees the
      // call.
      if (!hasSession(call.cookie)) fault("NotAuthenticated", "The session is not authenticated.");
      // A delivery fault chosen by the server's rules stands; the host's rules are then not looked
      // at.
      if (!answer.deliveryFault) host->applyFaults(call, answer);
      // Noted before the dispatch, so a fault thrown by the host is held back just like a result.
      answer.holdBack = host->self_.latency;
      result = host->dispatchForServer(call);
    } else {
      result = dispatch(call);
    }
    answer.body = serializeSoapResponse(ns, method, result);
    answer.setCookie = call.setCookie;
  } catch (const ApiFault& f) {
    // SOAP over HTTP sends faults with status 500.
    answer.status = 500;
    answer.body = serializeSoapFault(f.message, f.detail);
  }
  return answer;
}

WireValue ManagementApi::dispatchForServer(Call& call) {
  const SoapRequest& request = call.request;
  // Tested before the connection state, so a vanished host gives the same fault whether or not it
  // was connected.
  if (self_.vanishes) {
    fault("ManagedObjectNotFound",
          fmt::format("The object {}:{} has already been deleted or has not been completely "
                      "created",
                      request.self.type, request.self.value));
  }
  // What the central server keeps of a host it cannot reach: its name, state and summary.
  const bool kept = request.method == "RetrieveProperty" && call.cliNs.empty() &&
                    (call.name == "RetrieveProperty:name" ||
                     call.name.rfind("RetrieveProperty:runtime", 0) == 0 ||
                     call.name.rfind("RetrieveProperty:summary", 0) == 0);
  // On an unreachable host RetrieveProperty:summary.config.product is still answered, while
  // RetrieveProperty:hardware.memorySize gets this fault.
  if (self_.connectionState != "connected" && !kept) {
    fault("HostNotConnected",
          fmt::format("The host {} is {}", self_.name,
                      self_.connectionState == "disconnected" ? "disconnected" : "not responding"));
  }
  // The server checked the session; the host's own is not asked for.
  call.cookie.clear();
  return dispatch(call, /*sessionChecked=*/true);
}

// A request without a cookie asks for an empty key, which login never stores because its keys have
// 32 characters.
bool ManagementApi::hasSession(std::string_view cookie) {
  std::lock_guard lock(mutex_);
  return sessions_.count(std::string(cookie)) > 0;
}

WireValue ManagementApi::dispatch(Call& call, bool sessionChecked) {
  const SoapRequest& request = call.request;
  const std::string& method = request.method;
  // Reading the service instance and logging in must work without a session, or a client could
  // never get one.
  bool open = sessionChecked || request.self.type == "ServiceInstance" ||
              (request.self.type == "SessionManager" && method == "Login");
  if (!open && !hasSession(call.cookie)) {
    fault("NotAuthenticated", "The session is not authenticated.");
  }
  // CLI handlers have no entry in objects_, so this has to come before the lookup; cliAnswer
  // checks their ids itself.
  if (!call.cliNs.empty()) return invokeCli(call);

  auto found = objects_.find(request.self.value);
  // An existing id addressed with another type is answered like an unknown one.
  if (found == objects_.end() || found->second.type != request.self.type ||
      found->second.vanishes) {
    fault("ManagedObjectNotFound",
          fmt::format("The object {}:{} does not exist", request.self.type, request.self.value));
  }
  const ManagedObject& object = found->second;
  if (method == "RetrieveProperty") return retrieveProperty(call, object);
  if (object.type == "ServiceInstance" && method == "RetrieveServiceContent") {
    return object.properties.field("content");
  }
  if (object.type == "SessionManager" && method == "Login") return login(call);
  if (object.type == "SessionManager" && method == "Logout") {
    std::lock_guard lock(mutex_);
    sessions_.erase(call.cookie);
    return {};
  }
  if (object.type == "HostSystem" && method == "RetrieveDynamicTypeManager") {
    return ref("InternalDynamicTypeManager", "ha-dynamic-type-manager" + suffix_);
  }
  if (object.type == "InternalDynamicTypeManager" && method == "QueryTypeInfo") {
    std::string name = stringArgument(request.args, "typeName");
    // Uses the same gaps as invokeCli, so the type description and the answers leave out the same
    // columns.
    WireValue info = cliTypeInfo(name, fixture_->cliLacks);
    if (info.isUnset()) fault("InvalidArgument", fmt::format("The host knows no type {}", name));
    return info;
  }
  if (object.type == "HostKernelModuleSystem" && method == "QueryModules") {
    return fixture_->kernelModules;
  }
  if (object.type == "HostStorageSystem" && method == "QueryDisksForKora") {
    return queryDisksForKora(call);
  }
  if (object.type == "OptionManager" && method == "QueryOptions") return queryOptions(call);
  fault("MethodNotFound", fmt::format("The object {} has no method {}", object.type, method));
}

// Follows a dotted path one name at a time. "summary.hardware.vendor" goes from the host's
// properties to summary, then to hardware, and returns the vendor text.
WireValue ManagementApi::retrieveProperty(const Call& call, const ManagedObject& object) {
  std::string path = stringArgument(call.request.args, "path");
  const WireValue* at = &object.properties;
  std::string_view rest = path;
  bool first = true;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view name = rest.substr(0, dot);
    bool known = false;
    if (at->kind() == WireValue::Kind::Object) {
      for (const auto& field : at->fields()) known = known || field.name == name;
    }
    // An unknown first name is a fault, and so is a step below a plain value, as in "name.x". An
    // unknown name further down inside an object, such as "summary.x", is not: it gives an unset
    // result.
    if (!known && (first || at->kind() != WireValue::Kind::Object)) {
      fault("InvalidProperty",
            fmt::format("The property path '{}' is not valid for {}", path, object.type));
    }
    at = &at->field(name);
    first = false;
    // An unset value ends the walk even when names remain, so "summary.x.y" is unset too.
    if (dot == std::string_view::npos || at->isUnset()) return *at;
    rest.remove_prefix(dot + 1);
  }
}

WireValue ManagementApi::login(Call& call) {
  std::string user = stringArgument(call.request.args, "userName");
  std::string password = stringArgument(call.request.args, "password");
  // A wrong user, a wrong password and the rejectLogin switch share one fault, so the client
  // cannot tell them apart.
  if (fixture_->rejectLogin || user != fixture_->userName || password != fixture_->password) {
    fault("InvalidLogin", "Cannot complete login due to an incorrect user name or password.");
  }
  std::string key = randomKey();
  {
    // The block holds the lock for the insertion alone.
    std::lock_guard lock(mutex_);
    sessions_.insert(key);
  }
  // The key the session set holds is also the cookie's value; cookieValue picks it out of later
  // requests and hasSession looks it up.
  call.setCookie = fmt::format("{}={}; Path=/; HttpOnly; Secure", kSessionCookie, key);
  return WireValue::object("UserSession",
                           {{"key", str(key)},
                            {"userName", str(user)},
                            {"fullName", str(user)},
                            {"loginTime", WireValue::string(utcNow(), "xsd:dateTime")}});
}

// Removes the columns this host lacks after cliAnswer has finished. The PCI filter thus still
// works on DeviceClass when that column is hidden from the client.
WireValue ManagementApi::invokeCli(const Call& call) {
  WireValue answer = cliAnswer(call);
  auto gap = fixture_->cliLacks.find(call.cliNs);
  if (gap == fixture_->cliLacks.end()) return answer;
  auto trim = [&](const WireValue& row) {
    WireValue::Fields kept;
    for (const auto& field : row.fields()) {
      // The remaining fields keep their order: a row of A, B and C on a host lacking B becomes A
      // and C.
      if (gap->second.count(field.name) == 0) kept.push_back(field);
    }
    return WireValue::object(row.wireType(), std::move(kept));
  };
  if (answer.kind() == WireValue::Kind::Object) return trim(answer);
  // A result that is neither a row nor a list, such as an unset one, has no columns and passes
  // unchanged.
  if (answer.kind() != WireValue::Kind::Array) return answer;
  WireValue rows = WireValue::array(answer.wireType());
  for (const auto& row : answer.asArray()) rows.append(trim(row));
  return rows;
}

WireValue ManagementApi::cliAnswer(const Call& call) {
  const SoapRequest& request = call.request;
  // Dereferenced without a test because handle took the name from the schema; the method must not
  // be called with an empty cliNs.
  const CliNamespace& ns = *findCliNamespace(call.cliNs);
  // A central server has no CLI of its own: only its hosts' handlers answer.
  if (self_.id.empty() || request.self.value != cliHandlerId(ns.ns) + suffix_) {
    fault("ManagedObjectNotFound",
          fmt::format("The object {}:{} does not exist", request.self.type, request.self.value));
  }
  const CliMethod* method = nullptr;
  for (const auto& candidate : ns.methods) {
    if (candidate.name == request.method) method = &candidate;
  }
  if (!method) {
    fault("MethodNotFound",
          fmt::format("The namespace {} has no command {}", ns.ns, request.method));
  }
  // Unknown arguments are reported before missing ones, so a misspelt required argument is named
  // as the caller wrote it.
  for (const auto& arg : request.args) {
    bool known = false;
    for (const auto& param : method->params) known = known || param.name == arg.name;
    if (!known) cliFault(fmt::format("Unknown argument {} for {}", arg.name, call.name));
  }
  for (const auto& param : method->params) {
    if (!param.optional && !argument(request.args, param.name)) {
      cliFault(fmt::format("Missing required argument {} for {}", param.name, call.name));
    }
  }

  // Stays null when the fixture says nothing about the command, which is handled differently below
  // for lists, single rows and keyed commands.
  const CliAnswer* answer = nullptr;
  if (auto nsData = fixture_->cli.find(ns.ns); nsData != fixture_->cli.end()) {
    if (auto data = nsData->second.find(method->name); data != nsData->second.end()) {
      answer = &data->second;
    }
  }
  std::string resultType = cliResultWireName(ns.ns, *method);
  WireValue empty = method->returnsArray ? WireValue::array(arrayTypeOf(resultType)) : WireValue();
  // A keyed command needs an exact match. Without one it fails, even if it returns a list, and
  // whether or not the fixture has other keys.
  if (!method->keyParam.empty()) {
    std::string key = stringArgument(request.args, method->keyParam);
    if (answer) {
      if (auto hit = answer->byKey.find(key); hit != answer->byKey.end()) return hit->second;
    }
    cliFault(fmt::format("No {} named {} on this host", method->keyParam, key));
  }
  if (!answer) {
    // No data for a list command means an empty list, while a command with a single row has
    // nothing to return and fails.
    if (method->returnsArray) return empty;
    cliFault(fmt::format("The command {} has no answer on this host", call.name));
  }
  // The PCI listing filters by device class; "mask" marks the class bits that are ignored.
  const WireValue* classArg = argument(request.args, "class");
  if (ns.ns == "hardware.pci" && classArg) {
    std::int64_t wanted = parseClass(stringArgument(request.args, "class"));
    std::int64_t mask =
        argument(request.args, "mask") ? parseClass(stringArgument(request.args, "mask")) : 0;
    for (const auto& row : answer->always.asArray()) {
      const WireValue& deviceClass = row.field("DeviceClass");
      // With class 0x0200 and mask 0x00ff, a device of class 0x0280 compares as 0x0200 and is
      // listed, while 0x0300 is not. Without a mask the classes must be equal. Rows without a
      // class are left out.
      if (!deviceClass.isUnset() && (deviceClass.asInt() & ~mask) == (wanted & ~mask)) {
        empty.append(row);
      }
    }
    return empty;
  }
  return answer->always;
}

WireValue ManagementApi::queryDisksForKora(const Call& call) const {
  const WireValue* names = argument(call.request.args, "disk");
  WireValue results = WireValue::array("ArrayOfKoraDiskResult");
  auto add = [&results](const KoraDisk& disk) {
    results.append(WireValue::object(
        "KoraDiskResult",
        {{"disk", WireValue::object("ScsiDisk", {{"canonicalName", str(disk.canonicalName)},
                                                 {"uuid", str(disk.uuid)}})},
         {"storagePoolDiskState", str(disk.state)}}));
  };
  // No argument means all disks. An empty array is different: it names no disk and gives an empty
  // result.
  if (!names) {
    for (const auto& disk : fixture_->disksForKora) add(disk);
    return results;
  }
  if (names->kind() != WireValue::Kind::Array) fault("InvalidArgument", "disk must be an array");
  // Results follow the order of the request. A name given twice is answered twice, and a name the
  // host does not have is passed over without a fault.
  for (const auto& name : names->asArray()) {
    if (name.kind() != WireValue::Kind::String) fault("InvalidArgument", "disk names are texts");
    for (const auto& disk : fixture_->disksForKora) {
      if (disk.canonicalName == name.asString()) add(disk);
    }
  }
  return results;
}

WireValue ManagementApi::queryOptions(const Call& call) const {
  const WireValue* nameArg = argument(call.request.args, "name");
  std::string name = nameArg ? stringArgument(call.request.args, "name") : "";
  // A name ending in a dot selects a whole branch: "Disk." finds "Disk.A" and "Disk.B", but "Disk"
  // finds only an option of exactly that name. The empty name selects all options and is tested
  // first because back() needs a character.
  bool prefix = name.empty() || name.back() == '.';
  WireValue results = WireValue::array("ArrayOfOptionValue");
  for (const auto& [key, value] : fixture_->options) {
    if (prefix ? key.rfind(name, 0) == 0 : key == name) {
      results.append(WireValue::object("OptionValue", {{"key", str(key)}, {"value", str(value)}}));
    }
  }
  // A name that matches nothing gives an empty array, not a fault.
  return results;
}

}  // namespace kora::sim
