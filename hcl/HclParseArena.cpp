/*
 * Serves allocations by moving next_ towards end_ inside the newest block, and calls addBlock for
 * another when a request does not fit. While the first block is in use, do_allocate also tells the
 * prefaulter, if there is one, how far that block has been filled. Single deallocations do
 * nothing; the destructor returns the blocks together.
 */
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

}  // namespace

HclParseArena::HclParseArena(std::size_t firstBlock, HclParseArena** self) {
  if (self) *self = this;
  addBlock(std::max<std::size_t>(firstBlock, 64));
  const Block& first = blocks_.front();
  if (first.mapped) prefaulter_.emplace(first.begin, first.size);
}

std::size_t HclParseArena::used() const {
  return blocks_.empty() ? 0 : usedBefore_ + static_cast<std::size_t>(next_ - blocks_.back().begin);
}

HclParseArena::~HclParseArena() {
  // The helper thread still touches the first block's pages, so it has to end before that block is
  // unmapped.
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
  if (prefaulter_) prefaulter_->join();
}

void HclParseArena::addBlock(std::size_t size) {
  Block block{nullptr, size, size >= kLargePage};
  if (block.mapped) {
    // Rounds up to whole large pages, so 3 MiB becomes 4 MiB; munmap later needs this rounded
    // size.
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
  // With next_ at 0x1009 and align 8 the remainder is 1 and the padding 7; the outer modulo turns
  // 8 into 0 when next_ is already aligned.
  auto padding = [&] { return (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align; };
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  if (padding() + bytes > static_cast<std::size_t>(end_ - next_)) {
    // The first block is full: the helper has nothing left to do.
    if (blocks_.size() == 1 && prefaulter_) prefaulter_->stop();
    usedBefore_ += blocks_.back().size;
    // Adding align leaves room for the padding wherever the new block starts.
    addBlock(std::max(nextBlockSize_, bytes + align));
  }
  char* at = next_ + padding();
  next_ = at + bytes;
  if (blocks_.size() == 1 && prefaulter_) {
    prefaulter_->filled(static_cast<std::size_t>(next_ - blocks_.front().begin));
  }
  return at;
}

}  // namespace kora
