#include "hcl/HclText.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kora {

HclText::~HclText() { std::free(data_); }

void HclText::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (moveHook_) moveHook_(moveContext_);
  // A large block comes straight from mmap, and realloc moves it by remapping, not copying.
  void* grown = std::realloc(data_, capacity);
  if (!grown) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void HclText::grow(std::size_t more) {
  if (more > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
  reserve(std::max({capacity_ * 2, size_ + more, std::size_t(64)}));
}

}  // namespace kora
