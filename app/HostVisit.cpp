#include "app/HostVisit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/HostLogBlock.h"
#include "app/HostReport.h"
#include "app/HostTrust.h"
#include "app/Prompts.h"
#include "app/TestOverrides.h"
#include "binding/BindingErrors.h"
#include "binding/ConnectionRegistry.h"
#include "binding/CurlTransport.h"
#include "binding/SoapStubAdapter.h"
#include "binding/TypeRegistry.h"
#include "support/Log.h"

namespace kora {

namespace {

// Used for the version queries only; visits name their own version. A kept transport can serve
// both because connect builds a new stub around it.
constexpr const char* kOrderingVersion = "tal.version.version9";
// How many hosts are asked for their versions at once, at least.
constexpr size_t kOrderingQueries = 8;

// The deadline is a fixed point in time counted from this call, so it has to be computed when the
// work starts. Without a timeout there is no deadline. The steady clock keeps changes of the
// system time from moving it.
std::optional<std::chrono::steady_clock::time_point> deadlineAfter(
    std::optional<std::chrono::milliseconds> hostTimeout) {
  if (!hostTimeout) return std::nullopt;
  return std::chrono::steady_clock::now() + *hostTimeout;
}

std::unique_ptr<CurlTransport> openTransport(const std::string& hostname,
                                             std::optional<std::chrono::milliseconds> hostTimeout,
                                             std::stop_token stop) {
  // A malformed name throws here, before any transport exists.
  HostAddress address = ParseHostAddress(hostname);
  TransportOptions options;
  options.deadline = deadlineAfter(hostTimeout);
  options.stop = std::move(stop);
  return std::make_unique<CurlTransport>(address.host, address.port, "/sdk", options);
}

// The transports the version queries used, each kept for its host's visit with its TLS session
// but not its connection: the visit resumes the session instead of asking the host for a second
// full handshake, and a fleet waiting for its visits holds no connections open. A host named
// twice has one; its second visit starts afresh.
struct KeptConnections {
  // Guards byHost, which the threads asking for versions fill at the same time.
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<CurlTransport>> byHost;
};

KeptConnections& kept() {
  // The language makes this initialization happen once, even when several threads arrive here
  // first together.
  static KeptConnections instance;
  return instance;
}

// Removes the entry as it hands the transport over, so no two visits can share one. Returns null
// when the host has none, and the caller then opens its own.
std::unique_ptr<CurlTransport> takeKept(const std::string& hostname) {
  std::lock_guard lock(kept().mutex);
  auto it = kept().byHost.find(hostname);
  if (it == kept().byHost.end()) return nullptr;
  std::unique_ptr<CurlTransport> transport = std::move(it->second);
  kept().byHost.erase(it);
  return transport;
}

// Lets the version query's stub use a transport that stays with the host for its visit.
class BorrowedTransport : public Transport {
 public:
  // The stub owns this wrapper but not the transport behind it, so destroying the stub leaves that
  // transport alive. The inner transport must outlive the wrapper.
  explicit BorrowedTransport(Transport& inner) : inner_(inner) {}
  HttpAnswer post(const std::string& soapAction, const std::string& envelope) override {
    return inner_.post(soapAction, envelope);
  }
  std::string cookie() const override { return inner_.cookie(); }
  void close() override { inner_.close(); }
  std::string endpoint() const override { return inner_.endpoint(); }

