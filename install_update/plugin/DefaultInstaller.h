#pragma once
// The shared copy of the maker's installer: where it is installed, and its
// copy into a package folder that does not bring its own.

#include <string>

// The shared installer's folder with a trailing backslash, or "" when the
// installer's key or its "Install Dir" cannot be read.
std::wstring GetInstallerPathFromSetting();

// For programName "vqinst.exe" (any case): copies the shared installer into
// targetFolder unless a file of that name is there already. true only when
// the package folder already holds its own installer.
bool CopyDefaultInstallerToPath(const wchar_t* programName, const wchar_t* targetFolder);
