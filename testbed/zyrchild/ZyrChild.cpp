// Test child: writes its command line, session id, current folder, process
// id, parent's process id and the desktop its starter named to a record
// file, then optionally sleeps or
// stays until released, then exits with the code asked for.
//
//   zyrchild.exe [/out:<record file>] [/sleep:<ms>] [/hold:<event name>] [/exit:<code>] [anything]
//
// Without /out the record file is taken from the environment variable
// ZYR_CHILD_OUT; without either nothing is written. The record is UTF-16LE
// text, one "name=value" per line (commandline, session, folder, process,
// parent, desktop: the startup information's, empty when none was named),
// written to a side file and renamed into place so a reader never
// sees half of it. With /hold the child opens (or makes) the named
// manual-reset event and stays until it is set, at most /sleep
// milliseconds (ten minutes without /sleep).

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>

#include "standin/StandInFiles.h"

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

constexpr DWORD kLongestHoldMs = 600000;

DWORD ParentProcessId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {sizeof(entry)};
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

std::wstring StartDesktop() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  return startup.lpDesktop != nullptr ? startup.lpDesktop : L"";
}

void WriteRecord(const std::wstring& path) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  wchar_t folder[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, folder);
  const std::wstring record = L"commandline=" + std::wstring(GetCommandLineW()) + L"\nsession=" +
                              std::to_wstring(session) + L"\nfolder=" + folder + L"\nprocess=" +
                              std::to_wstring(GetCurrentProcessId()) + L"\nparent=" +
                              std::to_wstring(ParentProcessId()) + L"\ndesktop=" + StartDesktop() + L"\n";

  ZyrStandIn::WriteRecord(path, record);
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring out;
  std::wstring hold;
  DWORD sleepMs = 0;
  int exitCode = 0;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (StartsWith(arg, L"/out:")) out = arg.substr(5);
    else if (StartsWith(arg, L"/sleep:")) sleepMs = wcstoul(arg.c_str() + 7, nullptr, 10);
    else if (StartsWith(arg, L"/hold:")) hold = arg.substr(6);
    else if (StartsWith(arg, L"/exit:")) exitCode = static_cast<int>(wcstol(arg.c_str() + 6, nullptr, 10));
  }
  if (argv != nullptr) LocalFree(argv);
  if (out.empty()) {
    wchar_t fromEnvironment[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZYR_CHILD_OUT", fromEnvironment, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) out = fromEnvironment;
  }
  // The event is made before the record is written: a test that sees the
  // record and releases the child at once is never missed.
  HANDLE release = hold.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, hold.c_str());
  if (!out.empty()) WriteRecord(out);
  if (release != nullptr) {
    WaitForSingleObject(release, sleepMs > 0 ? sleepMs : kLongestHoldMs);
    CloseHandle(release);
  } else if (sleepMs > 0) {
    Sleep(sleepMs);
  }
  return exitCode;
}
