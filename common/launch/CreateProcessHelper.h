#pragma once
// CCPHelper: creates one process from a fully qualified program path, in the
// caller's context or in the signed-in user's session. Built on the stack for
// each start. Callers that start a program check its signature first and
// keep the file open without write or delete sharing until RunProcess has
// returned (CTaskExe does both).

#include <windows.h>

#include <initializer_list>
#include <string>

#include "launch/VqWin32API.h"

class CCPHelper {
 public:
  // win32: the entry-point table to use instead of the helper's own (tests).
  explicit CCPHelper(CVqWin32API* win32 = nullptr);
  virtual ~CCPHelper();
  CCPHelper(const CCPHelper&) = delete;
  CCPHelper& operator=(const CCPHelper&) = delete;

  // The new process's handle (the caller's to close) with error 0, or null
  // with a non-zero error. userSession 0: the caller's context; 1: the active
  // session's user, else the user of the shell process. desktop: the window
  // station and desktop of a start in the caller's context ("winsta0\default");
  // null: the caller's own. A user-session start is always on the
  // interactive desktop.
  HANDLE RunProcess(const wchar_t* path, const wchar_t* parameters, int& error, int userSession,
                    const wchar_t* desktop = nullptr);

  // A local path with drive, root and name ("C:\x.exe"); not relative,
  // drive-relative, rooted or UNC.
  static bool IsFullyQualifiedPath(const std::wstring& path);

  // Steps of a start, public for tests of their decisions.

  // The first session in state WTSActive: 0 with its id; 1312 when there is
  // none; the last error when the sessions cannot be listed.
  int _IsActiveOrAdminSessionAvailable(DWORD& session);
  // The shell's file name (after the last backslash of the Winlogon "Shell"
  // value): 0, a registry error, or 87 when it is empty.
  int _GetShellProgram(std::wstring& shellName);
  // The first process whose image file name equals the shell's: 0 with its
  // id; 2 when none runs.
  int _GetShellPid(DWORD& processId);
  // Enables one privilege in token: 0; 87 for a missing token or name; 1300
  // when the token does not hold it; else the failed call's last error.
  int _AdjustPrivilege(HANDLE token, const wchar_t* name);

 private:
  HANDLE _RunProcessNormal(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder, const wchar_t* desktop,
                           int& error);
  HANDLE _RunProcessAsUserXP(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder, int& error);
  HANDLE _RunProcessAsUserNT(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder, int& error);
  // Enables the privileges a user-session start needs in the caller's token;
  // the first one that cannot be enabled ends the attempt with its error,
  // except the primary-token privilege, whose need process creation judges.
  int EnablePrivilegesForStart(HANDLE ownToken, std::initializer_list<const wchar_t*> names);
  // Loads the user's profile (kept in *profile for the caller to unload) and
  // returns the user's environment block, or null.
  void* _LoadProfileAndEnvironment(HANDLE token, HANDLE* profile);
  // Creates the process with token on the interactive desktop, with the
  // user's profile and environment, which are released again before it returns.
  HANDLE CreateAsUser(HANDLE token, const wchar_t* path, wchar_t* commandLine, const wchar_t* folder, DWORD& error);

  CVqWin32API m_api;
  CVqWin32API* m_win32;
};
