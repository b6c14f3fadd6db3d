/*
 * Grows one heap block with realloc, so that the fields of an event end up contiguous.
 */
#include "log/GrowableBuffer.h"

#include <cstdlib>
#include <cstring>

namespace ETWLogging {
namespace internal {

CGrowableBuffer::~CGrowableBuffer() { std::free(data_); }

bool CGrowableBuffer::Append(const void* data, long count) {
  if (count < 0 || data == nullptr) return false;
  if (count == 0) return true;
  if (position_ > used_) position_ = used_;
  const size_t bytes = static_cast<size_t>(count);
  if (position_ + bytes > capacity_) {
    // A first append of 4 bytes gives 0 + 4 + 50 = 54, which leaves room for small appends that
    // follow.
    const size_t capacity = used_ + bytes + kGrowthSlack;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
    // On failure realloc keeps the old block, so the bytes appended earlier stay valid.
    if (grown == nullptr) return false;
    std::memset(grown + capacity_, 0, capacity - capacity_);
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + position_, data, bytes);
  position_ += bytes;
  if (position_ > used_) used_ = position_;
  return true;
}

}  // namespace internal
}  // namespace ETWLogging
