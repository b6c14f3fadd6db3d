#pragma once
// Constants of the install and update integration deliverables.

#include <windows.h>

namespace Zyr {
namespace InstallHelper {

constexpr wchar_t kLogAllUserAccess[] = L"Install Helper: Allow users access to Zyr database folder";
constexpr wchar_t kLogCreateKey[] = L"Install Helper: Create Zyr database key";
constexpr wchar_t kLogInitialiseDB[] = L"Install Helper: Zyr database initialisation";

// An INI section is first read into a buffer of this many characters; a
// section that does not fit is read again into a larger one, up to the limit.
constexpr DWORD kIniSectionBufferChars = 10000;
constexpr DWORD kIniSectionMaxChars = 1024 * 1024;
// Longest INI key and longest INI value of a section line.
constexpr size_t kMaxIniTextChars = 259;

// A section value is name;data;type.
constexpr wchar_t kFieldSeparator = L';';
constexpr size_t kFieldCount = 3;
constexpr wchar_t kDwordTypeText[] = L"REG_DWORD";

}  // namespace InstallHelper

namespace Plugin {

// The package's installer script, run by the maker's installer (its name and
// the shared installer's key and value are those of VekRegistry.h).
constexpr wchar_t kInstallerArguments[] = L"/install /NoProductRefCountIncrement ZYRVEKCabInstaller.inf";
constexpr wchar_t kCommandLineFormat[] = L"\"%s\\%s\" %s";
// Characters read of the shared installer's folder.
constexpr ULONG kInstallDirChars = 520;

}  // namespace Plugin

}  // namespace Zyr
