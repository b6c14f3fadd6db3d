#pragma once
// Halden::internal::CRc4: the RC4 keystream generator as published (key
// schedule and output), the keystream under the scrambler.

#include <cstddef>
#include <cstdint>

namespace Halden {
namespace internal {

class CRc4 {
 public:
  // Runs the key schedule; the key index wraps after keyLength bytes.
  // False (and no keystream) for a missing key or a length of 0.
  bool Init(const uint8_t* key, size_t keyLength);
  uint8_t Next();

 private:
  uint8_t permutation_[256] = {};
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

}  // namespace internal
}  // namespace Halden
