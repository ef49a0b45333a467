#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kora {

/// Asks every host for its version without logging in and returns the names in visiting order:
/// newest version first by plain character order, equal versions in the order given. The first
/// host that fails ends the ordering with "SSL error with host: ..." for a certificate failure
/// or "Something wrong with host: ...", the binding's failure nested inside.
/// With a time-out, each host's query must be answered within it; once `stop` is stopped, the
/// queries fail at once. Eight hosts are asked at once, or `parallel` when that is more.
std::vector<std::string> SortHostByVersion(
    const std::vector<std::string>& hostnames,
    std::optional<std::chrono::milliseconds> hostTimeout = std::nullopt, std::stop_token stop = {},
    std::size_t parallel = 1);

/// One host's version query: the version it answers, or the binding's failure thrown.
using VersionQuery = std::function<std::string(const std::string& hostname)>;

/// Asks one host for its version without logging in, within the time-out; the host's TLS
/// session is kept for its visit. Throws the binding's failures; once `stop` is stopped, fails
/// at once.
std::string AskHostVersion(const std::string& hostname,
                           std::optional<std::chrono::milliseconds> hostTimeout = std::nullopt,
                           std::stop_token stop = {});

/// SortHostByVersion with each host asked by `ask`.
std::vector<std::string> SortHostByVersion(const std::vector<std::string>& hostnames,
                                           const VersionQuery& ask, std::size_t parallel = 1);

/// What asking every host for its version gave: the hosts that answered, in visiting order, and
/// each host that did not with the binding's failure, in the order given.
struct HostOrdering {
  std::vector<std::string> order;
  std::vector<std::pair<std::string, std::exception_ptr>> unanswered;
};

/// SortHostByVersion for runs nobody watches, each host asked by `ask`: every host is asked,
/// and one that fails is set aside with its failure instead of ending the ordering, so that the
/// others are still checked.
HostOrdering OrderAllHostsByVersion(const std::vector<std::string>& hostnames,
                                    const VersionQuery& ask, std::size_t parallel = 1);

}  // namespace kora
