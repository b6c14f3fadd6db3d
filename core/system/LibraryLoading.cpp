/*
 * Builds or checks a path before the system loader sees it, so that the loader does not search for
 * the named file itself. One pair of functions keeps just the file name and puts the system folder
 * in front; the other accepts a complete local path and passes it on unchanged.
 * RestrictDllSearchPath works on the whole process and covers what those checks cannot, such as
 * the dependencies of a loaded library.
 */
#include "system/LibraryLoading.h"

#include <cstdlib>
#include <cwchar>
#include <string>

#include "system/SystemConstants.h"

namespace Halden {
namespace {

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "X:\..." or "\\?\X:\...": no current folder of any drive takes part.
bool IsFullyQualifiedLocalPath(const wchar_t* path) {
  const bool extended = wcsncmp(path, L"\\\\?\\", 4) == 0;
  const wchar_t* local = extended ? path + 4 : path;
  // The tests run from left to right and stop at the first mismatch, so a string that ends early
  // is not read beyond its null.
  if (!IsDriveLetter(local[0]) || local[1] != L':') return false;
  // A forward slash counts only without the prefix, because the system does not turn slashes into
  // backslashes in "\\?\" paths.
  return local[2] == L'\\' || (!extended && local[2] == L'/');
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName) { return LoadSystemLibrary(fileName, 0); }

HMODULE LoadSystemLibrary(const wchar_t* fileName, DWORD flags) {
  if (fileName == nullptr) return nullptr;
  wchar_t name[_MAX_FNAME] = {};
  wchar_t extension[_MAX_EXT] = {};
  // Drive and folder are not requested from the split and so drop out: "C:\temp\abc.dll" leaves
  // "abc" and ".dll".
  if (_wsplitpath_s(fileName, nullptr, 0, nullptr, 0, name, _MAX_FNAME, extension, _MAX_EXT) != 0 ||
      name[0] == L'\0') {
    return nullptr;
  }
  wchar_t systemFolder[kPathBufferChars] = {};
  const UINT length = ::GetSystemDirectoryW(systemFolder, kPathBufferChars);
  // When the buffer is too small the call returns the size it needs, so a length at or above the
  // capacity means no usable path.
  if (length == 0 || length >= kPathBufferChars) return nullptr;
  std::wstring path(systemFolder);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  path += extension;
  if (path.size() >= kPathBufferChars) return nullptr;
  return ::LoadLibraryExW(path.c_str(), nullptr, flags & ~static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

HMODULE LoadLibraryByFullPath(const wchar_t* path) { return LoadLibraryByFullPath(path, 0); }

HMODULE LoadLibraryByFullPath(const wchar_t* path, DWORD flags) {
  if (path == nullptr || !IsFullyQualifiedLocalPath(path)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The prefix is skipped for the split only, so that the drive letter comes first; the loader
  // still gets the path as given.
  const wchar_t* local = wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path;
  wchar_t drive[_MAX_DRIVE] = {};
  wchar_t folder[_MAX_DIR] = {};
  wchar_t name[_MAX_FNAME] = {};
  wchar_t extension[_MAX_EXT] = {};
  // An extension is required because the loader would otherwise append ".dll" and open a name the
  // caller did not give.
  if (_wsplitpath_s(local, drive, _MAX_DRIVE, folder, _MAX_DIR, name, _MAX_FNAME, extension, _MAX_EXT) != 0 ||
      drive[0] == L'\0' || folder[0] == L'\0' || name[0] == L'\0' || extension[0] == L'\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::LoadLibraryExW(path, nullptr, flags);
}

bool RestrictDllSearchPath() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // The function is looked up at run time, so the program still starts on a system whose kernel
  // library lacks it.
  const HMODULE kernel = ::GetModuleHandleW(kKernel32Dll);
  const auto setDefaultDllDirectories =
      kernel == nullptr ? nullptr
                        : reinterpret_cast<SetDefaultDllDirectoriesFn>(
                              ::GetProcAddress(kernel, kSetDefaultDllDirectoriesName));
  if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  // Reached when the function is absent and also when its call fails.
  return ::SetDllDirectoryW(L"") != FALSE;
}

}  // namespace Halden
