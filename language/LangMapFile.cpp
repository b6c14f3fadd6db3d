/*
 * Writes, checks and deciphers the language map container. The digest covers the enciphered bytes,
 * so a file can be checked without the scrambler key, and sealing must encipher before it computes
 * the digest. Deciphering tests the length but not the header, so CheckLangMapFile has to come
 * first.
 */
#include "LangMapFile.h"

#include <cstring>

#include "LocpickConstants.h"
#include "scramble/Md5.h"
#include "scramble/Scrambler.h"

namespace Locpick {
namespace {

// Copies the bytes because the address inside a byte buffer need not be aligned for a DWORD.
DWORD ReadDword(const BYTE* at) {
  DWORD value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

void WriteDword(BYTE* at, DWORD value) { std::memcpy(at, &value, sizeof(value)); }

}  // namespace

DWORD CheckLangMapFile(const BYTE* file, size_t length) {
  // This also keeps the subtraction below from wrapping around for a file shorter than its header.
  if (file == nullptr || length <= kLangMapHeaderSize) return ERROR_INVALID_DATA;
  const BYTE* payload = file + kLangMapHeaderSize;
  const size_t payloadLength = length - kLangMapHeaderSize;
  BYTE digest[Halden::internal::CMd5::kDigestSize];
  Halden::internal::CMd5::Compute(payload, payloadLength, digest);
  if (std::memcmp(digest, file + kLangMapDigestOffset, sizeof(digest)) != 0) return ERROR_INVALID_DATA;
  if (ReadDword(file + kLangMapLengthOffset) != payloadLength) return ERROR_INVALID_DATA;
  if (ReadDword(file) != kLangMapMagic) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

bool DecipherLangMapPayload(const BYTE* file, size_t length, BYTE* output) {
  if (file == nullptr || output == nullptr || length <= kLangMapHeaderSize) return false;
  Halden::internal::CScrambler scrambler(kLangMapScramblerKey, kLangMapScramblerKeyLength);
  return scrambler.Unscramble(file + kLangMapHeaderSize, output, length - kLangMapHeaderSize);
}

bool SealLangMapFile(const void* xml, size_t length, std::vector<BYTE>* file) {
  // The upper limit keeps both the length field and the total size within a DWORD. A document of
  // 100 bytes gives a file of 132 bytes with 100 in the length field.
  if (xml == nullptr || length == 0 || file == nullptr || length > MAXDWORD - kLangMapHeaderSize) return false;
  file->assign(kLangMapHeaderSize + length, 0);
  BYTE* header = file->data();
  BYTE* payload = header + kLangMapHeaderSize;
  Halden::internal::CScrambler scrambler(kLangMapScramblerKey, kLangMapScramblerKeyLength);
  if (!scrambler.Scramble(static_cast<const BYTE*>(xml), payload, length)) return false;
  WriteDword(header, kLangMapMagic);
  WriteDword(header + kLangMapLengthOffset, static_cast<DWORD>(length));
  Halden::internal::CMd5::Compute(payload, length, header + kLangMapDigestOffset);
  return true;
}

}  // namespace Locpick
