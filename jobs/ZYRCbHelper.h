#pragma once
// CZYRCbHelper: operations the jobs share. The framework's own removal
// through the maker's installer, with an hourly retry task when the installer
// cannot be started; and the start of the suite's UI container with the
// framework's plug-in and the common query parameters.

#include <windows.h>

#include <string>

#include "tasks/TaskRecord.h"

class CVqWin32API;
class CZyrScheduleTaskMgr;

class CZYRCbHelper {
 public:
  // Starts the maker's installer in uninstall mode for the framework. When it
  // started, the process ends at once with exit code 0 and the call does not
  // return; otherwise the retry task is (re)written and the start error is
  // returned.
  static int UninstallZyr();

  // Writes the "ZyrUninstall" task (replacing one of the same name): the task
  // manager's result.
  static int AddUninstallerScheduler();
  static int AddUninstallerScheduler(CZyrScheduleTaskMgr& taskMgr, const std::wstring& programFolder);

  // The "ZyrUninstall" record that runs the jobs program of programFolder
  // with "/context=5" every hour.
  static TaskRecord UninstallTaskRecord(const std::wstring& programFolder);

  // " /guid=<PartnerGuid> /lcid=<language id> /vekinstalled=<0|1>".
  static std::wstring GetCommonQueryParams();
  // The parameter text of three values, each URL-encoded, so that no value
  // can add an argument to the container's command line or a parameter to
  // its start address.
  static std::wstring FormatQueryParams(const std::wstring& guid, const std::wstring& lcid, bool vekInstalled);
  // The UTF-8 bytes of text, every byte but letters, digits, "-", ".", "_",
  // "~" and the braces of a GUID as %XX.
  static std::wstring UrlEncode(const std::wstring& text);

  struct WebConnectOptions {
    std::wstring folder;        // of the container and the plug-in; empty: this program's
    DWORD waitLimitMs;          // per start
    CVqWin32API* win32;         // user-session start entry points; null: the real ones
    bool (*isServiceCaller)();  // null: IsServiceCaller
    WebConnectOptions();
  };
  // Starts the UI container in the signed-in user's session, waits for it
  // at most 15 minutes and ends it with 1067 when it is still running (0).
  // The caller's own context is tried only when no process could be created
  // in the user's session and the caller is not a service: the container
  // is never started as the service account or in session 0. Otherwise the
  // container's exit code or the start error.
  static int LaunchWebConnect(const std::wstring& query);
  static int LaunchWebConnect(const std::wstring& query, const WebConnectOptions& options);

  // True for a process in session 0 or running as LocalSystem, LocalService
  // or NetworkService, and for one whose session or account cannot be read:
  // a caller that cannot be identified is taken for a service.
  static bool IsServiceCaller();

  // The reads IsServiceCaller makes of its own process (the system's by
  // default), replaceable to produce what the platform cannot.
  struct CallerReads {
    BOOL(WINAPI* processIdToSessionId)(DWORD processId, DWORD* session);
    BOOL(WINAPI* openProcessToken)(HANDLE process, DWORD access, HANDLE* token);
    BOOL(WINAPI* getTokenInformation)(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD bytes,
                                      DWORD* needed);
    CallerReads();
  };
  static bool IsServiceCaller(const CallerReads& reads);
};
