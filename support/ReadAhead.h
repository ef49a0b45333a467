#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace kora {

/// Reads a source on a thread of its own, a few blocks ahead of the thread that takes them, so
/// that a download goes on arriving while what came before is parsed.
class ReadAhead {
 public:
  /// `read` fills at most the given number of bytes and returns how many it wrote, 0 at the end;
  /// only the reading thread calls it. `blocks` blocks of `blockSize` bytes are read ahead.
  ReadAhead(std::function<std::size_t(char*, std::size_t)> read, std::size_t blockSize,
            std::size_t blocks);
  /// Stops reading after the read under way and waits for the reading thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The next bytes in order, empty at the end; valid until the next call. Throws what `read`
  /// threw, once the bytes read before it have been taken.
  std::string_view next();

 private:
  struct Block {
    std::vector<char> bytes;
    std::size_t size = 0;
  };
  void readAll();

  std::function<std::size_t(char*, std::size_t)> read_;
  std::vector<Block> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  /// Blocks filled so far and blocks taken so far; block n lives in ring_[n % ring_.size()].
  std::size_t filled_ = 0;
  std::size_t taken_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

}  // namespace kora
