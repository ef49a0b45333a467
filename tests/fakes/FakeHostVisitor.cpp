/*
 * Answers version queries and visits from a fixed host table, with one mutex guarding the records
 * and the release flag. A visit goes through Gather, which counts it and may block, and then
 * Finish, which turns the gathered value into a rendered host. Visit starts and Release signal the
 * same condition variable, so held visits and WaitForVisits each recheck their own predicate when
 * woken.
 */
#include "fakes/FakeHostVisitor.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "app/verdicts/HostJudge.h"
#include "binding/BindingErrors.h"
#include "support/Errors.h"

namespace kora::test {

namespace {

RenderedHost failedVisit(const std::string& hostname, const std::string& failure) {
  RenderedHost failed;
  failed.fragment = "failed " + hostname;
  failed.result = FailedHost(hostname, failure);
  return failed;
}

}  // namespace

const FakeHostVisitor::Host& FakeHostVisitor::host(const std::string& hostname) const {
  auto found = hosts_.find(hostname);
  if (found == hosts_.end()) throw KoraError("no such fake host: " + hostname);
  return found->second;
}

std::string FakeHostVisitor::AskVersion(const std::string& hostname, std::stop_token) {
  {
    // Recorded before the lookup, so a host that is unknown or fails its query is still listed as
    // asked.
    std::lock_guard lock(mutex_);
    asked_.push_back(hostname);
  }
  const Host& answer = host(hostname);
  if (answer.versionFailure) throw TransportError(*answer.versionFailure);
  return answer.version;
}

GatheredHost FakeHostVisitor::Gather(const std::string& hostname, std::stop_token stop) {
  // Looked up before anything is counted, so an unknown host throws without leaving underWay_
  // raised.
  const Host& answer = host(hostname);
  {
    std::lock_guard lock(mutex_);
    visited_.push_back(hostname);
    visitThreads_.push_back(std::this_thread::get_id());
    mostAtOnce_ = std::max(mostAtOnce_, ++underWay_);
  }
  changed_.notify_all();
  // Runs without the mutex held, so the hook can call Release() or the getters without a deadlock.
  if (onVisit) onVisit(hostname);
  std::unique_lock lock(mutex_);
  // The wait returns the predicate's value: a stop gives false unless Release() came first, and
  // then the visit goes on.
  const bool goOn = !answer.held || changed_.wait(lock, stop, [&] { return released_; });
  --underWay_;
  if (!goOn) return failedVisit(hostname, "The call was given up");
  if (answer.visitFailure) return failedVisit(hostname, *answer.visitFailure);
  return CollectedHost{};
}

RenderedHost FakeHostVisitor::Finish(GatheredHost gathered, const std::string& hostname) {
  if (auto* failed = std::get_if<RenderedHost>(&gathered)) return std::move(*failed);
  RenderedHost checked;
  checked.fragment = "checked " + hostname;
  return checked;
}

void FakeHostVisitor::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool FakeHostVisitor::WaitForVisits(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return visited_.size() >= count; });
}

std::vector<std::string> FakeHostVisitor::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::vector<std::string> FakeHostVisitor::visited() const {
  std::lock_guard lock(mutex_);
  return visited_;
}

std::vector<std::thread::id> FakeHostVisitor::visitThreads() const {
  std::lock_guard lock(mutex_);
  return visitThreads_;
}

std::size_t FakeHostVisitor::mostAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostAtOnce_;
}

}  // namespace kora::test
