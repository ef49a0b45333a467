#include "hcl/HclTextDigest.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kora {

HclTextDigest::HclTextDigest() {
  try {
    ring_ = std::make_unique_for_overwrite<char[]>(kRing);
    helper_ = std::thread([this] { run(); });
  } catch (const std::exception&) {
    // No memory or thread to spare: the pieces are digested as they come.
    ring_.reset();
  }
}

HclTextDigest::~HclTextDigest() { stop(); }

void HclTextDigest::stop() {
  if (!helper_.joinable()) return;
  written_.fetch_or(kClosed, std::memory_order_release);
  wake();
  helper_.join();
}

void HclTextDigest::wake() {
  { std::lock_guard guard(lock_); }
  wakeUp_.notify_one();
}

void HclTextDigest::update(std::string_view piece) {
  if (!helper_.joinable()) {
    digest_.update(piece);
    return;
  }
  std::uint64_t written = written_.load(std::memory_order_relaxed);
  while (!piece.empty()) {
    std::uint64_t digested = digested_.load(std::memory_order_acquire);
    while (written - digested == kRing) {
      wake();
      digested_.wait(digested, std::memory_order_acquire);
      digested = digested_.load(std::memory_order_acquire);
    }
    const std::size_t at = static_cast<std::size_t>(written % kRing);
    const std::size_t room = std::min<std::size_t>(kRing - (written - digested), kRing - at);
    const std::size_t n = std::min(room, piece.size());
    std::memcpy(ring_.get() + at, piece.data(), n);
    piece.remove_prefix(n);
    written += n;
    written_.store(written, std::memory_order_release);
  }
}

void HclTextDigest::run() {
  std::uint64_t digested = 0;
  for (;;) {
    const std::uint64_t state = written_.load(std::memory_order_acquire);
    const std::uint64_t written = state & ~kClosed;
    if (written == digested) {
      if (state & kClosed) return;
      // Waking a sleeping thread costs the reader a system call and this machine an
      // interrupt between processors: the helper looks for more on its own, often enough that
      // the ring never fills, and is woken only at the end or when it has.
      std::unique_lock guard(lock_);
      wakeUp_.wait_for(guard, kPoll,
                       [&] { return written_.load(std::memory_order_acquire) != state; });
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(digested % kRing);
    const std::size_t n = std::min<std::size_t>(written - digested, kRing - at);
    digest_.update(std::string_view(ring_.get() + at, n));
    digested += n;
    digested_.store(digested, std::memory_order_release);
    digested_.notify_one();
  }
}

std::string HclTextDigest::finishHex() {
  stop();
  return Sha256::ToHex(digest_.finish());
}

}  // namespace kora
