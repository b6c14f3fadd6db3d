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

namespace UpdateNotify {

// The update-notification server's class and type library.
constexpr GUID CLSID_CoUpdateMgrNotifyImpl = {
    0xB97FDD09, 0x7004, 0x437E, {0x9D, 0x5F, 0xD3, 0x36, 0xCB, 0x0F, 0x31, 0xA0}};
constexpr GUID LIBID_ZyrUpdateNotifyLib = {
    0xAC0E9E34, 0xE725, 0x47AF, {0xA1, 0xF1, 0xC1, 0x14, 0xFB, 0xD7, 0x6A, 0xAA}};
constexpr wchar_t kClassDescription[] = L"CoUpdateMgrNotifyImpl Class";
constexpr wchar_t kTypeLibraryVersion[] = L"1.0";

}  // namespace UpdateNotify

}  // namespace Zyr
