#pragma once
// ETWLogging::internal::CGrowableBuffer: the byte buffer an ETW event record
// is assembled in. Appends never throw; a failed allocation fails the append.

#include <cstddef>
#include <cstdint>

namespace ETWLogging {
namespace internal {

class CGrowableBuffer {
 public:
  // Room added beyond what an append needs when the buffer grows.
  static constexpr size_t kGrowthSlack = 50;

  CGrowableBuffer() = default;
  ~CGrowableBuffer();
  CGrowableBuffer(const CGrowableBuffer&) = delete;
  CGrowableBuffer& operator=(const CGrowableBuffer&) = delete;

  // Copies count bytes at the write position and advances it. False for a
  // negative count, no data, or a failed allocation; a count of 0 succeeds.
  bool Append(const void* data, long count);

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return used_; }
  size_t Capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t position_ = 0;
  size_t used_ = 0;
};

}  // namespace internal
}  // namespace ETWLogging
