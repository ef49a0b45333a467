#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace kora {

/// Faults the pages of a large region in on a helper thread, a few megabytes ahead of a writer
/// that fills it in order, so that the writer does not stop for the kernel to clear each page.
/// It never runs further ahead than that, so the process takes no more memory than without it.
/// On a small region, or where the kernel cannot, it does nothing and the writer faults its own.
class HclPrefaulter {
 public:
  /// `begin` must be page-aligned.
  HclPrefaulter(char* begin, std::size_t size);
  ~HclPrefaulter();
  HclPrefaulter(const HclPrefaulter&) = delete;
  HclPrefaulter& operator=(const HclPrefaulter&) = delete;

  /// The writer has filled the first `bytes` bytes.
  void filled(std::size_t bytes) { used_.store(bytes, std::memory_order_relaxed); }
  /// Asks the helper to stop; it ends soon after.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  /// Stops the helper and waits for it. Idempotent.
  void join();

 private:
  void run(char* begin, std::size_t size);

  std::atomic<std::size_t> used_{0};
  std::atomic<bool> stop_{false};
  std::thread helper_;
};

}  // namespace kora
