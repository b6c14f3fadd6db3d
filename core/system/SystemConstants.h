#pragma once
// Constants of system facts: Windows version codes, file and folder helpers. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Halden {

// --- Windows version codes ----------------------------------------------------
constexpr int kWindowsVersionUnknown = 0;
constexpr int kWindows95 = 1;
constexpr int kWindows98 = 2;
constexpr int kWindowsNT4 = 3;  // NT 4.0 or older
constexpr int kWindows2000 = 4;
constexpr int kWindowsMe = 5;
constexpr int kWindowsXP = 6;  // XP or Server 2003
constexpr int kWindowsVista = 7;
constexpr int kWindows7 = 8;
constexpr int kWindows8 = 9;
constexpr int kWindows81 = 10;
constexpr int kWindows10 = 11;
constexpr int kWindowsOther = 12;

// WOW64 state of the version facts.
constexpr int kWow64No = 0;
constexpr int kWow64Yes = 1;
constexpr int kWow64Unknown = 2;

// --- System facts and file helpers ----------------------------------------------
constexpr wchar_t kKernel32Dll[] = L"kernel32.dll";
constexpr wchar_t kAdvapi32Dll[] = L"advapi32.dll";
constexpr char kIsWow64ProcessName[] = "IsWow64Process";
constexpr char kSetDefaultDllDirectoriesName[] = "SetDefaultDllDirectories";
constexpr wchar_t kProductVersionName[] = L"ProductVersion";
constexpr wchar_t kVersionTranslation[] = L"\\VarFileInfo\\Translation";
constexpr wchar_t kVersionStringFormat[] = L"\\StringFileInfo\\%04X%04X\\%s";
// Paths of the file helpers are limited to this many characters, terminator included.
constexpr DWORD kPathBufferChars = 260;
constexpr DWORD kModuleDirectoryBufferChars = 261;

}  // namespace Halden
