#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/Sha256.h"

namespace kora {

/// The SHA-256 digest of a list's text as it arrives in pieces, taken on a helper thread so that
/// the reader of the text does not wait for it: each piece is copied into a ring of 256 KiB
/// that the helper digests behind the reader. Where no thread can be had, the pieces are
/// digested as they come.
class HclTextDigest {
 public:
  /// Throws KoraError when the digest cannot be set up.
  HclTextDigest();
  ~HclTextDigest();
  HclTextDigest(const HclTextDigest&) = delete;
  HclTextDigest& operator=(const HclTextDigest&) = delete;

  void update(std::string_view piece);
  /// The digest of every piece given, as 64 lower-case hexadecimal digits. Once only.
  std::string finishHex();

 private:
  static constexpr std::size_t kRing = std::size_t(256) << 10;
  // Set in written_ once every piece is in.
  static constexpr std::uint64_t kClosed = std::uint64_t(1) << 63;
  // How often the helper looks for more text: the ring takes a millisecond of reading.
  static constexpr std::chrono::microseconds kPoll{200};

  void run();
  void stop();
  void wake();

  Sha256 digest_;
  std::unique_ptr<char[]> ring_;
  // Bytes copied in and bytes digested since the start; the ring holds the difference.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> digested_{0};
  std::mutex lock_;
  std::condition_variable wakeUp_;
  std::thread helper_;
};

}  // namespace kora
