/*
 * Shares indices among the calling thread and its helpers through one atomic counter.
 */
#include "support/MultiThreadedHelper.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kora::detail {

void runOnThreads(int numThreads, std::size_t count, const std::function<void(std::size_t)>& step) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (auto index = next++; index < count; index = next++) {
      step(index);
    }
  };
  const auto threads =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, numThreads)));
  // Declared after the counter and worker so that its destructor joins the threads before those
  // are destroyed.
  std::vector<std::jthread> pool;
  for (std::size_t i = 1; i < threads; ++i) {
    pool.emplace_back(worker);
  }
  worker();
}

}  // namespace kora::detail
