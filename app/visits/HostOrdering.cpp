#include "app/visits/HostOrdering.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/visits/HostConnections.h"
#include "app/visits/HostLogBlock.h"
#include "binding/BindingErrors.h"
#include "binding/ServiceInstance.h"
#include "support/Errors.h"
#include "support/Log.h"

namespace kora {

namespace {

constexpr const char* kOrderingVersion = "tal.version.version9";
// How many hosts are asked for their versions at once, at least.
constexpr size_t kOrderingQueries = 8;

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
                                       const VersionQuery& ask, bool keepGoing, size_t parallel) {
  std::vector<VersionAnswer> answers(hostnames.size());
  std::vector<std::vector<spdlog::details::log_msg_buffer>> logs(hostnames.size());
  std::mutex mutex;
  size_t next = 0;
  bool failed = false;
  auto askNext = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::lock_guard lock(mutex);
        if ((failed && !keepGoing) || next == hostnames.size()) return;
        i = next++;
      }
      HostLogBlock block;
      try {
        answers[i].version = ask(hostnames[i]);
      } catch (...) {
        answers[i].failure = std::current_exception();
        std::lock_guard lock(mutex);
        failed = true;
      }
      logs[i] = block.Release();
    }
  };
  {
    std::vector<std::jthread> askers;
    const size_t atOnce = std::max(kOrderingQueries, parallel);
    for (size_t n = 1; n < std::min(atOnce, hostnames.size()); ++n) {
      askers.emplace_back(askNext);
    }
    askNext();
  }
  answers.resize(next);
  for (size_t i = 0; i < next; ++i) {
    HostLogBlock::Pass(std::move(logs[i]));
    // What the hosts asked alongside the first to fail logged is not told: the run ends there.
    if (answers[i].failure && !keepGoing) {
      answers.resize(i + 1);
      break;
    }
  }
  return answers;
}

std::vector<std::string> newestFirst(std::vector<std::pair<std::string, std::string>> versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> order;
  for (auto& [hostname, version] : versions) order.push_back(std::move(hostname));
  return order;
}

}  // namespace

std::string AskHostVersion(const std::string& hostname,
                           std::optional<std::chrono::milliseconds> hostTimeout,
                           std::stop_token stop) {
  std::unique_ptr<CurlTransport> transport = OpenHostTransport(hostname, hostTimeout, stop);
  std::string version;
  {
    ServiceInstance si("ServiceInstance",
                       std::make_shared<SoapStubAdapter>(
                           std::make_unique<BorrowedTransport>(*transport), kOrderingVersion));
    version = si.content().about.version;
  }
  transport->close();
  KeepHostTransport(hostname, std::move(transport));
  return version;
}

std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames,
                                           std::optional<std::chrono::milliseconds> hostTimeout,
                                           std::stop_token stop, std::size_t parallel) {
  return SortHostByVersion(
      hostnames,
      [&](const std::string& hostname) { return AskHostVersion(hostname, hostTimeout, stop); },
      parallel);
}

std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames,
                                           const VersionQuery& ask, std::size_t parallel) {
  std::vector<VersionAnswer> answers = askVersions(hostnames, ask, false, parallel);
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
                                    const VersionQuery& ask, std::size_t parallel) {
  std::vector<VersionAnswer> answers = askVersions(hostnames, ask, true, parallel);
  HostOrdering ordering;
  std::vector<std::pair<std::string, std::string>> versions;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].failure) {
      ordering.unanswered.emplace_back(hostnames[i], answers[i].failure);
    } else {
      versions.emplace_back(hostnames[i], std::move(answers[i].version));
    }
  }
  ordering.order = newestFirst(std::move(versions));
  return ordering;
}

}  // namespace kora
