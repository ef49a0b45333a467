#pragma once

#include <vector>

#include "support/Clock.h"

namespace kora::test {

/// A clock that moves only when told to; sleeping advances it and is remembered.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1'700'000'000.0) : now_(start) {}

  double now() const override { return now_; }
  double monotonic() const override { return now_; }
  double threadCpuTime() const override { return cpu_; }
  void sleep(double seconds) override {
    sleeps.push_back(seconds);
    now_ += seconds;
  }

  void advance(double seconds) { now_ += seconds; }
  void advanceCpu(double seconds) { cpu_ += seconds; }

  std::vector<double> sleeps;

 private:
  double now_;
  double cpu_ = 0.0;
};

}  // namespace kora::test
