#pragma once
// Small pieces of the trust check that read signature data: the text form of
// a certificate serial number, the signing time of a countersignature, and
// path tests shared by the trust functions.

#include <windows.h>
#include <wincrypt.h>

#include <string>

// Hexadecimal text of a serial number, most significant byte first, two
// upper-case digits per byte (CryptoAPI keeps the bytes least significant
// first).
std::wstring SerialNumberText(const CRYPT_INTEGER_BLOB& serial);

// Whether a listed serial number (hexadecimal text, either case, bytes
// optionally separated by ":" or blanks) names the same number as the
// serial: leading zeros are ignored, so an entry written as openssl prints
// it matches a DER serial that carries a zero byte before a first byte with
// its high bit set. A text without any digit names nothing.
bool SerialNumberMatches(const wchar_t* listed, const CRYPT_INTEGER_BLOB& serial);

// The signing time of a countersignature: a 15-byte UTCTime (tag, length,
// YYMMDDhhmmss, zone letter "Z"); years below 70 are 20xx. False for any
// other encoding.
bool ParseUtcSigningTime(const BYTE* data, DWORD size, FILETIME* time);

// "X:\..." or "\\server\..." (including "\\?\"); relative, drive-relative and
// root-relative paths are not fully qualified.
bool IsFullyQualifiedPath(const wchar_t* path);

// Whether the open handle and the path name the same file.
bool IsSameFile(HANDLE file, const wchar_t* path);

// Compares two texts without regard to case (ordinal).
bool EqualsIgnoreCase(const wchar_t* left, const wchar_t* right);

// Value of one hexadecimal digit, -1 for any other character.
template <typename Char>
constexpr int HexDigitValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly 40 hexadecimal digits (a SHA-1 thumbprint as text).
constexpr bool IsThumbprintText(const wchar_t* text) {
  int digits = 0;
  for (; text[digits] != L'\0'; ++digits) {
    if (HexDigitValue(text[digits]) < 0) return false;
  }
  return digits == 40;
}

// The 20 bytes of a thumbprint text that IsThumbprintText accepts.
template <typename Bytes>
constexpr void ThumbprintFromText(const wchar_t* text, Bytes& sha1) {
  for (int b = 0; b < 20; ++b) {
    sha1[b] = static_cast<BYTE>(HexDigitValue(text[2 * b]) * 16 + HexDigitValue(text[2 * b + 1]));
  }
}
