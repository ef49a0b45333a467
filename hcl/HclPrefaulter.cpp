#include "hcl/HclPrefaulter.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace kora {

namespace {

// The helper faults in 2 MiB at a time.
constexpr std::size_t kStep = std::size_t(2) << 20;
// A region smaller than this fills before a helper thread would have started.
constexpr std::size_t kSmallestPrefaulted = std::size_t(16) << 20;
// How far the helper runs ahead of the writer: a few steps, so that it is never the one
// the writer waits for and never holds much memory that will not be used.
constexpr std::size_t kAhead = 4 * kStep;
// While the writer waits for its input (a slow download), the helper waits longer and longer.
constexpr auto kShortestIdle = std::chrono::microseconds(100);
constexpr auto kLongestIdle = std::chrono::microseconds(2000);

}  // namespace

HclPrefaulter::HclPrefaulter([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < kSmallestPrefaulted) return;
  try {
    helper_ = std::thread([this, begin, size] { run(begin, size); });
  } catch (const std::system_error&) {
    // No thread to spare: the writer faults the pages in itself.
  }
#endif
}

HclPrefaulter::~HclPrefaulter() { join(); }

void HclPrefaulter::join() {
  stop();
  if (helper_.joinable()) helper_.join();
}

void HclPrefaulter::run([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  std::size_t done = 0;
  auto idle = kShortestIdle;
  while (done < size && !stop_.load(std::memory_order_relaxed)) {
    const std::size_t used = used_.load(std::memory_order_relaxed);
    // Fallen behind: the writer faults its own page in; the helper takes the one after it.
    if (done < used) done = std::min(size, (used / kStep + 1) * kStep);
    const std::size_t target = std::min(size, used + kAhead);
    if (done >= target) {
      std::this_thread::sleep_for(idle);
      idle = std::min(idle * 2, kLongestIdle);
      continue;
    }
    idle = kShortestIdle;
    const std::size_t step = std::min(kStep, size - done);
    // A kernel without this advice refuses it: the writer then faults the pages in itself.
    if (madvise(begin + done, step, MADV_POPULATE_WRITE) != 0) return;
    done += step;
  }
#endif
}

}  // namespace kora
