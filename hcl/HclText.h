#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace kora {

/// Text written once, in order, in small pieces: the list's stored form as the one-pass reader
/// writes it. Appending is inline and grows the memory by doubling; the memory moves only then.
class HclText {
 public:
  HclText() = default;
  ~HclText();
  // A moved text keeps no hook: its new owner sets its own.
  HclText(HclText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HclText& operator=(HclText&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    moveHook_ = nullptr;
    other.moveHook_ = nullptr;
    return *this;
  }
  HclText(const HclText&) = delete;
  HclText& operator=(const HclText&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  char back() const { return data_[size_ - 1]; }
  operator std::string_view() const { return {data_, size_}; }

  /// Makes room for at least `capacity` bytes; moves the text when it grows. Throws
  /// std::bad_alloc.
  void reserve(std::size_t capacity);
  /// Called before the text moves to larger memory, so that whoever holds pieces of it can let
  /// them go.
  void onMove(void (*hook)(void*), void* context) {
    moveHook_ = hook;
    moveContext_ = context;
  }
  /// Cuts the text to its first `size` bytes.
  void truncate(std::size_t size) { size_ = std::min(size, size_); }

  HclText& operator+=(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
    return *this;
  }
  HclText& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  void append(const char* s, std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    if (n > 0) std::memcpy(data_ + size_, s, n);
    size_ += n;
  }

 private:
  void grow(std::size_t more);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  void (*moveHook_)(void*) = nullptr;
  void* moveContext_ = nullptr;
};

}  // namespace kora
