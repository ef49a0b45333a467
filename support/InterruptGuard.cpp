/*
 * Turns a signal into a call on an ordinary thread: the handler records the signal and writes a
 * byte to a pipe, and the watcher thread reads it and runs the callback. The pipe and the saved
 * actions are globals, since a handler gets no object.
 */
#include "support/InterruptGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/Errors.h"

namespace kora {

namespace {

std::atomic<int> received{0};
int wakeFds[2] = {-1, -1};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

constexpr char kInterrupted = 1;
constexpr char kGuardEnds = 0;

extern "C" void onInterruptSignal(int signal) {
  int none = 0;
  // Only the first signal changes 0 to its number; a second SIGINT exits with 128 + 2 = 130.
  if (!received.compare_exchange_strong(none, signal)) _exit(128 + signal);
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  [[maybe_unused]] const ssize_t written = write(wakeFds[1], &kInterrupted, 1);
  errno = savedErrno;
}

sigset_t interruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

InterruptGuard::InterruptGuard(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
  if (pipe2(wakeFds, O_CLOEXEC) != 0) {
    throw KoraError(std::string("Cannot watch for interrupts: ") + std::strerror(errno));
  }
  received = 0;
  {
    // The watcher inherits the blocked mask, so the signals are left to other threads.
    InterruptsBlocked blocked;
    watcher_ = std::jthread([this] {
      for (;;) {
        char byte = kGuardEnds;
        const ssize_t n = read(wakeFds[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kGuardEnds) return;
        onInterrupt_();
      }
    });
  }
  // Without SA_RESTART: a pause waiting for Enter gives up when the user interrupts it.
  struct sigaction action {};
  action.sa_handler = onInterruptSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTerminate);
}

InterruptGuard::~InterruptGuard() {
  // The old actions return before the pipe closes, so that later signals no longer lead to the
  // handler.
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  [[maybe_unused]] const ssize_t written = write(wakeFds[1], &kGuardEnds, 1);
  watcher_.join();
  close(wakeFds[0]);
  close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}

int InterruptGuard::Received() { return received; }

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t signals = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, &saved_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace kora
