#include "hcl/HclPrefaulter.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace kora {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
// A region smaller than this fills before a helper thread would have started.
constexpr std::size_t kSmallestPrefaulted = std::size_t(16) << 20;
// How far the helper runs ahead of the writer: a few large pages, so that it is never the one
// the writer waits for and never holds much memory that will not be used.
constexpr std::size_t kAhead = 4 * kLargePage;
// While the writer waits for its input (a slow download), the helper waits longer and longer.
constexpr auto kShortestIdle = std::chrono::microseconds(100);
constexpr auto kLongestIdle = std::chrono::microseconds(2000);

}  // namespace

HclPrefaulter::HclPrefaulter([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < kSmallestPrefaulted) return;
  try {
    for (std::thread& helper : helpers_)
      helper = std::thread([this, begin, size] { run(begin, size); });
  } catch (const std::system_error&) {
    // No thread to spare: the writer faults the pages in itself, or the helpers started do.
  }
#endif
}

HclPrefaulter::~HclPrefaulter() { join(); }

void HclPrefaulter::join() {
  stop();
  for (std::thread& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

void HclPrefaulter::run([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  auto idle = kShortestIdle;
  while (!stop_.load(std::memory_order_relaxed)) {
    std::size_t next = next_.load(std::memory_order_relaxed);
    if (next >= size) return;
    const std::size_t used = used_.load(std::memory_order_relaxed);
    // Fallen behind: the writer faults its own page in; the helpers take the ones after it.
    const std::size_t from =
        next < used ? std::min(size, (used / kLargePage + 1) * kLargePage) : next;
    const std::size_t target = std::min(size, used + kAhead);
    if (from >= target) {
      std::this_thread::sleep_for(idle);
      idle = std::min(idle * 2, kLongestIdle);
      continue;
    }
    const std::size_t step = std::min(kLargePage, size - from);
    if (!next_.compare_exchange_weak(next, from + step, std::memory_order_relaxed)) continue;
    idle = kShortestIdle;
    // A kernel without this advice refuses it: the writer then faults the pages in itself.
    if (madvise(begin + from, step, MADV_POPULATE_WRITE) != 0) return;
  }
#endif
}

}  // namespace kora
