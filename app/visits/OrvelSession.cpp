#include "app/visits/OrvelSession.h"

#include <fmt/format.h>

#include <exception>
#include <thread>

#include "app/visits/HostAddress.h"
#include "support/Errors.h"
#include "support/InterruptGuard.h"
#include "support/Log.h"

namespace kora {

namespace {

constexpr const char* kApiVersion = "tal.version.version15";

// Logging out must not hold the end of a run up for long.
constexpr std::chrono::seconds kLogoutTime{5};

}  // namespace

OrvelSession::OrvelSession(const std::string& address, const std::string& username,
                           const std::string& password, std::size_t connections)
    : address_(address), limit_(std::max<std::size_t>(connections, 1)) {
  HostAddress parsed = ParseHostAddress(address);
  host_ = parsed.host;
  port_ = parsed.port;
  Connection first = open();
  ServiceInstance si("ServiceInstance", first.stub);
  content_.emplace(si.RetrieveServiceContent());
  if (content_->about.apiType != "Orvel") {
    throw KoraError(fmt::format(
        "{} is not an Orvel central server (it answers as {} {}); give a host with --hostname",
        address, content_->about.apiType.empty() ? "an unknown kind" : content_->about.apiType,
        content_->about.version));
  }
  content_->sessionManager.Login(username, password);
  cookie_ = first.transport->cookie();
  connections_.push_back(std::move(first));
  free_.push_back(0);
}

OrvelSession::~OrvelSession() {
  std::lock_guard lock(mutex_);
  if (connections_.empty() || cookie_.empty()) return;
  try {
    Connection& connection = connections_.front();
    connection.transport->setStop({});
    connection.transport->setDeadline(std::chrono::steady_clock::now() + kLogoutTime);
    ManagedObject(connection.stub, content_->sessionManager.ref()).invoke("Logout");
  } catch (const std::exception& e) {
    logger().debug("Logging out of {} failed: {}", address_, e.what());
  }
}

OrvelSession::Connection OrvelSession::open() {
  auto transport = std::make_unique<CurlTransport>(host_, port_, "/sdk");
  CurlTransport* raw = transport.get();
  if (!cookie_.empty()) raw->setCookie(cookie_);
  return {raw, std::make_shared<SoapStubAdapter>(std::move(transport), kApiVersion)};
}

OrvelSession::Lease OrvelSession::lease(
    std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !free_.empty() || connections_.size() < limit_; });
  std::size_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    // Made under the lock: a transport connects only on its first call, so this is quick.
    connections_.push_back(open());
    index = connections_.size() - 1;
  }
  CurlTransport& transport = *connections_[index].transport;
  transport.setDeadline(deadline);
  transport.setStop(std::move(stop));
  return Lease(*this, index);
}

void OrvelSession::giveBack(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(index);
  }
  returned_.notify_one();
}

OrvelSession::Lease::~Lease() {
  if (session_) session_->giveBack(index_);
}

std::shared_ptr<SoapStubAdapter> OrvelSession::Lease::stub() const {
  std::lock_guard lock(session_->mutex_);
  return session_->connections_[index_].stub;
}

void OrvelSession::forEach(
    std::size_t count,
    const std::function<void(std::size_t, const std::shared_ptr<StubAdapter>&)>& task,
    std::stop_token stop) {
  std::mutex mutex;
  std::size_t next = 0;
  std::exception_ptr failure;
  auto work = [&] {
    Lease held = lease(std::nullopt, stop);
    std::shared_ptr<StubAdapter> stub = held.stub();
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mutex);
        if (next == count || failure) return;
        i = next++;
      }
      try {
        task(i, stub);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  const std::size_t workers = std::min(limit_, count);
  {
    std::vector<std::jthread> threads;
    {
      InterruptsBlocked blocked;
      for (std::size_t n = 1; n < workers; ++n) threads.emplace_back(work);
    }
    if (workers > 0) work();
  }
  if (failure) std::rethrow_exception(failure);
}

std::size_t OrvelSession::connectionsOpened() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace kora
