/*
 * Small helpers, without shared state, that bring certificate and path data into a form the trust
 * check can compare. Serial numbers are turned into plain digits, so that a listed text and a
 * certificate's bytes meet in one spelling. The others decode a signing time, test path forms and
 * compare files. Input they cannot interpret gives false.
 */
#include "trust/SignerChecks.h"

#include "system/UniqueHandle.h"

std::wstring SerialNumberText(const CRYPT_INTEGER_BLOB& serial) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(serial.cbData * 2);
  // The blob holds its lowest byte first, so it is read from the end: bytes 2A 01 give 012A.
  // Counting down to 1 keeps the unsigned index from wrapping, and an empty blob gives an empty
  // text.
  for (DWORD i = serial.cbData; i > 0; --i) {
    const BYTE value = serial.pbData[i - 1];
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0x0F]);
  }
  return text;
}

namespace {

// The digits of a serial's text without leading zeros, upper case; false
// when the text holds anything but digits and separators, or no digit.
bool SignificantDigits(const wchar_t* text, std::wstring* digits) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  bool anyDigit = false;
  digits->clear();
  for (; *text != L'\0'; ++text) {
    if (*text == L':' || *text == L' ') continue;
    const int value = HexDigitValue(*text);
    if (value < 0) return false;
    anyDigit = true;
    // Drops leading zeros only: 00:0A:10 becomes A10. A serial of nothing but zeros ends up empty
    // yet still counts as valid through anyDigit.
    if (value == 0 && digits->empty()) continue;
    digits->push_back(kDigits[value]);
  }
  return anyDigit;
}

}  // namespace

bool SerialNumberMatches(const wchar_t* listed, const CRYPT_INTEGER_BLOB& serial) {
  if (listed == nullptr) return false;
  std::wstring wanted;
  std::wstring actual;
  // Listed 01:2a and bytes 2A 01 both reduce to 12A and match. An empty or malformed entry matches
  // nothing.
  return SignificantDigits(listed, &wanted) && SignificantDigits(SerialNumberText(serial).c_str(), &actual) &&
         wanted == actual;
}

bool ParseUtcSigningTime(const BYTE* data, DWORD size, FILETIME* time) {
  constexpr BYTE kUtcTimeTag = 0x17;
  constexpr DWORD kEncodedSize = 15;
  // Accepts one form: tag, length 13, twelve digits and Z, 15 bytes in total.
  if (data == nullptr || size != kEncodedSize || data[0] != kUtcTimeTag || data[1] != kEncodedSize - 2 ||
      data[14] != 'Z') {
    return false;
  }
  WORD fields[6] = {};
  for (int i = 0; i < 6; ++i) {
    const BYTE high = data[2 + 2 * i];
    const BYTE low = data[3 + 2 * i];
    if (high < '0' || high > '9' || low < '0' || low > '9') return false;
    fields[i] = static_cast<WORD>((high - '0') * 10 + (low - '0'));
  }
  const WORD year = static_cast<WORD>(fields[0] < 70 ? 2000 + fields[0] : 1900 + fields[0]);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static const WORD kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) {
    return false;
  }
  // The month was checked above, so the index stays within the table. February 29 passes for 2024
  // and fails for 2023.
  if (fields[2] > kDaysInMonth[fields[1] - 1] + ((fields[1] == 2 && leap) ? 1 : 0)) return false;
  SYSTEMTIME utc = {};
  utc.wYear = year;
  utc.wMonth = fields[1];
  utc.wDay = fields[2];
  utc.wHour = fields[3];
  utc.wMinute = fields[4];
  utc.wSecond = fields[5];
  return SystemTimeToFileTime(&utc, time) != FALSE;
}

bool IsFullyQualifiedPath(const wchar_t* path) {
  if (path == nullptr) return false;
  const bool driveLetter = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  // Characters are read in order and a mismatch stops the test, so short strings are not overrun.
  // C:file and \file are refused, as they depend on the current directory or drive.
  if (driveLetter && path[1] == L':' && path[2] == L'\\') return true;
  return path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\0';
}

bool IsSameFile(HANDLE file, const wchar_t* path) {
  // No data access asked: this open succeeds beside a caller's handle that
  // refuses write and delete sharing.
  Halden::UniqueFile other(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!other) return false;
  BY_HANDLE_FILE_INFORMATION held = {};
  BY_HANDLE_FILE_INFORMATION named = {};
  if (!GetFileInformationByHandle(file, &held) || !GetFileInformationByHandle(other.Get(), &named)) return false;
  // Compares volume and file index, not names, so different spellings of one path still match.
  return held.dwVolumeSerialNumber == named.dwVolumeSerialNumber && held.nFileIndexHigh == named.nFileIndexHigh &&
         held.nFileIndexLow == named.nFileIndexLow;
}

bool EqualsIgnoreCase(const wchar_t* left, const wchar_t* right) {
  // Ordinal, so the answer does not vary with the user's locale. A failed comparison counts as
  // unequal.
  return CompareStringOrdinal(left, -1, right, -1, TRUE) == CSTR_EQUAL;
}
