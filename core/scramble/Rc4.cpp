/*
 * Shuffles a 256-entry permutation under the key, then draws bytes from it, two entries trading
 * places per call. Next must follow a successful Init; equal keys give equal streams as long as
 * both sides make the same number of calls.
 */
#include "scramble/Rc4.h"

#include <utility>

namespace Halden {
namespace internal {

bool CRc4::Init(const uint8_t* key, size_t keyLength) {
  if (key == nullptr || keyLength == 0) return false;
  for (int n = 0; n < 256; ++n) permutation_[n] = static_cast<uint8_t>(n);
  uint8_t j = 0;
  for (int n = 0; n < 256; ++n) {
    j = static_cast<uint8_t>(j + permutation_[n] + key[n % keyLength]);
    std::swap(permutation_[n], permutation_[j]);
  }
  // Together with the refilled table, zeroed indices let a second Init start the stream afresh.
  i_ = 0;
  j_ = 0;
  return true;
}

uint8_t CRc4::Next() {
  i_ = static_cast<uint8_t>(i_ + 1);
  j_ = static_cast<uint8_t>(j_ + permutation_[i_]);
  std::swap(permutation_[i_], permutation_[j_]);
  return permutation_[static_cast<uint8_t>(permutation_[i_] + permutation_[j_])];
}

}  // namespace internal
}  // namespace Halden
