#pragma once
// Guarded library loading: code comes only from the system folder or from a
// fully qualified local path, and every program restricts its DLL search at
// start.

#include <windows.h>

namespace Halden {

// Loads the library of that file name from the system folder only; a folder
// in the name is ignored. LOAD_WITH_ALTERED_SEARCH_PATH is removed from flags.
HMODULE LoadSystemLibrary(const wchar_t* fileName);
HMODULE LoadSystemLibrary(const wchar_t* fileName, DWORD flags);

// Loads a library only from a fully qualified local path ("X:\folder\name.ext"
// or "\\?\X:\folder\name.ext"); anything else (relative, drive-relative,
// rooted, UNC, no folder or no extension) loads nothing and sets the last
// error to 87.
HMODULE LoadLibraryByFullPath(const wchar_t* path);
HMODULE LoadLibraryByFullPath(const wchar_t* path, DWORD flags);

// Call first thing in every program: libraries loaded by name, and the
// dependencies of libraries loaded by path, come from the system folder only
// (SetDefaultDllDirectories where the system has it); without it, at least
// the current folder leaves the search (SetDllDirectoryW(L"")).
bool RestrictDllSearchPath();

}  // namespace Halden
