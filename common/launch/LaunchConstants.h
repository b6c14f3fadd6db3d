#pragma once
// Constants of process start. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Process start ------------------------------------------------------------------
// The shell program of the interactive user (HKLM, REG_SZ).
constexpr wchar_t kWinlogonKeyPath[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr wchar_t kValueShell[] = L"Shell";
constexpr DWORD kShellValueChars = 520;
// Desktop of a program started in the user's session.
constexpr wchar_t kInteractiveDesktop[] = L"winsta0\\default";
// A program path has at most this many characters (terminator excluded);
// a command line at most kCommandLineChars with its terminator.
constexpr size_t kProgramPathMaxChars = MAX_PATH - 1;
constexpr size_t kCommandLineChars = 1040;
// Room for process ids when the shell process is looked for.
constexpr DWORD kProcessIdSlots = 1040;
// An environment value longer than this counts as unset in a program path.
constexpr DWORD kEnvironmentValueMaxChars = MAX_PATH - 1;

}  // namespace Zyr
