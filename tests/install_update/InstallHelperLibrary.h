/*
 * Loads the built helper DLL and resolves its four exports into typed function pointers, so tests
 * call the same binary an installer would. The constructor reports no failure itself, so a test
 * asserts Bound() before it calls through a pointer. Keep the object alive while calling: the code
 * behind the pointers belongs to the module it holds.
 */
#pragma once
// The built, signed ZyrInstallHelper.dll as the maker's installer binds it:
// by full path, exports by name.

#include <windows.h>

#include <string>

#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "ZyrInstallHelper.h"

namespace InstallHelperTest {

inline std::wstring BuiltLibrary() { return ZyrTest::BuildDir() + L"\\install_update\\installhelper\\ZyrInstallHelper.dll"; }

struct Library {
  Library() : module(Halden::LoadLibraryByFullPath(BuiltLibrary().c_str())) {
    // After a failed load the pointers keep their null defaults, so Bound() answers false.
    if (!module) return;
    allUserAccessToFolder =
        reinterpret_cast<AllUserAccessToFolderFn>(GetProcAddress(module.Get(), "AllUserAccessToFolder"));
    createKey = reinterpret_cast<CreateKeyFn>(GetProcAddress(module.Get(), "CreateKey"));
    initialiseDB = reinterpret_cast<InitialiseDBFn>(GetProcAddress(module.Get(), "InitialiseDB"));
    writeINISectionToReg =
        reinterpret_cast<WriteINISectionToRegFn>(GetProcAddress(module.Get(), "WriteINISectionToReg"));
  }
  bool Bound() const {
    return allUserAccessToFolder != nullptr && createKey != nullptr && initialiseDB != nullptr &&
           writeINISectionToReg != nullptr;
  }

  Halden::UniqueModule module;
  AllUserAccessToFolderFn allUserAccessToFolder = nullptr;
  CreateKeyFn createKey = nullptr;
  InitialiseDBFn initialiseDB = nullptr;
  WriteINISectionToRegFn writeINISectionToReg = nullptr;
};

}  // namespace InstallHelperTest
