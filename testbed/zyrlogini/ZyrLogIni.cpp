// Writes scrambled integer settings into section "Config" of a text
// logger's log.ini, creating the file's folder chain when it is missing.
//
//   zyrlogini <ini path> <name> <number> [<name> <number> ...]
//
// "{account}" in the path stands for what the text logger adds to a
// program's folder under this process's account: nothing as SYSTEM,
// "_" and the account's SID otherwise.
//
// The exit code is 0 on success, 87 for a wrong command line, else a Win32
// error or 1627 when a value could not be written.

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "log/LogConstants.h"
#include "log/Logging.h"
#include "ini/ObfuscatedIniReader.h"

namespace {

constexpr wchar_t kAccountMarker[] = L"{account}";
constexpr wchar_t kLocalSystemSid[] = L"S-1-5-18";

bool ParseNumber(const wchar_t* text, int* number) {
  wchar_t* end = nullptr;
  errno = 0;
  const long value = wcstol(text, &end, 0);
  if (end == text || *end != L'\0' || errno != 0) return false;
  *number = static_cast<int>(value);
  return true;
}

// Creates every missing folder above the file.
DWORD CreateFolderChain(const std::wstring& filePath) {
  const size_t last = filePath.find_last_of(L'\\');
  if (last == std::wstring::npos) return ERROR_INVALID_PARAMETER;
  size_t position = filePath.find(L'\\');
  while (position != std::wstring::npos && position <= last) {
    const std::wstring level = filePath.substr(0, position);
    if (level.size() > 2 && GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return GetLastError();
    }
    position = filePath.find(L'\\', position + 1);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    fwprintf(stderr, L"usage: zyrlogini <ini path> <name> <number> [<name> <number> ...]\n");
    return ERROR_INVALID_PARAMETER;
  }
  std::wstring path = argv[1];
  const size_t marker = path.find(kAccountMarker);
  if (marker != std::wstring::npos) {
    std::wstring account;
    if (!ETWLogging::CLogging::GetProcessAccountSid(&account)) return ERROR_NO_SUCH_USER;
    path.replace(marker, wcslen(kAccountMarker), account == kLocalSystemSid ? L"" : L"_" + account);
  }
  const DWORD folderResult = CreateFolderChain(path);
  if (folderResult != 0) return static_cast<int>(folderResult);

  Halden::CObfuscatedIniReader ini(true);
  ini.Load(path.c_str());  // a missing file is made by the first write
  for (int i = 2; i + 1 < argc; i += 2) {
    int number = 0;
    if (!ParseNumber(argv[i + 1], &number)) return ERROR_INVALID_PARAMETER;
    if (!ini.WriteInt(ETWLogging::kTextLogIniSection, argv[i], number)) return ERROR_FUNCTION_FAILED;
  }
  return 0;
}
