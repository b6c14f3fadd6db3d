#pragma once
// Names, texts and limits of the web UI bridge (the scriptable web objects and
// the UI-container plug-in).

#include <windows.h>

namespace WebUi {

constexpr wchar_t kLogGroupName[] = L"ZYR";

// The scriptable web objects' module.
constexpr wchar_t kWebObjectsModuleName[] = L"ZyrWebObjects";
constexpr wchar_t kWebObjectsAppId[] = L"{EE6E56CD-8EEC-456A-9A32-DCE88FC402E8}";
constexpr wchar_t kWebObjectsClassText[] = L"ZyrWebObjects Class";
constexpr wchar_t kRegistryClassText[] = L"YXRegistry Class";
constexpr wchar_t kFileClassText[] = L"YXFile Class";
constexpr wchar_t kSystemClassText[] = L"YXSystem Class";
constexpr wchar_t kThreadingModel[] = L"Both";
constexpr wchar_t kTypeLibraryVersion[] = L"1.0";

// Registry key texts: ROOT\subkey with one of these root names (any case).
constexpr wchar_t kRootLocalMachine[] = L"HKEY_LOCAL_MACHINE";
constexpr wchar_t kRootClassesRoot[] = L"HKEY_CLASSES_ROOT";
constexpr wchar_t kRootCurrentUser[] = L"HKEY_CURRENT_USER";
constexpr wchar_t kRootCurrentConfig[] = L"HKEY_CURRENT_CONFIG";
constexpr wchar_t kRootUsers[] = L"HKEY_USERS";
constexpr size_t kMaxSubkeyChars = 259;

// The host program's path buffer, and the result when it cannot be read.
constexpr DWORD kHostPathChars = 260;
constexpr int kNoHostPath = 1627;

// The largest file that the file object reads (a page must not exhaust the
// host's address space).
constexpr DWORD kMaxReadFileBytes = 16 * 1024 * 1024;
// Base64 lines: CR LF after every 76 characters, none after the last.
constexpr size_t kBase64LineChars = 76;

constexpr wchar_t kServiceTagValue[] = L"servicetag";
constexpr wchar_t kSystemDrive[] = L"C:";

// Log texts.
constexpr wchar_t kRootFinalConstruct[] = L"Final construct called ...";
constexpr wchar_t kRootRefused[] = L"Caller signature validation failed, cannot create ZyrWebObjects.";
constexpr wchar_t kRegistryRefused[] = L"Caller signature validation failed, cannot create Registry object.";
constexpr wchar_t kSystemRefused[] = L"Caller signature validation failed, cannot create System Object.";
constexpr wchar_t kFileRefused[] = L"Caller signature validation failed, cannot create File Object.";
constexpr wchar_t kValueReadFormat[] = L"Value read from %s is: %s";
constexpr wchar_t kTestModeServiceTagFormat[] = L"Testmode Enabled, read service tag from registry : %s";
constexpr wchar_t kBiosServiceTagFormat[] = L"Service tag read from BIOS: %s";

}  // namespace WebUi
