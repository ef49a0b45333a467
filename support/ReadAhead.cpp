/*
 * A reading thread fills a ring of blocks while next() hands them out in order. Both sides share
 * the filled and taken counters under one mutex and wake each other through one condition
 * variable.
 */
#include "support/ReadAhead.h"

#include <utility>

namespace kora {

ReadAhead::ReadAhead(std::function<std::size_t(char*, std::size_t)> read, std::size_t blockSize,
                     std::size_t blocks)
    : read_(std::move(read)), ring_(blocks < 2 ? 2 : blocks) {
  for (Block& block : ring_) block.bytes.resize(blockSize == 0 ? 1 : blockSize);
  reader_ = std::thread([this] { readAll(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAhead::readAll() {
  for (std::size_t n = 0;; ++n) {
    {
      // The block the taker holds (the last one taken) is not written over either.
      std::unique_lock lock(mutex_);
      // With three blocks and none taken, blocks 0 and 1 are filled and block 2 waits for the
      // first take. A ring of one could never start, hence the minimum of two.
      changed_.wait(lock, [&] { return stopping_ || n < taken_ + ring_.size() - 1; });
      if (stopping_) return;
    }
    Block& block = ring_[n % ring_.size()];
    block.size = 0;
    std::exception_ptr failure;
    bool end = false;
    try {
      while (block.size < block.bytes.size()) {
        std::size_t got = read_(block.bytes.data() + block.size, block.bytes.size() - block.size);
        if (got == 0) {
          end = true;
          break;
        }
        block.size += got;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // A partly filled block still counts, so its bytes are delivered before the end or failure
      // is reported.
      if (block.size > 0) ++filled_;
      ended_ = end || failure;
      failure_ = failure;
    }
    changed_.notify_all();
    if (end || failure) return;
  }
}

std::string_view ReadAhead::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return taken_ < filled_ || ended_; });
  if (taken_ == filled_) {
    // The exchange clears the failure: it is thrown once, and later calls return an empty view.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return {};
  }
  const Block& block = ring_[taken_ % ring_.size()];
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  return {block.bytes.data(), block.size};
}

}  // namespace kora