 private:
  Transport& inner_;
};

std::shared_ptr<SoapStubAdapter> connect(const std::string& hostname, const std::string& version,
                                         std::optional<std::chrono::milliseconds> hostTimeout,
                                         std::stop_token stop) {
  std::unique_ptr<CurlTransport> transport = takeKept(hostname);
  if (transport) {
    // The kept transport still carries the deadline and stop token of its version query. With a
    // timeout of 60 seconds and a visit that starts five minutes later, the old deadline would
    // already have passed.
    transport->setDeadline(deadlineAfter(hostTimeout));
    transport->setStop(std::move(stop));
  } else {
    transport = openTransport(hostname, hostTimeout, std::move(stop));
  }
  return std::make_shared<SoapStubAdapter>(std::move(transport), version);
}

template <typename T>
T first(std::vector<T> items, std::string_view what) {
  // The check must come before front(), which is undefined on an empty vector. `what` names the
  // missing level in the message.
  if (items.empty()) throw KoraError(fmt::format("The host's inventory has no {}", what));
  return std::move(items.front());
}

// A visit that failed: logged and rendered as the host's error tab.
RenderedHost failedVisit(const std::string& hostname, const std::exception& e) {
  if (dynamic_cast<const TlsError*>(&e) && KnownHostsGovern(hostname)) {
    // Skipping the check would send the password to whoever answers: no advice to.
    logger().error("{}", e.what());
  } else if (dynamic_cast<const TlsError*>(&e)) {
    logger().error(
        "The server SSL certificate might be self-signed, expired, untrusted, "
        "unverifiable, etc...");
    logger().error("Please use the --noSSLVerify option to override.");
  } else {
    logger().debug("ProcessHost Exception: {}", e.what());
    logger().error("Connect to Remote Host {} Error. Please check host connection", hostname);
  }
  RenderedHost failed;
  failed.fragment = RenderHostError(hostname, e);
  failed.summary.error = e.what();
  return failed;
}

// Host and port of a host name as given, the host's characters not yet checked.
HostAddress splitHostAddress(const std::string& hostname) {
  // Three forms are told apart. "[::1]:8443" gives host "::1" and port 8443, "host1:8443" has
  // exactly one colon and is split there, and "fe80::1" has several and is taken whole as an
  // address. Without a port, the default in HostAddress stays.
  std::string_view portText;
  HostAddress address;
  if (!hostname.empty() && hostname.front() == '[') {
    size_t close = hostname.find(']');
    if (close == std::string::npos) {
      throw KoraError(fmt::format("Host name {} lacks its closing ']'", hostname));
    }
    // For "[::1]" the closing bracket is at index 4, so three characters are taken.
    address.host = hostname.substr(1, close - 1);
    // A view into hostname itself, not into a temporary substring, so that portText stays valid
    // after this block.
    std::string_view rest = std::string_view(hostname).substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      throw KoraError(fmt::format("Host name {} has text after ']'", hostname));
    }
    if (!rest.empty())
      portText = rest.substr(1);
    else
      return address;
  } else if (std::count(hostname.begin(), hostname.end(), ':') == 1) {
    size_t colon = hostname.find(':');
    address.host = hostname.substr(0, colon);
    portText = std::string_view(hostname).substr(colon + 1);
  } else {
    address.host = hostname;  // a name, or an IPv6 address without a port
    return address;
  }
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text must be a number from 1 to 65535. Comparing `end` rejects "443x"; an empty
  // text, as in "host1:", and a number too large for an int are reported through ec.
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
    throw KoraError(fmt::format("Host name {} has an invalid port", hostname));
  }
  address.port = port;
  return address;
}

}  // namespace

HostAddress ParseHostAddress(const std::string& hostname) {
  HostAddress address = splitHostAddress(hostname);
  // Catches forms the split lets through, such as ":443" and "[]".
  if (address.host.empty()) throw KoraError("A host name is empty");
  // Letters, digits, '.', '-' and '_' make a name; ':' and a zone's '%' an IPv6 address.
  auto odd = std::find_if(address.host.begin(), address.host.end(), [](char c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    return !std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
           c != ':' && c != '%';
  });
  if (odd != address.host.end()) {
    throw KoraError(
        fmt::format("Host name {} has a character no host name can have: '{}'", hostname, *odd));
  }
  return address;
}

std::pair<ServiceInstance, ServiceContent> ConnectToRemoteRagentd(
    const std::string& hostname, const std::string& username, const std::string& password,
    const std::string& version, std::optional<std::chrono::milliseconds> hostTimeout,
    std::stop_token stop) {
  return LoginToRagentd(connect(hostname, version, hostTimeout, std::move(stop)), username,
                        password);
}

std::pair<ServiceInstance, ServiceContent> LoginToRagentd(std::shared_ptr<StubAdapter> stub,
                                                          const std::string& username,
                                                          const std::string& password) {
  ServiceInstance si("ServiceInstance", std::move(stub));
  // The content has to be fetched before the login, since the session manager that performs the
  // login is part of it.
  ServiceContent content = si.RetrieveServiceContent();
  content.sessionManager.Login(username, password);
  return {std::move(si), std::move(content)};
}

CollectedHost CollectLoggedInHost(const ServiceContent& content, const std::string& hostname,
                                  const std::string& password) {
  // Walks down from the root folder to a datacenter, a compute resource and a host, taking the
  // first entry at each level. An empty level throws an error that names it.
  Datacenter datacenter(first(content.rootFolder.childEntity(), "datacenter"));
  ComputeResource computeResource(first(datacenter.hostFolder().childEntity(), "compute resource"));
  HostSystem host = first(computeResource.host(), "host");
  return CollectHostReport(host, hostname, password);
}

RenderedHost RenderLoggedInHost(const ServiceContent& content, const std::string& hostname,
                                const std::string& password) {
  return RenderCollectedHost(CollectLoggedInHost(content, hostname, password), hostname);
}

