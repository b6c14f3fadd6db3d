/*
 * Seals a payload behind a 32-byte header and opens it again. Sealing scrambles straight into the
 * output, fills in the header and digests the result last; opening checks digest, length and magic
 * before it reports the type or writes any payload. The public pair supplies the registry key
 * text. Both sides must use the same key: the digest covers the scrambled bytes, so a different
 * key passes the checks and yields garbled data.
 */
#include "scramble/VqrgContainer.h"

#include <cstdint>
#include <cstring>

#include "scramble/ScrambleConstants.h"
#include "scramble/Md5.h"
#include "scramble/Scrambler.h"
#include "scramble/ScramblerKeys.h"

namespace Halden {

namespace {

constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kLengthOffset = 8;
constexpr size_t kTypeOffset = 12;

// Shifting fixes the byte order as lowest first whatever the alignment of the target: 0x00000102
// is stored as 02 01 00 00.
void PutDword(uint8_t* at, DWORD value) {
  for (int n = 0; n < 4; ++n) at[n] = static_cast<uint8_t>(value >> (8 * n));
}

DWORD GetDword(const uint8_t* at) {
  // Each byte is widened to DWORD before its shift; as a promoted int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
         (static_cast<DWORD>(at[3]) << 24);
}

}  // namespace

namespace internal {

LONG SealContainerWithKey(const char* key, size_t keyLength, const void* payload, DWORD length, DWORD valueType,
                          void* output, DWORD outputSize) {
  CScrambler scrambler(key, keyLength);
  // The sum is formed in 64 bits. As a DWORD, a length of 0xFFFFFFF0 plus 32 would wrap to 16 and
  // a tiny buffer would pass.
  if (static_cast<uint64_t>(outputSize) < static_cast<uint64_t>(length) + kVqrgHeaderSize) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  uint8_t* out = static_cast<uint8_t*>(output);
  if (out == nullptr ||
      !scrambler.Scramble(static_cast<const uint8_t*>(payload), out + kVqrgHeaderSize, length)) {
    return kErrorScrambleFailed;
  }
  std::memcpy(out + kMagicOffset, kVqrgMagic, sizeof(kVqrgMagic));
  PutDword(out + kVersionOffset, kVqrgVersion);
  PutDword(out + kLengthOffset, length);
  PutDword(out + kTypeOffset, valueType);
  // The digest also covers its own field, so that field must hold zeros while it is computed, just
  // as it does when the container is checked. The other header fields have to be final by now.
  std::memset(out + kVqrgDigestOffset, 0, CMd5::kDigestSize);
  uint8_t digest[CMd5::kDigestSize];
  CMd5::Compute(out, static_cast<size_t>(length) + kVqrgHeaderSize, digest);
  std::memcpy(out + kVqrgDigestOffset, digest, sizeof(digest));
  return ERROR_SUCCESS;
}

LONG UnsealContainerWithKey(const char* key, size_t keyLength, const void* container, DWORD size,
                            DWORD* valueType, void* output, DWORD* length) {
  CScrambler scrambler(key, keyLength);
  const uint8_t* in = static_cast<const uint8_t*>(container);
  if (in == nullptr || size < kVqrgHeaderSize) return ERROR_INVALID_DATA;

  // The digest is checked over a copy of the header with its digest field
  // zeroed: the caller's container stays as it was, so it can be unsealed
  // again (a key object unseals each container twice).
  uint8_t header[kVqrgHeaderSize];
  std::memcpy(header, in, sizeof(header));
  std::memset(header + kVqrgDigestOffset, 0, CMd5::kDigestSize);
  CMd5 md5;
  md5.Update(header, sizeof(header));
  md5.Update(in + kVqrgHeaderSize, size - kVqrgHeaderSize);
  uint8_t digest[CMd5::kDigestSize];
  md5.Final(digest);
  if (std::memcmp(digest, in + kVqrgDigestOffset, sizeof(digest)) != 0) return ERROR_INVALID_DATA;

  const DWORD payloadLength = GetDword(in + kLengthOffset);
  // The stored length must account for the size exactly: a container of 42 bytes has to state 10.
  // Trailing bytes are refused, and the 64-bit sum keeps a huge stored length from wrapping into a
  // match.
  if (static_cast<uint64_t>(size) != static_cast<uint64_t>(payloadLength) + kVqrgHeaderSize ||
      std::memcmp(in + kMagicOffset, kVqrgMagic, sizeof(kVqrgMagic)) != 0) {
    return ERROR_INVALID_DATA;
  }

  if (valueType != nullptr) *valueType = GetDword(in + kTypeOffset);
  if (length == nullptr) return output == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  // *length is the capacity on entry and the payload length on return, so the capacity is saved
  // before it is overwritten. With a 10-byte payload and *length 4, the caller gets
  // ERROR_MORE_DATA and 10, and can call again with enough room.
  const DWORD available = *length;
  *length = payloadLength;
  if (output == nullptr) return ERROR_SUCCESS;
  if (available < payloadLength) return ERROR_MORE_DATA;
  // An empty payload ends here as a failure when an output is given, since the scrambler refuses a
  // length of 0; a query without output succeeds.
  if (!scrambler.Unscramble(in + kVqrgHeaderSize, static_cast<uint8_t*>(output), payloadLength)) {
    return kErrorUnscrambleFailed;
  }
  return ERROR_SUCCESS;
}

}  // namespace internal

LONG SealContainer(const void* payload, DWORD length, DWORD valueType, void* output, DWORD outputSize) {
  return internal::SealContainerWithKey(internal::kScramblerKeyRegistry, internal::kScramblerKeyLength, payload,
                                        length, valueType, output, outputSize);
}

LONG UnsealContainer(const void* container, DWORD size, DWORD* valueType, void* output, DWORD* length) {
  return internal::UnsealContainerWithKey(internal::kScramblerKeyRegistry, internal::kScramblerKeyLength, container,
                                          size, valueType, output, length);
}

}  // namespace Halden
