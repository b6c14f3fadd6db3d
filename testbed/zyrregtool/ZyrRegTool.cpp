// Writes and reads scrambled registry values under HKEY_LOCAL_MACHINE
// through Halden::CObfuscatedRegKey.
//
//   zyrregtool set-dword    <view32|view64> <key> <value> <number>
//   zyrregtool get-dword    <view32|view64> <key> <value>
//   zyrregtool set-string   <view32|view64> <key> <value> <text>
//   zyrregtool get-string   <view32|view64> <key> <value>
//   zyrregtool delete-value <view32|view64> <key> <value>
//   zyrregtool logging-mechanism <number>
//
// logging-mechanism sets the scrambled DWORD "Logging Mechanism" under
// SOFTWARE\Tarsel\Logging in the 32-bit view (1 selects the text-file
// logger). A read prints the value on stdout (UTF-8, one line). The exit
// code is 0 on success, 87 for a wrong command line, else the Win32 error.

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "log/LogConstants.h"
#include "registry/ObfuscatedRegKey.h"

namespace {

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. Because the length is passed explicitly, no terminating null is counted or written; the
// text "16" goes out as four bytes, the two digits plus CR and LF. Empty text still yields the
// line break, so a zero size here means the conversion failed and nothing is written.
void Write(DWORD handle, const std::wstring& text) {
  const std::wstring line = text + L"\r\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(handle), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// Reports the failed step on stderr and hands the same error back, so a caller can return the
// result directly and it becomes the exit code.
int Fail(const std::wstring& what, LONG error) {
  Write(STD_ERROR_HANDLE, what + L" failed, error " + std::to_wstring(error));
  return static_cast<int>(error);
}

int Usage() {
  Write(STD_ERROR_HANDLE,
        L"usage: zyrregtool set-dword|get-dword|set-string|get-string|delete-value <view32|view64> <key> <value> "
        L"[data]\n       zyrregtool logging-mechanism <number>");
  return ERROR_INVALID_PARAMETER;
}

// The match is exact and case-sensitive. On false, *view is left untouched, so callers must not go
// on with it.
bool ParseView(const wchar_t* text, REGSAM* view) {
  if (wcscmp(text, L"view32") == 0) {
    *view = KEY_WOW64_32KEY;
    return true;
  }
  if (wcscmp(text, L"view64") == 0) {
    *view = KEY_WOW64_64KEY;
    return true;
  }
  return false;
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The end pointer
// rejects empty text and trailing characters such as "12abc". errno is cleared first because
// wcstoul sets it only on failure; unsigned long has 32 bits on Windows, so "4294967296" is
// refused with ERANGE rather than cut down to fit.
bool ParseNumber(const wchar_t* text, DWORD* number) {
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long value = wcstoul(text, &end, 0);
  if (end == text || *end != L'\0' || errno != 0) return false;
  *number = static_cast<DWORD>(value);
  return true;
}

// Shared by set-dword and logging-mechanism. The view is a flag within the access mask, so it has
// to be combined with the rights when the key is opened.
int SetDword(REGSAM view, const wchar_t* key, const wchar_t* value, DWORD number) {
  Halden::CObfuscatedRegKey regKey;
  LONG result = regKey.Create(HKEY_LOCAL_MACHINE, key, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | view);
  if (result != ERROR_SUCCESS) return Fail(L"Create", result);
  result = regKey.SetDWORDValue(value, number);
  if (result != ERROR_SUCCESS) return Fail(L"SetDWORDValue", result);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];

  // Handled ahead of the common parsing because this form names no view, key or value; its argc of
  // 3 would fail the check for at least 5 below.
  if (command == L"logging-mechanism") {
    DWORD number = 0;
    if (argc != 3 || !ParseNumber(argv[2], &number)) return Usage();
    return SetDword(KEY_WOW64_32KEY, Halden::kLoggingKeyPath, Halden::kValueLoggingMechanism, number);
  }

  REGSAM view = 0;
  // The count is tested first, so argv[2] to argv[4] are known to exist before they are read.
  if (argc < 5 || !ParseView(argv[2], &view)) return Usage();
  const wchar_t* key = argv[3];
  const wchar_t* value = argv[4];

  if (command == L"set-dword") {
    DWORD number = 0;
    if (argc != 6 || !ParseNumber(argv[5], &number)) return Usage();
    return SetDword(view, key, value, number);
  }
  if (command == L"set-string") {
    if (argc != 6) return Usage();
    Halden::CObfuscatedRegKey regKey;
    LONG result = regKey.Create(HKEY_LOCAL_MACHINE, key, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | view);
    if (result != ERROR_SUCCESS) return Fail(L"Create", result);
    result = regKey.SetStringValue(value, argv[5], REG_SZ);
    if (result != ERROR_SUCCESS) return Fail(L"SetStringValue", result);
    return 0;
  }
  // Both set commands have returned by now; the remaining ones take no data argument.
  if (argc != 5) return Usage();

  Halden::CObfuscatedRegKey regKey;
  // Only delete-value changes the key. Reads ask for no write access, which an ordinary account
  // often lacks under HKEY_LOCAL_MACHINE.
  const REGSAM access = (command == L"delete-value") ? (KEY_READ | KEY_WRITE | view) : (KEY_READ | view);
  LONG result = regKey.Open(HKEY_LOCAL_MACHINE, key, access);
  if (result != ERROR_SUCCESS) return Fail(L"Open", result);
  if (command == L"get-dword") {
    DWORD number = 0;
    result = regKey.QueryDWORDValue(value, &number);
    if (result != ERROR_SUCCESS) return Fail(L"QueryDWORDValue", result);
    // Printed in decimal whatever base it was entered in: a value set as 0x10 reads back as 16.
    Write(STD_OUTPUT_HANDLE, std::to_wstring(number));
    return 0;
  }
  if (command == L"get-string") {
    std::wstring text;
    result = regKey.QueryStringValue(value, &text);
    if (result != ERROR_SUCCESS) return Fail(L"QueryStringValue", result);
    Write(STD_OUTPUT_HANDLE, text);
    return 0;
  }
  if (command == L"delete-value") {
    result = regKey.DeleteValue(value);
    if (result != ERROR_SUCCESS) return Fail(L"DeleteValue", result);
    return 0;
  }
  return Usage();
}
