#pragma once
// Module folder and file name, folder tests, recursive folder creation and
// deletion through a handle.
// Paths are limited to 260 characters.

#include <windows.h>

#include <string>

namespace Halden {

// The folder of a module's file (none: the program file), with or without the
// trailing backslash; false when the name cannot be read whole or has no "\".
bool GetModuleFileDir(HMODULE module, wchar_t* buffer, DWORD chars, bool keepTrailingBackslash);
bool GetModuleDirectory(std::wstring* folder, bool keepTrailingBackslash);
bool GetModuleDirAndName(HMODULE module, std::wstring* folder, bool keepTrailingBackslash, std::wstring* fileName);

// True when the path is not empty and names an existing folder.
bool DirectoryExists(const wchar_t* path);

// Creates the folder and every missing parent. Results in *error (when given):
// 0 created, 183 (with true) the folder existed, 87 no path, 206 the full path
// is too long, 3 no full path could be formed, 82 a level could not be made
// (also when a file has a level's name).
bool CreateDirectoryRecursive(const wchar_t* path, DWORD* error);

// Marks the file of a handle opened with DELETE access to be deleted when its
// last handle closes: that file, and never whatever its name may lead to by
// then (a link put there meanwhile, or its target). False when it cannot be
// marked.
bool DeleteOnClose(HANDLE file);

}  // namespace Halden
