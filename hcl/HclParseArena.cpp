#include "hcl/HclParseArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>

namespace kora {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
// A first block smaller than this fills before a helper thread would have started.
constexpr std::size_t kSmallestPrefaulted = std::size_t(16) << 20;
// How far the helper runs ahead of the parser: a few large pages, so that it is never the one
// the parser waits for and never holds much memory the document will not use.
constexpr std::size_t kAhead = 4 * kLargePage;
// While the parser waits for text (a slow download), the helper waits longer and longer.
constexpr auto kShortestIdle = std::chrono::microseconds(100);
constexpr auto kLongestIdle = std::chrono::microseconds(2000);

}  // namespace

HclParseArena::HclParseArena(std::size_t firstBlock, HclParseArena** self) {
  if (self) *self = this;
  addBlock(std::max<std::size_t>(firstBlock, 64));
#ifdef MADV_POPULATE_WRITE
  const Block& first = blocks_.front();
  if (first.mapped && first.size >= kSmallestPrefaulted) {
    try {
      prefaulter_ = std::thread([this, first] { prefault(first.begin, first.size); });
    } catch (const std::system_error&) {
      // No thread to spare: the parser faults the pages in itself.
    }
  }
#endif
}

std::size_t HclParseArena::used() const {
  return blocks_.empty() ? 0 : usedBefore_ + static_cast<std::size_t>(next_ - blocks_.back().begin);
}

HclParseArena::~HclParseArena() {
  stopPrefaulting();
  for (const Block& block : blocks_) {
    if (block.mapped) {
      munmap(block.begin, block.size);
    } else {
      ::operator delete(block.begin, std::align_val_t(alignof(std::max_align_t)));
    }
  }
}

void HclParseArena::stopPrefaulting() {
  stop_.store(true, std::memory_order_relaxed);
  if (prefaulter_.joinable()) prefaulter_.join();
}

void HclParseArena::addBlock(std::size_t size) {
  Block block{nullptr, size, size >= kLargePage};
  if (block.mapped) {
    block.size = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* memory =
        mmap(nullptr, block.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    madvise(memory, block.size, MADV_HUGEPAGE);  // advice only: without it the block still serves
    block.begin = static_cast<char*>(memory);
  } else {
    block.begin =
        static_cast<char*>(::operator new(block.size, std::align_val_t(alignof(std::max_align_t))));
  }
  blocks_.push_back(block);
  next_ = block.begin;
  end_ = block.begin + block.size;
  nextBlockSize_ = block.size > std::numeric_limits<std::size_t>::max() / 2
                       ? std::numeric_limits<std::size_t>::max()
                       : block.size * 2;
}

void* HclParseArena::do_allocate(std::size_t bytes, std::size_t align) {
  auto padding = [&] { return (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align; };
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  if (padding() + bytes > static_cast<std::size_t>(end_ - next_)) {
    // The first block is full: the helper has nothing left to do.
    if (blocks_.size() == 1) stop_.store(true, std::memory_order_relaxed);
    usedBefore_ += blocks_.back().size;
    addBlock(std::max(nextBlockSize_, bytes + align));
  }
  char* at = next_ + padding();
  next_ = at + bytes;
  if (blocks_.size() == 1) {
    used_.store(static_cast<std::size_t>(next_ - blocks_.front().begin), std::memory_order_relaxed);
  }
  return at;
}

void HclParseArena::prefault([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  std::size_t done = 0;
  auto idle = kShortestIdle;
  while (done < size && !stop_.load(std::memory_order_relaxed)) {
    const std::size_t used = used_.load(std::memory_order_relaxed);
    // Fallen behind: the parser faults its own page in; the helper takes the one after it.
    if (done < used) done = std::min(size, (used / kLargePage + 1) * kLargePage);
    const std::size_t target = std::min(size, used + kAhead);
    if (done >= target) {
      std::this_thread::sleep_for(idle);
      idle = std::min(idle * 2, kLongestIdle);
      continue;
    }
    idle = kShortestIdle;
    const std::size_t step = std::min(kLargePage, size - done);
    // A kernel without this advice refuses it: the parser then faults the pages in itself.
    if (madvise(begin + done, step, MADV_POPULATE_WRITE) != 0) return;
    done += step;
  }
#endif
}

}  // namespace kora
