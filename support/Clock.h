#pragma once

#include <memory>

namespace kora {

/// Where components read the time and wait; tests hand in a clock they drive by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Wall-clock time in seconds since 1970-01-01 UTC, fractional.
  virtual double now() const = 0;
  /// A steady time in seconds for measuring elapsed time; its origin means nothing.
  virtual double monotonic() const = 0;
  /// User plus system time of the calling thread in seconds; 0 where the platform cannot tell.
  virtual double threadCpuTime() const = 0;
  /// Blocks the calling thread for the given number of seconds.
  virtual void sleep(double seconds) = 0;

  /// The real clock of the machine.
  static std::shared_ptr<Clock> system();
};

}  // namespace kora
