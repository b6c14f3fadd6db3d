#include "system/FileHelpers.h"

#include <cwchar>

#include "system/SystemConstants.h"

namespace Halden {
namespace {

bool ReadModuleFileName(HMODULE module, wchar_t* buffer, DWORD chars) {
  if (buffer == nullptr || chars == 0) return false;
  const DWORD length = ::GetModuleFileNameW(module, buffer, chars);
  // A name that fills the buffer was cut short.
  if (length == 0 || length >= chars) {
    buffer[0] = L'\0';
    return false;
  }
  return true;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

// Length of "\\server\share\" from the start of the server name (offset).
size_t UncRootLength(const std::wstring& path, size_t offset) {
  const size_t serverEnd = path.find(L'\\', offset);
  if (serverEnd == std::wstring::npos) return path.size() + 1;
  const size_t shareEnd = path.find(L'\\', serverEnd + 1);
  if (shareEnd == std::wstring::npos) return path.size() + 1;
  return shareEnd + 1;
}

// Length of the part of a full path that must exist already, trailing
// backslash included: "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\".
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
    if (path.size() >= 8 && _wcsnicmp(path.c_str() + 4, L"UNC\\", 4) == 0) return UncRootLength(path, 8);
    const size_t volumeEnd = path.find(L'\\', 4);
    return volumeEnd == std::wstring::npos ? path.size() + 1 : volumeEnd + 1;
  }
  if (StartsWith(path, L"\\\\")) return UncRootLength(path, 2);
  return 0;
}

// The full path of the input; "\\?\" paths are taken as they are, everything
// else (relative, rooted, drive-relative, UNC) goes through the system's own
// path rules, so that a UNC path is never put under a local drive.
DWORD MakeFullPath(const wchar_t* path, std::wstring* full) {
  if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
    if (wcslen(path) >= kPathBufferChars) return ERROR_FILENAME_EXCED_RANGE;
    *full = path;
    return ERROR_SUCCESS;
  }
  wchar_t buffer[kPathBufferChars] = {};
  const DWORD length = ::GetFullPathNameW(path, kPathBufferChars, buffer, nullptr);
  if (length == 0) return ERROR_PATH_NOT_FOUND;
  if (length >= kPathBufferChars) return ERROR_FILENAME_EXCED_RANGE;
  *full = buffer;
  return ERROR_SUCCESS;
}

bool CreateLevel(const std::wstring& level, size_t rootLength) {
  if (DirectoryExists(level.c_str())) return true;
  if (level.size() <= rootLength) return false;  // a drive or share is not ours to make
  const size_t slash = level.find_last_of(L'\\');
  if (slash != std::wstring::npos) {
    const std::wstring parent = slash + 1 <= rootLength ? level.substr(0, rootLength) : level.substr(0, slash);
    if (!CreateLevel(parent, rootLength)) return false;
  }
  if (::CreateDirectoryW(level.c_str(), nullptr)) return true;
  // "Already exists" is also the answer when a file has the folder's name.
  return ::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(level.c_str());
}

}  // namespace

bool GetModuleFileDir(HMODULE module, wchar_t* buffer, DWORD chars, bool keepTrailingBackslash) {
  if (!ReadModuleFileName(module, buffer, chars)) return false;
  wchar_t* slash = wcsrchr(buffer, L'\\');
  if (slash == nullptr) return false;
  slash[keepTrailingBackslash ? 1 : 0] = L'\0';
  return true;
}

bool GetModuleDirectory(std::wstring* folder, bool keepTrailingBackslash) {
  wchar_t buffer[kModuleDirectoryBufferChars] = {};
  if (folder == nullptr || !GetModuleFileDir(nullptr, buffer, kModuleDirectoryBufferChars, keepTrailingBackslash)) {
    return false;
  }
  *folder = buffer;
  return true;
}

bool GetModuleDirAndName(HMODULE module, std::wstring* folder, bool keepTrailingBackslash, std::wstring* fileName) {
  wchar_t buffer[kPathBufferChars] = {};
  if (!ReadModuleFileName(module, buffer, kPathBufferChars)) return false;
  const std::wstring path(buffer);
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  if (folder != nullptr) *folder = path.substr(0, keepTrailingBackslash ? slash + 1 : slash);
  if (fileName != nullptr) *fileName = path.substr(slash + 1);
  return true;
}

bool DirectoryExists(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return false;
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectoryRecursive(const wchar_t* path, DWORD* error) {
  DWORD ignored = 0;
  DWORD& result = error != nullptr ? *error : ignored;
  if (path == nullptr || path[0] == L'\0') {
    result = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (DirectoryExists(path)) {
    result = ERROR_ALREADY_EXISTS;
    return true;
  }
  std::wstring full;
  result = MakeFullPath(path, &full);
  if (result != ERROR_SUCCESS) return false;
  const size_t rootLength = RootLength(full);
  while (full.size() > rootLength && full.back() == L'\\') full.pop_back();
  if (!CreateLevel(full, rootLength)) {
    result = ERROR_CANNOT_MAKE;
    return false;
  }
  result = ERROR_SUCCESS;
  return true;
}

bool DeleteOnClose(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

}  // namespace Halden
