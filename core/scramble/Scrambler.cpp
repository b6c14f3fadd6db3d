/*
 * Mixes each payload byte with a running XOR of the plain bytes so far and with two keystream
 * bytes per round; unscrambling draws the same pairs and undoes the rounds. Both directions
 * advance the same members, so each needs its own newly constructed object with equal key and
 * rounds.
 */
#include "scramble/Scrambler.h"

#include "scramble/ScramblerKeys.h"

namespace Halden {
namespace internal {

CScrambler::CScrambler(const char* key, size_t keyLength, unsigned rounds)
    : rounds_(rounds < 2 ? 1 : rounds), firsts_(rounds_), seconds_(rounds_) {
  if (key == nullptr || keyLength == 0) {
    key = kScramblerKeyDefault;
    keyLength = kScramblerKeyLength;
  }
  rc4_.Init(reinterpret_cast<const uint8_t*>(key), keyLength);
  // This byte seeds the feedback and is used up before any payload, in both directions.
  feedback_ = rc4_.Next();
}

bool CScrambler::Scramble(const uint8_t* input, uint8_t* output, size_t length) {
  if (input == nullptr || output == nullptr || length == 0) return false;
  for (size_t n = 0; n < length; ++n) {
    feedback_ ^= input[n];
    const uint8_t k1 = rc4_.Next();
    const uint8_t k2 = rc4_.Next();
    uint8_t c = static_cast<uint8_t>(k2 + (k1 ^ feedback_));
    for (unsigned round = 1; round < rounds_; ++round) {
      const uint8_t d = rc4_.Next();
      const uint8_t e = rc4_.Next();
      c = static_cast<uint8_t>((c ^ d) + e);
    }
    output[n] = c;
  }
  return true;
}

bool CScrambler::Unscramble(const uint8_t* input, uint8_t* output, size_t length) {
  if (input == nullptr || output == nullptr || length == 0) return false;
  for (size_t n = 0; n < length; ++n) {
    // All pairs are drawn first because the keystream runs forwards while the rounds are undone
    // from last to first.
    for (unsigned round = 0; round < rounds_; ++round) {
      firsts_[round] = rc4_.Next();
      seconds_[round] = rc4_.Next();
    }
    uint8_t c = input[n];
    for (unsigned round = rounds_ - 1; round >= 1; --round) {
      c = static_cast<uint8_t>(static_cast<uint8_t>(c - seconds_[round]) ^ firsts_[round]);
    }
    // Example with feedback 0x10, pair 0x0F and 0xF0: plain 0x41 was stored as 0x4E. Here 0x4E -
    // 0xF0 wraps to 0x5E, and XOR with 0x0F and 0x10 gives 0x41.
    const uint8_t p = static_cast<uint8_t>(firsts_[0] ^ feedback_ ^ static_cast<uint8_t>(c - seconds_[0]));
    feedback_ ^= p;
    output[n] = p;
  }
  return true;
}

}  // namespace internal
}  // namespace Halden
