/*
 * Answers for hosts known from a central server's inventory and hands other names to `direct_`.
 * The name map decides the route in all three methods, so a host gathered here is also finished
 * here. Gathering either reports an unconnected host at once or reads it through a leased session
 * connection, under GatherWith's error handling.
 */
#include "app/visits/OrvelHostVisitor.h"

#include <utility>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "binding/CentralHostStub.h"
#include "binding/HostSystem.h"
#include "support/Log.h"

namespace kora {

std::string ConnectionStateText(const std::string& state) {
  if (state == "notResponding") return "not responding";
  return state;
}

OrvelHostVisitor::OrvelHostVisitor(OrvelSession& session, const std::vector<OrvelHost>& hosts,
                                   const RunArguments& args, const Judging& judging,
                                   HostVisitor& direct)
    : session_(session), args_(args), judging_(judging), direct_(direct) {
  // Stores pointers into `hosts`, which must not be resized while the visitor lives; of two equal
  // names the first stays.
  for (const OrvelHost& host : hosts) hosts_.emplace(host.name, &host);
}

std::string OrvelHostVisitor::AskVersion(const std::string& hostname, std::stop_token stop) {
  auto found = hosts_.find(hostname);
  if (found == hosts_.end()) return direct_.AskVersion(hostname, std::move(stop));
  // The inventory's text, with no request sent, so `stop` plays no part.
  return found->second->version;
}

GatheredHost OrvelHostVisitor::Gather(const std::string& hostname, std::stop_token stop) {
  auto found = hosts_.find(hostname);
  if (found == hosts_.end()) return direct_.Gather(hostname, std::move(stop));
  const OrvelHost& host = *found->second;
  if (!host.connected()) {
    const std::string state = ConnectionStateText(host.connectionState);
    logger().warn("Host {} is not checked: Orvel {} reports it as {}", hostname, session_.address(),
                  state);
    RenderedHost skipped;
    skipped.result = NotVisitedHost(hostname, state);
    skipped.fragment = RenderHostReport(skipped.result);
    return skipped;
  }
  return GatherWith(hostname, args_, [&] {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Counted from before a lease is asked for; without a time-out there is no deadline.
    if (args_.host_timeout) deadline = std::chrono::steady_clock::now() + *args_.host_timeout;
    OrvelSession::Lease lease = session_.lease(deadline, std::move(stop));
    auto stub = std::make_shared<CentralHostStub>(lease.stub(), host.id, hostname);
    HostSystem system(ManagedObject(stub, {"HostSystem", host.id}));
    // `lease` lives until this returns, so the connection is held for the whole read.
    return CollectHostReport(system, hostname);
  });
}

RenderedHost OrvelHostVisitor::Finish(GatheredHost gathered, const std::string& hostname) {
  return hosts_.count(hostname) ? FinishVisit(std::move(gathered), hostname, judging_)
                                : direct_.Finish(std::move(gathered), hostname);
}

}  // namespace kora
