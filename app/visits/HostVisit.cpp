/*
 * Carries one host's visit from connection to rendered tab. GatherHost supplies a collector that
 * connects, logs in and reads the host; GatherWith runs it and gives either the collected data or
 * a finished error tab. FinishVisit passes such a tab on, or checks, judges and renders the data.
 * The collecting and checking functions throw, and both halves turn a std::exception into an error
 * tab through failedVisit. The record travels by value and is consumed when the host is judged.
 */
#include "app/visits/HostVisit.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/cli/TestOverrides.h"
#include "app/report/HostReport.h"
#include "app/verdicts/TargetRelease.h"
#include "app/visits/HostAddress.h"
#include "app/visits/HostConnections.h"
#include "app/visits/HostLogBlock.h"
#include "app/visits/HostTrust.h"
#include "binding/BindingErrors.h"
#include "binding/ConnectionRegistry.h"
#include "binding/CurlTransport.h"
#include "binding/SoapStubAdapter.h"
#include "binding/TypeRegistry.h"
#include "hcl/KoraHclUtil.h"
#include "inventory/KoraTovraHclUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

// Takes the list by value so the front item can be moved out of it; items after the first are
// ignored, and an empty list throws with `what` in the message.
template <typename T>
T first(std::vector<T> items, std::string_view what) {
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
    // The error line stays general and the cause goes to the debug line; the tab and the result
    // below carry the exception's own text.
    logger().debug("ProcessHost Exception: {}", e.what());
    logger().error("Connect to Remote Host {} Error. Please check host connection", hostname);
  }
  RenderedHost failed;
  failed.fragment = RenderHostError(hostname, e.what());
  failed.result = FailedHost(hostname, e.what());
  return failed;
}

}  // namespace

std::pair<ServiceInstance, ServiceContent> ConnectToRemoteRagentd(
    const std::string& hostname, const std::string& username, const std::string& password,
    const std::string& version, std::optional<std::chrono::milliseconds> hostTimeout,
    std::stop_token stop) {
  return LoginToRagentd(ConnectToHost(hostname, version, hostTimeout, std::move(stop)), username,
                        password);
}

std::pair<ServiceInstance, ServiceContent> LoginToRagentd(std::shared_ptr<StubAdapter> stub,
                                                          const std::string& username,
                                                          const std::string& password) {
  ServiceInstance si("ServiceInstance", std::move(stub));
  // The session manager to log in with comes from this content, so it is fetched first, before
  // there is a login.
  ServiceContent content = si.RetrieveServiceContent();
  content.sessionManager.Login(username, password);
  return {std::move(si), std::move(content)};
}

CollectedHost CollectLoggedInHost(const ServiceContent& content, const std::string& hostname,
                                  const std::string& password) {
  // Each step down takes the first entry: datacenter, compute resource, host. An inventory with
  // several hosts would still give one, and `hostname` does not choose it.
  Datacenter datacenter(first(content.rootFolder.childEntity(), "datacenter"));
  ComputeResource computeResource(first(datacenter.hostFolder().childEntity(), "compute resource"));
  HostSystem host = first(computeResource.host(), "host");
  return CollectHostReport(host, hostname, password);
}

CollectedHost CollectHostReport(const HostSystem& host, const std::string& hostname,
                                const std::string& password) {
  logger().info("Fetching hardware information of host {}...", hostname);
  KoraHostHclInfo record = KoraTovraHclUtil::GetHardwareInfoFromTovracli(
      host, /*onlyKora=*/false, /*driverInfoFromQuib=*/false, /*vendorInfo=*/false,
      /*fetchPnics=*/true, nullptr, hostname, password);
  // Caught here, since CheckCollectedHost later checks the record at its release name.
  if (!record.releaseName) throw KoraError("No release name for host " + hostname);
  return {std::move(record), host.systemInfo(), std::nullopt};
}

HostResult CheckCollectedHost(CollectedHost collected, const std::string& hostname,
                              const Judging& judging) {
  // A reference into `collected`, good until the record is moved into JudgeHost; the checks that
  // read it have to come before that.
  KoraHostHclInfo& record = collected.record;
  std::optional<TargetResult> target;
  if (collected.targetRelease)
    target = CheckTargetRelease(record, *collected.targetRelease, hostname, judging);
  ReleaseVerdicts releases =
      VerdictsAtReleases(record, KoraHclUtil::getHclDbKnownReleases(), hostname, judging);
  // Comes after the target and release verdicts, which are made from the record before this check
  // has worked on it.
  KoraHclUtil::CheckAllAgainstHcl(record, record.releaseName, /*includeExtraInfo=*/true);
  HostResult result = JudgeHost(hostname, std::move(record), std::move(collected.systemInfo),
                                std::move(target), judging);
  result.releases = std::move(releases);
  return result;
}

RenderedHost InterruptedVisit(const std::string& hostname) {
  RenderedHost interrupted;
  interrupted.result = InterruptedHost(hostname);
  interrupted.fragment = RenderHostReport(interrupted.result);
  return interrupted;
}

RenderedHost RenderUnansweredHost(const std::string& hostname, std::exception_ptr failure) {
  try {
    // `failure` must hold an exception: rethrowing a null pointer is undefined behaviour.
    // Rethrowing gives failedVisit the typed object it tests for TlsError.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return failedVisit(hostname, e);
  } catch (...) {
    // Something not derived from std::exception has no what(), so its text is made here, while it
    // is still the current exception.
    return failedVisit(hostname, KoraError(describeCurrentException()));
  }
}

GatheredHost GatherHost(const std::string& hostname, const RunArguments& args,
                        std::stop_token stop) {
  return GatherWith(hostname, args, [&] {
    // The lambda runs before GatherWith returns, so its captured references hold and `stop` can be
    // moved from. Connecting inside it puts a failed connection or login under GatherWith's
    // handler.
    auto [si, content] =
        ConnectToRemoteRagentd(hostname, args.username, args.password.value_or(""),
                               "tal.version.version15", args.host_timeout, std::move(stop));
    return CollectLoggedInHost(content, hostname, args.password.value_or(""));
  });
}

GatheredHost GatherWith(const std::string& hostname, const RunArguments& args,
                        const std::function<CollectedHost()>& collect) {
  // Each visit reads the host's CLI answers with the host's own description of its records, even
  // while other hosts are visited at once.
  TypeRegistry::ThreadScope hostTypes;
  try {
    CollectedHost collected = collect();
    // Set here because CollectHostReport leaves it empty, so it holds for a direct login and a
    // central session alike.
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

RenderedHost FinishVisit(GatheredHost gathered, const std::string& hostname,
                         const Judging& judging) {
  // Already logged and rendered when it was gathered, so it is passed on without a second log
  // line.
  if (auto* failed = std::get_if<RenderedHost>(&gathered)) return std::move(*failed);
  try {
    RenderedHost rendered;
    rendered.result =
        CheckCollectedHost(std::get<CollectedHost>(std::move(gathered)), hostname, judging);
    rendered.fragment = RenderHostReport(rendered.result);
    return rendered;
  } catch (const std::exception& e) {
    return failedVisit(hostname, e);
  }
}

RenderedHost ProcessHost(const std::string& hostname, const RunArguments& args,
                         const Judging& judging, std::stop_token stop) {
  return FinishVisit(GatherHost(hostname, args, std::move(stop)), hostname, judging);
}

}  // namespace kora
