#pragma once
// Constants of COM servers and signature-checked COM creation. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- COM servers and signature-checked COM creation ---------------------------------
// Class registration under <root>\Software\Classes, in the registry view of this process's
// own bitness: COM loads in-process servers of the caller's bitness only, and reads their
// classes from that view (the 32-bit view for the shipped 32-bit form).
constexpr wchar_t kClassesKeyPath[] = L"Software\\Classes";
#if defined(_WIN64)
constexpr REGSAM kComServerView = KEY_WOW64_64KEY;
#else
constexpr REGSAM kComServerView = KEY_WOW64_32KEY;
#endif
constexpr wchar_t kClsidKeyName[] = L"CLSID";
constexpr wchar_t kInprocServer32KeyName[] = L"InprocServer32";
constexpr wchar_t kValueThreadingModel[] = L"ThreadingModel";
constexpr wchar_t kProgIdKeyName[] = L"ProgID";
constexpr wchar_t kVersionIndependentProgIdKeyName[] = L"VersionIndependentProgID";
constexpr wchar_t kProgrammableKeyName[] = L"Programmable";
constexpr wchar_t kTypeLibKeyName[] = L"TypeLib";
constexpr wchar_t kVersionKeyName[] = L"Version";
constexpr wchar_t kCurVerKeyName[] = L"CurVer";
// DllInstall's command line that selects the current user's classes.
constexpr wchar_t kPerUserInstallCommand[] = L"user";
constexpr char kDllGetClassObjectExport[] = "DllGetClassObject";
// Trusted-factory interfaces of the framework's servers, tried in this order.
constexpr GUID IID_IVqClassFactory = {0xFD542581, 0x722E, 0x45BE, {0xBE, 0xD4, 0x62, 0xA1, 0xBE, 0x46, 0xAF, 0x03}};
constexpr GUID IID_IVqClassFactory_PreComponentization = {
    0x6058502E, 0x6069, 0x43F4, {0xB7, 0x33, 0x12, 0x86, 0x49, 0xA2, 0x0B, 0xD5}};
// Characters of a module path buffer (terminator included).
constexpr size_t kModulePathChars = MAX_PATH;
// Most module handles listed when the module at an address is looked for.
constexpr size_t kModuleListEntries = 4096;

}  // namespace Zyr
