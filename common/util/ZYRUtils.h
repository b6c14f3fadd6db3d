#pragma once
// Small helpers that many parts of the framework share: string helpers, the
// test-mode switch, the suite's installed name and version, the internet
// test, and the framework's own uninstall routine.
//
// The registry readers take an optional accessor (HKLM, 64-bit view, as
// CYXReg); without one they make their own.

#include <windows.h>

#include <string>
#include <vector>

class CYXReg;
class CZYRSettings;
class CVekSetting;

// Removes from both ends every character that the classic locale classes as
// space.
void TrimString(std::wstring& text);

// Cuts text at each separator; the pieces between separators and the rest
// after the last one are returned in order ("a=" gives "a" and ""). Empty
// pieces are left out when dropEmpty is set. An empty text gives no pieces.
std::vector<std::wstring> SplitAtCharacter(const std::wstring& text, wchar_t separator, bool dropEmpty);

// Replaces every occurrence of what (exact, case-sensitive) by by; the search
// goes on after the inserted text, so a replacement that holds the searched
// text is not replaced again. An empty what changes nothing.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& by);

// The wide text in the runtime's current multibyte encoding (wcstombs_s);
// empty for an empty text or when a character cannot be converted.
std::string WideToMultiByte(const std::wstring& text);

// The decimal text of value.
std::wstring IntToWString(long long value);

// The system's default locale name ("en-US"); empty on failure.
std::wstring GetSystemLocaleName();

// The root key's "testmode" text equals "1" exactly.
bool IsTestMode();
bool IsTestMode(CYXReg& reg);

// In test mode with the root key's "internet" text equal to "1": true without
// any network access. Otherwise true only when the connectivity check in
// mode 1 succeeds and reports connected.
bool IsInternetAvailable();
bool IsInternetAvailable(CYXReg& reg);

// The suite's "DisplayName" from its uninstall key, else from the key's
// Wow6432Node twin; false when neither can be read.
bool GetVekDisplayName(std::wstring& name);
bool GetVekDisplayName(CYXReg& reg, std::wstring& name);

// The suite's "DisplayVersion" in the same order: 0, or 1627 when the suite
// has no display name or no version can be read. version starts empty.
int GetVekDisplayVersion(std::wstring& version);
int GetVekDisplayVersion(CYXReg& reg, std::wstring& version);

namespace ZYR {

// Starts the maker's installer (its "Install Dir" + "\vqinst.exe", in the
// short 8.3 form) with "/uninstall" and the quoted InstallPath setting of the
// application, after the installer's signature check, in the caller's
// context, without waiting. 87 without an application id or InstallPath, or
// when the installer's signature is refused; 1012 without an installer
// folder; else the Win32 error of the path conversion or the start, or 0.
int UninstallZYR(const char* appId);
int UninstallZYR(const char* appId, CZYRSettings& settings, CVekSetting& vekSetting);

}  // namespace ZYR
