#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace kora {

/// While it lives, the first SIGINT or SIGTERM does not end the process: it is recorded and
/// `onInterrupt` is called on a thread of the guard's own, so that the run can stop what it does
/// and keep what it has. A second one ends the process at once with the usual status (128 + the
/// signal). The signals' previous actions come back when it ends. One guard at a time.
class InterruptGuard {
 public:
  explicit InterruptGuard(std::function<void()> onInterrupt);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  /// The signal that interrupted the guarded work, 0 while none has.
  static int Received();

 private:
  std::function<void()> onInterrupt_;
  std::jthread watcher_;
};

/// Blocks SIGINT and SIGTERM in the calling thread for its lifetime, so that the threads it starts
/// meanwhile never take them: an interrupt then reaches the thread that can act on it, and a
/// worker's calls are never cut short by one.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace kora
