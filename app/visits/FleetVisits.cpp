#include "app/visits/FleetVisits.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/cli/Prompts.h"
#include "app/visits/HostLogBlock.h"
#include "support/Errors.h"
#include "support/InterruptGuard.h"
#include "support/Log.h"
#include "support/ProgressLog.h"

namespace kora {

namespace {

// How many hosts may be gathered beyond the first one not yet told: what they hold waits in
// memory, and a run stuck at a prompt should not log in to the whole fleet.
constexpr std::size_t kGatherAhead = 64;

void logVisitStart(std::size_t index, const std::vector<std::string>& visitingOrder) {
  progressLogger().info("Checking host {} of {}: {}", index + 1, visitingOrder.size(),
                        visitingOrder[index]);
}

}  // namespace

FleetVisits::FleetVisits(const RunArguments& args, HostVisitor& visitor)
    : args_(args), visitor_(visitor) {
  HostLogBlock::Install();
  InterruptsBlocked blocked;
  threads_.emplace_back([this] { orderHosts(); });
}

FleetVisits::~FleetVisits() {
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
  }
  changed_.notify_all();
  threads_.clear();
}

void FleetVisits::Interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    stop_.request_stop();
  }
  changed_.notify_all();
}

bool FleetVisits::interrupted() {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

void FleetVisits::orderHosts() {
  HostLogBlock block;
  const std::vector<std::string> hostnames = args_.hostname.value_or(std::vector<std::string>{});
  HostOrdering ordering;
  std::exception_ptr failure;
  const VersionQuery ask = [this](const std::string& hostname) {
    return visitor_.AskVersion(hostname, stop_.get_token());
  };
  try {
    if (args_.non_interactive) {
      ordering = OrderAllHostsByVersion(hostnames, ask, args_.parallel);
    } else {
      ordering.order = SortHostByVersion(hostnames, ask, args_.parallel);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    orderingLog_ = block.Release();
    orderFailure_ = failure;
    order_ = std::move(ordering.order);
    answered_ = order_.size();
    for (auto& [hostname, unanswered] : ordering.unanswered) {
      order_.push_back(hostname);
      unanswered_.push_back(unanswered);
    }
    slots_.resize(answered_);
    orderedAfterInterrupt_ = interrupted_;
    ordered_ = true;
  }
  changed_.notify_all();
}

void FleetVisits::gather() {
  for (;;) {
    std::size_t i = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_.stop_requested() || next_ < told_ + kGatherAhead; });
      if (stop_.stop_requested() || next_ == answered_) return;
      i = next_++;
    }
    HostLogBlock block;
    logVisitStart(i, order_);
    GatheredHost gathered;
    try {
      gathered = visitor_.Gather(order_[i], stop_.get_token());
    } catch (...) {
      // A gather renders every failure it can name; this keeps any other from ending the run.
      logger().error("Connect to Remote Host {} Error. Please check host connection", order_[i]);
      RenderedHost failed;
      failed.fragment = RenderHostError(order_[i], describeCurrentException());
      failed.result = FailedHost(order_[i], describeCurrentException());
      gathered = std::move(failed);
    }
    {
      std::lock_guard lock(mutex_);
      slots_[i].log = block.Release();
      slots_[i].gathered = std::move(gathered);
      slots_[i].done = true;
      slots_[i].afterInterrupt = interrupted_;
    }
    changed_.notify_all();
  }
}

std::vector<std::string> FleetVisits::Order() {
  std::vector<spdlog::details::log_msg_buffer> log;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ordered_; });
    log = std::move(orderingLog_);
    if (orderFailure_ && interrupted_) {
      // The queries were cut short by the interrupt: no host is checked.
      order_ = args_.hostname.value_or(std::vector<std::string>{});
      answered_ = 0;
      unanswered_.clear();
      slots_.clear();
      orderFailure_ = nullptr;
      orderedAfterInterrupt_ = true;
    }
  }
  HostLogBlock::Write(log);
  if (orderFailure_) std::rethrow_exception(orderFailure_);
  // No host is logged in to before the list is in place: a run that ends at its list must not
  // have sent the password anywhere or left sessions waiting behind a prompt.
  if (!sequential()) {
    const std::size_t gatherers = std::min<std::size_t>(args_.parallel, answered_);
    InterruptsBlocked blocked;
    for (std::size_t n = 0; n < gatherers; ++n) threads_.emplace_back([this] { gather(); });
  }
  return order_;
}

void FleetVisits::pause(std::string_view message, Console& console) {
  if (interrupted()) return;
  try {
    PressEnterToContinue(message, console);
  } catch (const EndOfInput&) {
    // An interrupt at the pause ends the wait for Enter as the end of input would.
    if (!InterruptGuard::Received()) throw;
    Interrupt();
  }
}

std::vector<RenderedHost> FleetVisits::VisitAll(
    Console& console, const std::function<void(std::size_t, RenderedHost&)>& onVisit) {
  std::vector<RenderedHost> visits;
  bool anyFailed = false;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    std::optional<GatheredHost> gathered;
    std::vector<spdlog::details::log_msg_buffer> log;
    // Whether the interrupt came before the host's visit was over.
    bool cutShort = false;
    {
      std::unique_lock lock(mutex_);
      if (i >= answered_) {
        cutShort = orderedAfterInterrupt_;
      } else if (sequential()) {
        cutShort = interrupted_;
      } else {
        changed_.wait(lock, [&] { return slots_[i].done || interrupted_; });
        cutShort = !slots_[i].done || slots_[i].afterInterrupt;
        gathered = std::move(slots_[i].gathered);
        log = std::move(slots_[i].log);
        slots_[i] = {};
      }
      told_ = i + 1;
    }
    changed_.notify_all();
    RenderedHost rendered;
    if (cutShort && !(gathered && std::holds_alternative<CollectedHost>(*gathered))) {
      rendered = InterruptedVisit(order_[i]);
    } else if (gathered) {
      HostLogBlock::Write(log);
      rendered = visitor_.Finish(std::move(*gathered), order_[i]);
    } else if (i >= answered_) {
      logVisitStart(i, order_);
      rendered = RenderUnansweredHost(order_[i], unanswered_[i - answered_]);
    } else {
      // One after another, the run visits each host itself, so that it can pause after a
      // failure before the next host is contacted.
      logVisitStart(i, order_);
      rendered = visitor_.Process(order_[i], stop_.get_token());
      if (rendered.result.error && interrupted()) {
        rendered = InterruptedVisit(order_[i]);
      } else if (rendered.result.error && !args_.non_interactive) {
        pause("Please review error.", console);
      }
    }
    // Only the results files read the checked record once it is judged and rendered; without
    // them a fleet's records would wait in memory for nothing.
    if (!KeepsCheckedRecords(args_)) rendered.result.record.reset();
    // Where the host sits is known before its visit; its heading and every output show it.
    auto placed = args_.placements.find(order_[i]);
    if (placed != args_.placements.end()) rendered.result.placement = placed->second;
    anyFailed = anyFailed || rendered.result.error.has_value();
    if (onVisit) onVisit(i, rendered);
    visits.push_back(std::move(rendered));
  }
  threads_.clear();
  if (anyFailed && !sequential() && !args_.non_interactive) pause("Please review error.", console);
  return visits;
}

}  // namespace kora
