#include "ini/ObfuscatedIniReader.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "scramble/ScrambleConstants.h"
#include "ini/IniConstants.h"
#include "scramble/Md5.h"
#include "scramble/Scrambler.h"
#include "scramble/ScramblerKeys.h"
#include "system/TextConversion.h"

namespace Halden {

namespace {

constexpr size_t kLengthOffset = 8;
constexpr size_t kTypeOffset = 12;
constexpr size_t kVersionOffset = 4;

void PutDword(uint8_t* at, DWORD value) {
  for (int n = 0; n < 4; ++n) at[n] = static_cast<uint8_t>(value >> (8 * n));
}

DWORD GetDword(const uint8_t* at) {
  return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
         (static_cast<DWORD>(at[3]) << 24);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Decodes count bytes from the first 2 * count hex digits; false when one of
// them is not a hex digit.
bool DecodeHex(const std::wstring& text, size_t count, uint8_t* bytes) {
  if (text.size() < 2 * count) return false;
  for (size_t n = 0; n < count; ++n) {
    const int high = HexDigit(text[2 * n]);
    const int low = HexDigit(text[2 * n + 1]);
    if (high < 0 || low < 0) return false;
    bytes[n] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool IsAllHex(const std::wstring& text) {
  for (wchar_t c : text) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

// Scrambles length payload bytes into output and fills the header.
LONG SealIniValue(const uint8_t* payload, DWORD length, DWORD type, uint8_t* output, DWORD outputSize,
                  uint8_t header[kIniHeaderSize]) {
  if (outputSize < length) return ERROR_INVALID_PARAMETER;
  internal::CScrambler scrambler(internal::kScramblerKeyIni, internal::kScramblerKeyLength);
  if (!scrambler.Scramble(payload, output, length)) return kErrorScrambleFailed;
  std::memcpy(header, kVqrgMagic, sizeof(kVqrgMagic));
  PutDword(header + kVersionOffset, kVqrgVersion);
  PutDword(header + kLengthOffset, length);
  PutDword(header + kTypeOffset, type);
  PutDword(header + kIniHeaderMarkerOffset, 1);
  internal::CMd5::Compute(output, length, header + kIniHeaderDigestOffset);
  return ERROR_SUCCESS;
}

LONG UnsealIniValue(const uint8_t header[kIniHeaderSize], const uint8_t* payload, DWORD length, uint8_t* output,
                    DWORD outputSize) {
  uint8_t digest[internal::CMd5::kDigestSize];
  internal::CMd5::Compute(payload, length, digest);
  if (std::memcmp(digest, header + kIniHeaderDigestOffset, sizeof(digest)) != 0) return ERROR_INVALID_DATA;
  if (GetDword(header + kLengthOffset) != length || std::memcmp(header, kVqrgMagic, sizeof(kVqrgMagic)) != 0) {
    return ERROR_INVALID_DATA;
  }
  if (outputSize < length) return ERROR_MORE_DATA;
  internal::CScrambler scrambler(internal::kScramblerKeyIni, internal::kScramblerKeyLength);
  if (!scrambler.Unscramble(payload, output, length)) return kErrorUnscrambleFailed;
  return ERROR_SUCCESS;
}

// Splits "section.key" at its first ".".
bool SplitCompositeKey(const std::wstring& compositeKey, std::wstring* section, std::wstring* key) {
  const size_t dot = compositeKey.find(L'.');
  if (dot == std::wstring::npos) return false;
  *section = compositeKey.substr(0, dot);
  *key = compositeKey.substr(dot + 1);
  return true;
}

}  // namespace

CObfuscatedIniReader::CObfuscatedIniReader(bool strict) : strict_(strict) {}

CObfuscatedIniReader::~CObfuscatedIniReader() = default;

bool CObfuscatedIniReader::Load(const wchar_t* path) {
  sections_.clear();
  headers_.clear();
  if (!CBaseIniReader::Load(path)) {
    headers_.clear();
    return false;
  }
  for (const auto& header : headers_) OpenPair(header.first, header.second);
  headers_.clear();
  return true;
}

CObfuscatedIniReader::Entry* CObfuscatedIniReader::Find(const std::wstring& compositeKey) {
  std::wstring section;
  std::wstring key;
  if (!SplitCompositeKey(compositeKey, &section, &key)) return nullptr;
  const auto found = sections_.find(section);
  if (found == sections_.end()) return nullptr;
  const auto entry = found->second.find(key);
  return entry == found->second.end() ? nullptr : &entry->second;
}

// Replaces the entry of a pair by its opened value. The payload text must be
// exactly what the header announces (2 hex digits per byte plus the 2-digit
// checksum), so a short, empty or non-hex payload is never decoded; any
// failure leaves the entry plain, which strict lookups do not see.
void CObfuscatedIniReader::OpenPair(const std::wstring& compositeKey, const std::wstring& headerText) {
  Entry* entry = Find(compositeKey);
  if (entry == nullptr) return;
  uint8_t header[kIniHeaderSize];
  if (!DecodeHex(headerText, kIniHeaderSize, header)) return;
  if (std::memcmp(header, kVqrgMagic, sizeof(kVqrgMagic)) != 0 || GetDword(header + kVersionOffset) != kVqrgVersion ||
      GetDword(header + kIniHeaderMarkerOffset) == 0) {
    return;
  }
  const DWORD type = GetDword(header + kTypeOffset);
  const DWORD length = GetDword(header + kLengthOffset);
  if (type != kIniValueTypeText && type != kIniValueTypeInteger) return;
  if (type == kIniValueTypeInteger && length != sizeof(int32_t)) return;
  const std::wstring& text = entry->value;
  if (static_cast<uint64_t>(text.size()) != 2 * static_cast<uint64_t>(length) + 2 || !IsAllHex(text)) return;

  std::vector<uint8_t> payload(length);
  std::vector<uint8_t> plain(length);
  if (!DecodeHex(text, length, payload.data())) return;
  if (UnsealIniValue(header, payload.data(), length, plain.data(), length) != ERROR_SUCCESS) return;

  if (type == kIniValueTypeInteger) {
    entry->value = std::to_wstring(static_cast<int32_t>(GetDword(plain.data())));
  } else {
    std::wstring wide;
    if (internal::NarrowToWideText(CP_THREAD_ACP, reinterpret_cast<const char*>(plain.data()), length, &wide) !=
        ERROR_SUCCESS) {
      return;
    }
    wide.pop_back();
    entry->value = wide;
  }
  entry->scrambled = true;
  entry->type = type;
}

bool CObfuscatedIniReader::GetIntByKey(const wchar_t* compositeKey, int* value) {
  std::wstring text;
  if (value == nullptr || !GetStringByKey(compositeKey, &text)) return false;
  *value = static_cast<int>(wcstol(text.c_str(), nullptr, 10));
  return true;
}

bool CObfuscatedIniReader::GetStringByKey(const wchar_t* compositeKey, std::wstring* value) {
  if (compositeKey == nullptr || value == nullptr) return false;
  const Entry* entry = Find(compositeKey);
  if (entry == nullptr || (strict_ && !entry->scrambled)) return false;
  *value = entry->value;
  return true;
}

bool CObfuscatedIniReader::GetSection(const wchar_t* section, SectionValues* values) {
  if (section == nullptr || values == nullptr) return false;
  const auto found = sections_.find(section);
  if (found == sections_.end()) return false;
  values->clear();
  for (const auto& entry : found->second) (*values)[entry.first] = entry.second.value;
  return true;
}

bool CObfuscatedIniReader::WritePair(const wchar_t* section, const wchar_t* key, const void* payload, DWORD length,
                                     DWORD type) {
  if (path_.empty() || section == nullptr || key == nullptr) return false;
  std::vector<uint8_t> scrambled(length);
  uint8_t header[kIniHeaderSize] = {};
  if (SealIniValue(static_cast<const uint8_t*>(payload), length, type, scrambled.data(), length, header) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring headerKey = std::wstring(1, kIniHeaderKeyPrefix) + key;
  if (!WritePrivateProfileStructW(section, headerKey.c_str(), header, sizeof(header), path_.c_str())) return false;
  return WritePrivateProfileStructW(section, key, scrambled.data(), length, path_.c_str()) != FALSE;
}

bool CObfuscatedIniReader::WriteInt(const wchar_t* section, const wchar_t* key, int value) {
  uint8_t bytes[sizeof(int32_t)];
  PutDword(bytes, static_cast<DWORD>(value));
  if (!WritePair(section, key, bytes, sizeof(bytes), kIniValueTypeInteger)) return false;
  sections_[section][key] = Entry{std::to_wstring(value), true, kIniValueTypeInteger};
  return true;
}

bool CObfuscatedIniReader::WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* text) {
  if (text == nullptr) return false;
  std::string narrow;
  if (internal::WideToNarrowText(CP_THREAD_ACP, text, wcslen(text), &narrow) != ERROR_SUCCESS) return false;
  narrow.pop_back();  // the payload carries no terminator
  if (!WritePair(section, key, narrow.data(), static_cast<DWORD>(narrow.size()), kIniValueTypeText)) return false;
  sections_[section][key] = Entry{text, true, kIniValueTypeText};
  return true;
}

bool CObfuscatedIniReader::AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                                    bool overwrite) {
  auto found = sections_.find(section);
  if (found != sections_.end() && !overwrite && found->second.count(key) != 0) return false;
  if (!key.empty() && key[0] == kIniHeaderKeyPrefix && value.size() == kIniHeaderTextChars &&
      value.compare(0, wcslen(kIniHeaderTextPrefix), kIniHeaderTextPrefix) == 0) {
    // A later header of the same key is ignored like a later plain value.
    headers_.emplace(section + L"." + key.substr(1), value);
    return true;
  }
  sections_[section][key] = Entry{value, false, kIniValueTypeText};
  ++valueCount_;
  return true;
}

}  // namespace Halden
