/*
 * Exports that turn each installer call into one call or a short chain of helpers, with a try
 * block around it so that no C++ exception crosses into the calling installer.
 * AllUserAccessToFolder and InitialiseDB report a caught exception as ERROR_INTERNAL_ERROR, while
 * CreateKey and WriteINISectionToReg swallow it and return 0.
 */
#include "ZyrInstallHelper.h"

#include <string>
#include <vector>

#include "FolderAccess.h"
#include "IniSectionToRegistry.h"
#include "InstallUpdateConstants.h"
#include "log/Log.h"
#include "system/ScopeExit.h"
#include "store/YxCryptKeyGenerate.h"
#include "store/ZyrPersistenceData.h"

namespace {

using namespace Zyr::InstallHelper;

// Building a std::wstring from a null pointer is undefined, so null becomes empty text, which
// ReadIniSection and WriteIniValuesToRegistry refuse with ERROR_INVALID_PARAMETER.
std::wstring TextOrEmpty(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

DWORD WINAPI AllUserAccessToFolder(const wchar_t* folder) {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kLogAllUserAccess);
    return GrantEveryoneFolderAccess(folder);
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

DWORD WINAPI CreateKey(DWORD, DWORD) {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kLogCreateKey);
    CreateDatabaseKey();
  } catch (...) {
  }
  return 0;
}

DWORD WINAPI InitialiseDB() {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kLogInitialiseDB);
    // The library keeps no store between calls: a later call after a new key
    // or another DBPath must read both afresh.
    auto release = Halden::MakeScopeExit([] { CZyrPersistenceData::ReleaseStore(); });
    // Declared after the scope guard, so store is destroyed first and ReleaseStore runs last, also
    // when InitializeDatabase throws.
    CZyrPersistenceData store;
    return static_cast<DWORD>(store.InitializeDatabase());
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

DWORD WINAPI WriteINISectionToReg(const wchar_t* iniFile, const wchar_t* section, const wchar_t* keyPath) {
  try {
    std::vector<std::wstring> values;
    if (ReadIniSection(TextOrEmpty(iniFile), TextOrEmpty(section), values) == 0) {
      WriteIniValuesToRegistry(values, TextOrEmpty(keyPath));
    }
  } catch (...) {
  }
  return 0;
}
