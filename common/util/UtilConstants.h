#pragma once
// Constants of the framework's utilities and the command-line dispatcher. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Framework utilities ------------------------------------------------------------
// Root key values (text): "1" turns test mode on; in test mode, "1" in
// "internet" reports the internet as available.
constexpr wchar_t kValueTestMode[] = L"testmode";
constexpr wchar_t kValueInternet[] = L"internet";
constexpr wchar_t kTestModeOn[] = L"1";
constexpr wchar_t kInternetOn[] = L"1";
// The maker's installer removes the framework with "/uninstall" and the
// quoted uninstall file.
constexpr wchar_t kUninstallArgument[] = L"/uninstall ";
// Result when the suite's display name or version cannot be read.
constexpr int kVekNotFound = ERROR_FUNCTION_FAILED;

// --- Command-line dispatcher ------------------------------------------------------------
constexpr wchar_t kCommandSeparator = L'/';
constexpr wchar_t kCommandArgumentSeparator = L':';
// Exit-code bits of an unknown command, and the result of a line without commands.
constexpr int kUnknownCommandResult = 0x16;
constexpr int kNoCommandResult = 1;

}  // namespace Zyr
