#pragma once

#include <spdlog/details/log_msg_buffer.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/visits/HostVisit.h"
#include "app/visits/HostVisitor.h"

namespace kora {

/// The visits of a run's hosts. Made before the list step, it asks the hosts for their versions
/// (no login) while the list is filled; once the list is in place and the hosts are ordered, it
/// gathers them in visiting order, as many at once as --parallel allows. What the version
/// queries log is written only when the list step is over, and what a visit logs only once the
/// visits before it have been told. With --non-interactive, a host that does not answer its
/// version query is visited last, as a failed visit, instead of ending the run. The hosts are
/// asked and visited through `visitor`; `args` and `visitor` must outlive the visits.
class FleetVisits {
 public:
  FleetVisits(const RunArguments& args, HostVisitor& visitor);
  /// Gives up the calls under way (they fail within about a second) and waits for every thread.
  ~FleetVisits();
  FleetVisits(const FleetVisits&) = delete;
  FleetVisits& operator=(const FleetVisits&) = delete;

  /// Call once the list is in place: writes what the version queries logged, starts the visits
  /// of --parallel and returns the visiting order. Throws the ordering's failure, unless the run
  /// was interrupted.
  std::vector<std::string> Order();

  /// Gives up the visits under way and those not started: from then on, every host not checked
  /// yet is left as "not checked: interrupted". Safe from any thread, more than once.
  void Interrupt();

  /// Visits every host in visiting order, each host's log lines together. One after another, a
  /// failed host is paused on at once; with --parallel, one pause follows all visits when any
  /// failed (none without a console). Every thread has ended when this returns. `onVisit`, when
  /// given, gets each host's visit (its index in visiting order) as soon as it is told, and may
  /// take its fragment, so that a fleet's fragments need not wait in memory for the last visit.
  std::vector<RenderedHost> VisitAll(
      Console& console, const std::function<void(std::size_t, RenderedHost&)>& onVisit = nullptr);

 private:
  struct Slot {
    std::optional<GatheredHost> gathered;
    std::vector<spdlog::details::log_msg_buffer> log;
    bool done = false;
    /// Done after the interrupt, so a failure may be only the interrupt's.
    bool afterInterrupt = false;
  };

  void orderHosts();
  void gather();
  bool sequential() const { return args_.parallel <= 1; }
  bool interrupted();
  /// A pause on the console that an interrupt ends instead of failing the run.
  void pause(std::string_view message, Console& console);

  const RunArguments& args_;
  HostVisitor& visitor_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ordered_ = false;
  std::exception_ptr orderFailure_;
  std::vector<spdlog::details::log_msg_buffer> orderingLog_;
  std::vector<std::string> order_;
  /// The hosts that answered come first in order_; the rest are the version queries' failures.
  std::size_t answered_ = 0;
  std::vector<std::exception_ptr> unanswered_;
  bool interrupted_ = false;
  bool orderedAfterInterrupt_ = false;
  std::vector<Slot> slots_;
  /// The next host to gather, and the first whose visit the run has not told yet.
  std::size_t next_ = 0;
  std::size_t told_ = 0;
  std::vector<std::jthread> threads_;
};

}  // namespace kora
