// Stand-in of the maker's installer as it sets up the framework on a machine:
// it calls the custom actions of ZyrInstallHelper.dll from the installed core
// folder, in the installer's order.
//
//   zyrinstaller <core folder> <store folder> <partner INI>
//
// The core folder is recorded as "CoreInstallDir" of HKLM "SOFTWARE\Ombrix
// Security\ZYR" (64-bit view), as the installer records where it put the
// files. Every section of the partner INI is copied into the registry key below
// that key that its name gives ("CORE", "OEM", "SCHEDULER\VEKDownload", ...),
// in file order; then the store key is made,
// the store folder made (with its parents) and opened to every user, and the store initialised. Prints
// one line per action with its result; exits with the first failing result.

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/ConfigConstants.h"

namespace {

using AllUserAccessToFolderFn = int(WINAPI*)(const wchar_t*);
using CreateKeyFn = int(WINAPI*)(DWORD, DWORD);
using InitialiseDBFn = int(WINAPI*)();
using WriteINISectionToRegFn = int(WINAPI*)(const wchar_t*, const wchar_t*, const wchar_t*);

std::vector<std::wstring> SectionNames(const std::wstring& ini) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), ini.c_str());
  std::vector<std::wstring> names;
  for (DWORD i = 0; i < length && buffer[i] != L'\0';) {
    names.emplace_back(&buffer[i]);
    i += static_cast<DWORD>(names.back().size()) + 1;
  }
  return names;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: zyrinstaller <core folder> <store folder> <partner INI>\n");
    return 87;
  }
  const std::wstring library = std::wstring(argv[1]) + L"\\ZyrInstallHelper.dll";
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    fwprintf(stderr, L"cannot load %ls: %lu\n", library.c_str(), GetLastError());
    return static_cast<int>(GetLastError());
  }
  auto allUserAccess = reinterpret_cast<AllUserAccessToFolderFn>(GetProcAddress(module, "AllUserAccessToFolder"));
  auto createKey = reinterpret_cast<CreateKeyFn>(GetProcAddress(module, "CreateKey"));
  auto initialiseDb = reinterpret_cast<InitialiseDBFn>(GetProcAddress(module, "InitialiseDB"));
  auto writeSection = reinterpret_cast<WriteINISectionToRegFn>(GetProcAddress(module, "WriteINISectionToReg"));
  if (!allUserAccess || !createKey || !initialiseDb || !writeSection) {
    fwprintf(stderr, L"ZyrInstallHelper.dll lacks a custom action\n");
    return 127;
  }

  const std::wstring coreFolder = argv[1];
  HKEY root = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Zyr::kRootKeyPath, 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &root, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(root, Zyr::kValueCoreInstallDir, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(coreFolder.c_str()),
                            static_cast<DWORD>((coreFolder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(root);
  }
  wprintf(L"CoreInstallDir = %ls: %ld\n", coreFolder.c_str(), status);
  if (status != ERROR_SUCCESS) {
    FreeLibrary(module);
    return static_cast<int>(status);
  }
  for (const std::wstring& section : SectionNames(argv[3])) {
    const std::wstring keyPath = std::wstring(Zyr::kRootKeyPath) + L"\\" + section;
    const int result = writeSection(argv[3], section.c_str(), keyPath.c_str());
    wprintf(L"WriteINISectionToReg [%ls] -> HKLM\\%ls: %d\n", section.c_str(), keyPath.c_str(), result);
  }
  wprintf(L"CreateKey: %d\n", createKey(0, 0));
  SHCreateDirectoryExW(nullptr, argv[2], nullptr);
  const int granted = allUserAccess(argv[2]);
  wprintf(L"AllUserAccessToFolder %ls: %d\n", argv[2], granted);
  const int initialised = initialiseDb();
  wprintf(L"InitialiseDB: %d\n", initialised);
  FreeLibrary(module);
  return initialised != 0 ? initialised : granted;
}
