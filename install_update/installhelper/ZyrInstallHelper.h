#pragma once
// The custom actions that the maker's installer calls while it installs the
// framework. Each export does one job and keeps no state; all use the
// callee-cleans convention and are bound by name.

#include <windows.h>

extern "C" {

// Grants every user the access the store needs on the folder: 0 or the Win32
// error of the security call that failed (87 for no folder).
DWORD WINAPI AllUserAccessToFolder(const wchar_t* folder);
// Makes the store key and keeps it in the CORE value DataStore; always 0.
DWORD WINAPI CreateKey(DWORD unused1, DWORD unused2);
// Initialises the encrypted store in the DBPath folder: the store's result.
DWORD WINAPI InitialiseDB();
// Writes the values of an INI section under HKLM\keyPath; always 0.
DWORD WINAPI WriteINISectionToReg(const wchar_t* iniFile, const wchar_t* section, const wchar_t* keyPath);

}  // extern "C"

using AllUserAccessToFolderFn = DWORD(WINAPI*)(const wchar_t*);
using CreateKeyFn = DWORD(WINAPI*)(DWORD, DWORD);
using InitialiseDBFn = DWORD(WINAPI*)();
using WriteINISectionToRegFn = DWORD(WINAPI*)(const wchar_t*, const wchar_t*, const wchar_t*);
