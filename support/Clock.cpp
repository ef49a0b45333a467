/*
 * Implements the clock interface with the real system clocks, reporting times as seconds in a
 * double, and hands out one shared instance.
 */
#include "support/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace kora {

namespace {

class SystemClock : public Clock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  double monotonic() const override {
    // The steady clock does not jump when the system time is set; its values only make sense as
    // differences.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  double threadCpuTime() const override {
    timespec ts{};
    // A failed reading counts as 0.0 instead of throwing.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) {
      return 0.0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }

  void sleep(double seconds) override {
    // Zero and negative durations return at once.
    if (seconds > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::system() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace kora
