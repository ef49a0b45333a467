#pragma once

#include <boost/json/memory_resource.hpp>
#include <cstddef>
#include <optional>
#include <vector>

#include "hcl/HclPrefaulter.h"

namespace kora {

/// The memory a parsed document lives in: blocks handed out in order and given back all at once
/// when the document goes, each block twice the size of the one before. Blocks of 2 MiB and
/// more are whole mappings the kernel may back with 2 MiB pages; smaller ones come from the heap.
///
/// A list document is tens of megabytes written once in order, and in a fresh process faulting
/// that memory in costs about as much as parsing into it. So while a large first block fills, a
/// helper thread faults its pages in a few megabytes ahead of the parser, on another processor;
/// it never runs further ahead than that, so the process takes no more memory than without it.
class HclParseArena final : public boost::json::memory_resource {
 public:
  /// `firstBlock`: the size of the first block, taken at once. `self`, when given, is set to the
  /// arena: boost::json::make_shared_resource hides the object it makes.
  explicit HclParseArena(std::size_t firstBlock, HclParseArena** self = nullptr);
  ~HclParseArena() override;

  HclParseArena(const HclParseArena&) = delete;
  HclParseArena& operator=(const HclParseArena&) = delete;

  /// Ends the helper thread, if any; for when the document is complete. Idempotent.
  void stopPrefaulting();

  /// The bytes handed out so far, the ends of full blocks left behind included. Only for the
  /// thread that allocates.
  std::size_t used() const;

 private:
  struct Block {
    char* begin;
    std::size_t size;
    bool mapped;
  };

  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  void addBlock(std::size_t size);

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t nextBlockSize_ = 0;
  // The sizes of the blocks before the current one.
  std::size_t usedBefore_ = 0;
  // Faults the first block in ahead of the parser; destroyed before the blocks are unmapped.
  std::optional<HclPrefaulter> prefaulter_;
};

}  // namespace kora
