#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "app/visits/HostAddress.h"
#include "app/visits/HostConnections.h"
#include "app/visits/HostOrdering.h"
#include "binding/HostSystem.h"
#include "binding/ServiceInstance.h"

namespace kora {

/// Connects to a host over HTTPS and logs in with the user and password. Throws the binding's
/// failures (CertificateVerificationError, TlsError, SoapFault, ...) unchanged. Once `stop` is
/// stopped, the connection's calls fail (TransportError).
std::pair<ServiceInstance, ServiceContent> ConnectToRemoteRagentd(
    const std::string& hostname, const std::string& username, const std::string& password,
    const std::string& version = "tal.version.version15",
    std::optional<std::chrono::milliseconds> hostTimeout = std::nullopt, std::stop_token stop = {});

/// Logs in over a connection made already (ConnectToRemoteRagentd's second half).
std::pair<ServiceInstance, ServiceContent> LoginToRagentd(std::shared_ptr<StubAdapter> stub,
                                                          const std::string& username,
                                                          const std::string& password);

/// What a host's tab is made from, read from the host before the list is needed.
struct CollectedHost {
  KoraHostHclInfo record;
  HostSystemInfo systemInfo;
  /// The release the host is also checked at (the list's name), when one was asked for.
  std::optional<std::string> targetRelease;
};

/// Reads a host's hardware and system information. Throws when the host cannot be read or its
/// record lacks the release name.
CollectedHost CollectHostReport(const HostSystem& host, const std::string& hostname,
                                const std::string& password = {});

/// Checks a collected host against the list in force (and a copy of it at its target release,
/// checked first so that neither sees the other's verdicts) and judges it. Throws when the record
/// cannot be checked or judged.
HostResult CheckCollectedHost(CollectedHost collected, const std::string& hostname,
                              const Judging& judging);

/// Collects the one host of a logged-in session. Throws what the host's answers or the binding
/// throw, and KoraError when the inventory lacks a datacenter, compute resource or host.
CollectedHost CollectLoggedInHost(const ServiceContent& content, const std::string& hostname,
                                  const std::string& password);

/// A host the run did not check because it was interrupted first, rendered.
RenderedHost InterruptedVisit(const std::string& hostname);

/// A host whose version query failed, logged and rendered as a failed visit is.
RenderedHost RenderUnansweredHost(const std::string& hostname, std::exception_ptr failure);

/// A visit's first half: the collected host, or the failure that ended the visit, already
/// logged and rendered as the host's error tab.
using GatheredHost = std::variant<CollectedHost, RenderedHost>;

/// Connects, logs in and collects one host within the run's host time-out; the list is not
/// needed. A failure is logged and rendered as the host's error fragment, its summary carrying
/// the failure's text. Safe to run for several hosts at once, and while the list is installed.
GatheredHost GatherHost(const std::string& hostname, const RunArguments& args,
                        std::stop_token stop = {});

/// GatherHost with the host reached and collected by `collect` (a direct login, a central
/// server's session) instead.
GatheredHost GatherWith(const std::string& hostname, const RunArguments& args,
                        const std::function<CollectedHost()>& collect);

/// A visit's second half: checks a gathered host against the list in force, judges and renders
/// it; a failure is logged and rendered as GatherHost's are.
RenderedHost FinishVisit(GatheredHost gathered, const std::string& hostname,
                         const Judging& judging);

/// One host's visit, check and rendering: GatherHost, then FinishVisit.
RenderedHost ProcessHost(const std::string& hostname, const RunArguments& args,
                         const Judging& judging, std::stop_token stop = {});

}  // namespace kora
