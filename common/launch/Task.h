#pragma once
// CTask: a unit of work whose completion other threads can wait for.
// CTaskExe: starts one program after its code-signature check, in the
// caller's context or in the signed-in user's session, with a priority class,
// optionally waiting for it with a limit.
//
//   CTaskExe task(L"C:\\Program Files\\Ombrix\\ZyrHelper.exe", L"/RegisterAppidWithVEK:XOB");
//   task.SetWaitForCompletion(900000);
//   int result = task.Run();  // the exit code; 259 when the limit passed first
//
// A program is started only from a fully qualified path (after ".\" and the
// first %NAME% are resolved), which is passed to process creation as the
// application name with a quoted command line. The program file is opened
// without write or delete sharing before its signature check and kept open
// until the process exists, so the file that was checked is the file that
// runs.

#include <windows.h>

#include <string>

#include "system/UniqueHandle.h"

class CVqWin32API;

class CTask {
 public:
  CTask();
  virtual ~CTask();
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // Resets the completion event, runs Execute, keeps its result, sets the event.
  virtual int Run();
  // Waits for the completion event without limit.
  virtual DWORD Wait();
  // 1359 until the first run.
  virtual int GetResult();
  // Replaces the first %NAME% by the variable's value: 0 after the
  // replacement; 87 for an empty path or a "%" without a second; 1168 when
  // the path holds no "%"; 203 when the variable is unset or its value too
  // long (the path is left as it was).
  virtual int ExpandEnvironmentVariable(std::wstring& path);
  // Replaces a leading ".\" by the running program's folder and "\": 0; 87
  // for an empty path; 1168 when the path does not begin with ".\" or the
  // folder is not known.
  virtual int ResolveRelativePath(std::wstring& path);
  // The running program's folder, without a trailing backslash.
  virtual int GetModuleFolder(std::wstring& folder);
  virtual int Execute() = 0;

  // 0, or the Win32 error of the failed creation of the completion event.
  DWORD GetCreationError() const { return m_creationError; }

 protected:
  Halden::UniqueHandle m_completionEvent;
  DWORD m_creationError = 0;
  int m_result;
  bool m_resetOnDestroy = true;
};

class CTaskExe : public CTask {
 public:
  CTaskExe(const std::wstring& path, const std::wstring& parameters);
  ~CTaskExe() override;

  int Execute() override;

  // Sets the wait flag and the wait limit.
  virtual void SetWaitForCompletion(DWORD milliseconds);
  // 0: the caller's context; 1: the signed-in user's session.
  virtual void SetRunInUserSession(int flag);
  // The window station and desktop of a start in the caller's context
  // ("winsta0\default"); empty (the default): the caller's own.
  virtual void SetDesktop(const std::wstring& desktop);
  virtual void SetPriority(DWORD priorityClass);
  virtual void SetVerifySignature(int flag);
  // The process of the last start (owned by this object), or null.
  virtual HANDLE GetProcessHandle();
  // 0 when started and not waited for; the exit code when waited for (259
  // when the limit passed first and the process still runs); else an error:
  // 87 for a refused signature or a path that is not fully qualified.
  virtual int runProcess(const std::wstring& path, const std::wstring& parameters, int userSession);
  virtual int CloseProcessHandle();
  virtual DWORD GetPriority();

 protected:
  // Called while the program file is held open, after its signature check
  // and before the process is created. Tests use it to try to change the file.
  virtual void OnProgramFileHeld(const std::wstring& path);
  // The entry-point table for a user-session start; null: a fresh real one.
  virtual CVqWin32API* Win32Api();

 private:
  std::wstring m_path;
  std::wstring m_parameters;
  bool m_waitForCompletion = false;
  int m_runInUserSession = 0;
  std::wstring m_desktop;
  DWORD m_priorityClass = NORMAL_PRIORITY_CLASS;
  int m_verifySignature = 1;
  DWORD m_waitLimitMs = INFINITE;
  Halden::UniqueHandle m_process;
};
