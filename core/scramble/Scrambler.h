#pragma once
// Halden::internal::CScrambler: the keyed byte-stream scrambler of scrambled
// registry values and INI files: an RC4 keystream with a feedback byte and
// r rounds. One object serves one whole payload from its first byte: the
// feedback and the keystream run on from byte to byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scramble/Rc4.h"

namespace Halden {
namespace internal {

class CScrambler {
 public:
  // A missing key or a key length of 0 selects the default key text. Rounds
  // below 2 count as 1.
  CScrambler(const char* key, size_t keyLength, unsigned rounds = 1);

  // False for a missing input or output or a length of 0. Input and output
  // may be the same buffer.
  bool Scramble(const uint8_t* input, uint8_t* output, size_t length);
  bool Unscramble(const uint8_t* input, uint8_t* output, size_t length);

 private:
  CRc4 rc4_;
  uint8_t feedback_ = 0;
  unsigned rounds_;
  std::vector<uint8_t> firsts_;   // a[0..r-1] of one unscrambled byte
  std::vector<uint8_t> seconds_;  // b[0..r-1]
};

}  // namespace internal
}  // namespace Halden
