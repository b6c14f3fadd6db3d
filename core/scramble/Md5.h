#pragma once
// Halden::internal::CMd5: the MD5 message digest (RFC 1321), used to check
// the integrity of scrambled containers. Not a keyed or secure digest.

#include <cstddef>
#include <cstdint>

namespace Halden {
namespace internal {

class CMd5 {
 public:
  static constexpr size_t kDigestSize = 16;

  CMd5();
  void Update(const void* data, size_t length);
  // Writes the digest and leaves the object ready for a new message.
  void Final(uint8_t digest[kDigestSize]);

  static void Compute(const void* data, size_t length, uint8_t digest[kDigestSize]);

 private:
  void Reset();
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bitCount_;
  uint8_t buffer_[64];
};

}  // namespace internal
}  // namespace Halden