namespace {

// A null failure means that version holds the answer. The failure decides: if closing the
// transport throws after the version was read, both are set and the host counts as failed.
struct VersionAnswer {
  std::string version;
  std::exception_ptr failure;
};

// Asks the hosts for their versions, several at once: a far host's handshake is mostly waiting.
// No visit starts before every host has answered, so as many are asked at once as will be
// visited at once (`parallel`, at least kOrderingQueries): fewer would hold a large fleet's
// visits back by a long tail of queries.
// Unless `keepGoing`, no host is asked after one failed; those asked already are all before it.
// Each host's log lines are passed on in the order given.
std::vector<VersionAnswer> askVersions(const std::vector<std::string>& hostnames,
                                       std::optional<std::chrono::milliseconds> hostTimeout,
                                       const std::stop_token& stop, bool keepGoing,
                                       size_t parallel) {
  // Sized in advance so that each thread writes only to the slot of the host it claimed. That
  // needs no lock, because the slots are read only after the threads have ended.
  std::vector<VersionAnswer> answers(hostnames.size());
  std::vector<std::vector<spdlog::details::log_msg_buffer>> logs(hostnames.size());
  // Guards next and failed, not the kept transports, which have their own mutex.
  std::mutex mutex;
  size_t next = 0;
  bool failed = false;
  auto ask = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::lock_guard lock(mutex);
        // Testing and claiming happen under one lock, so no host is claimed twice. Indexes are
        // handed out in ascending order, so everything below next has been asked.
        if ((failed && !keepGoing) || next == hostnames.size()) return;
        i = next++;
      }
      HostLogBlock block;
      try {
        std::unique_ptr<CurlTransport> transport = openTransport(hostnames[i], hostTimeout, stop);
        {
          // The inner block destroys the stub, which refers to the transport, before the transport
          // is closed and moved away. No login is made for this query.
          ServiceInstance si("ServiceInstance", std::make_shared<SoapStubAdapter>(
                                                    std::make_unique<BorrowedTransport>(*transport),
                                                    kOrderingVersion));
          answers[i].version = si.content().about.version;
        }
        transport->close();
        std::lock_guard lock(kept().mutex);
        // For a host named twice, try_emplace keeps the first transport and leaves this one
        // unmoved, to be destroyed at the end of the try block.
        kept().byHost.try_emplace(hostnames[i], std::move(transport));
      } catch (...) {
        // Everything is caught because an exception that leaves a thread's function would
        // terminate the program. The pointer carries it to the calling thread.
        answers[i].failure = std::current_exception();
        std::lock_guard lock(mutex);
        failed = true;
      }
      // Placed after the catch so that a failed host's log lines are kept too.
      logs[i] = block.Release();
    }
  };
  {
    std::vector<std::jthread> askers;
    const size_t atOnce = std::max(kOrderingQueries, parallel);
    // Counting starts at 1 because the calling thread asks as well. With 20 hosts and parallel at
    // 4, the minimum of 8 applies: seven threads plus the caller. With no hosts, no thread starts
    // and ask returns at once. The threads are joined when this block ends, before any answer is
    // read.
    for (size_t n = 1; n < std::min(atOnce, hostnames.size()); ++n) {
      askers.emplace_back(ask);
    }
    ask();
  }
  // After a failure without keepGoing, the hosts from next on were never asked, so their empty
  // slots are dropped.
  answers.resize(next);
  for (size_t i = 0; i < next; ++i) {
    HostLogBlock::Pass(std::move(logs[i]));
    // What the hosts asked alongside the first to fail logged is not told: the run ends there.
    if (answers[i].failure && !keepGoing) {
      // The result then ends with the first failure in the given order, not the first in time. If
      // hosts 1 and 3 of five both fail, entries 0 and 1 remain.
      answers.resize(i + 1);
      break;
    }
  }
  return answers;
}

std::vector<std::string> newestFirst(std::vector<std::pair<std::string, std::string>> versions) {
  // Being stable, the sort leaves hosts of equal version in the order they were given: A at
  // "7.0.3", B at "8.0.2" and C at "7.0.3" come out as B, A, C.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> order;
  for (auto& [hostname, version] : versions) order.push_back(std::move(hostname));
  return order;
}

}  // namespace

std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames,
                                           std::optional<std::chrono::milliseconds> hostTimeout,
                                           std::stop_token stop, std::size_t parallel) {
  std::vector<VersionAnswer> answers = askVersions(hostnames, hostTimeout, stop, false, parallel);
  std::vector<std::pair<std::string, std::string>> versions;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i].failure) {
      versions.emplace_back(hostnames[i], std::move(answers[i].version));
      continue;
    }
    try {
      std::rethrow_exception(answers[i].failure);
    } catch (const CertificateChangedError& e) {
      // The refusal says all there is to say; no cause below it.
      logger().error("{}", e.what());
      throw KoraError(e.what());
    } catch (const CertificateVerificationError&) {
      std::throw_with_nested(KoraError(fmt::format(
          "SSL error with host: {}. Try to add argument \"--noSSLVerify\" to skip SSL check",
          hostnames[i])));
    } catch (const std::exception&) {
      std::throw_with_nested(KoraError(fmt::format("Something wrong with host: {}", hostnames[i])));
    }
  }
  return newestFirst(std::move(versions));
}

HostOrdering OrderAllHostsByVersion(const std::vector<std::string>& hostnames,
                                    std::optional<std::chrono::milliseconds> hostTimeout,
                                    std::stop_token stop, std::size_t parallel) {
  std::vector<VersionAnswer> answers = askVersions(hostnames, hostTimeout, stop, true, parallel);
  HostOrdering ordering;
  std::vector<std::pair<std::string, std::string>> versions;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].failure) {
      // The original exception is kept with the host name, so that RenderUnansweredHost can later
      // make the same error tab a failed visit gets.
      ordering.unanswered.emplace_back(hostnames[i], answers[i].failure);
    } else {
      versions.emplace_back(hostnames[i], std::move(answers[i].version));
    }
  }
  ordering.order = newestFirst(std::move(versions));
  return ordering;
}

RenderedHost RenderUnansweredHost(const std::string& hostname, std::exception_ptr failure) {
  try {
    // The pointer must not be null, which rethrow_exception requires. Rethrowing recovers the
    // type, so a TLS failure still gets its certificate advice.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return failedVisit(hostname, e);
  } catch (...) {
    return failedVisit(hostname, KoraError(describeCurrentException()));
  }
}

GatheredHost GatherHost(const std::string& hostname, const RunArguments& args,
                        std::stop_token stop) {
  // Each visit reads the host's CLI answers with the host's own description of its records, even
  // while other hosts are visited at once.
  TypeRegistry::ThreadScope hostTypes;
  try {
    auto [si, content] =
        ConnectToRemoteRagentd(hostname, args.username, args.password.value_or(""),
                               "tal.version.version15", args.host_timeout, std::move(stop));
    CollectedHost collected = CollectLoggedInHost(content, hostname, args.password.value_or(""));
    // Collecting does not know the target release, so it is added here for RenderCollectedHost to
    // use.
    collected.targetRelease = args.target_release;
    if (std::vector<std::string> overrides = TestOverridesInEffect(); !overrides.empty()) {
      logger().warn("Test overrides applied to host {}: {}", hostname,
                    JoinTestOverrides(overrides));
    }
    return collected;
  } catch (const std::exception& e) {
    return failedVisit(hostname, e);
  }
}

RenderedHost FinishVisit(GatheredHost gathered, const std::string& hostname) {
  // A failed visit was logged and rendered when it was gathered, so it passes through without
  // being logged again.
  if (auto* failed = std::get_if<RenderedHost>(&gathered)) return std::move(*failed);
  try {
    // Checking and rendering can throw too, and then the host gets an error tab in place of its
    // report.
    return RenderCollectedHost(std::get<CollectedHost>(std::move(gathered)), hostname);
  } catch (const std::exception& e) {
    return failedVisit(hostname, e);
  }
}

RenderedHost VisitHost(const std::string& hostname, const RunArguments& args,
                       std::stop_token stop) {
  // Gathering is finished, with its result in hand, before rendering begins. The two halves can
  // therefore also be called apart, with other work in between.
  return FinishVisit(GatherHost(hostname, args, std::move(stop)), hostname);
}

void PauseAfterFailure(const RenderedHost& visit, const RunArguments& args, Console& console) {
  // A run without interaction must not wait for a key, so the pause needs both a failure and a
  // user.
  if (visit.summary.error && !args.non_interactive) {
    PressEnterToContinue("Please review error.", console);
  }
}

RenderedHost ProcessHost(const std::string& hostname, const RunArguments& args, Console& console) {
  RenderedHost rendered = VisitHost(hostname, args);
  PauseAfterFailure(rendered, args, console);
  return rendered;
}

void CloseAllConnections() {
  ConnectionRegistry::CloseAll();
  // Transports still in the store belong to hosts that were asked for their version but whose
  // visit never took them; clearing the map destroys them.
  std::lock_guard lock(kept().mutex);
  kept().byHost.clear();
}

}  // namespace kora
