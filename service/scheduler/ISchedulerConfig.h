#pragma once
// ISchedulerConfig: the task scheduler's way to its persistent configuration:
// the task records under SCHEDULER, the scheduler's own values on that key,
// partner settings, the core folder, the full-screen test and the move of
// store records into the registry. Results are Win32 codes (0 success; 5023
// when a member the operation needs is missing).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tasks/ISchedulerTaskConfig.h"

class ISchedulerConfig {
 public:
  // One record per subkey of SCHEDULER, in enumeration order, appended.
  virtual int GetTasks(std::vector<std::shared_ptr<ISchedulerTaskConfig>>& tasks) = 0;
  virtual int ReadSchedulerString(const std::wstring& name, std::wstring& value) = 0;
  virtual int ReadSchedulerQword(const std::wstring& name, ULONGLONG& value) = 0;
  virtual int ReadSchedulerDword(const std::wstring& name, DWORD& value) = 0;
  virtual int WriteSchedulerString(const std::wstring& name, const std::wstring& value) = 0;
  virtual int WriteSchedulerQword(const std::wstring& name, ULONGLONG value) = 0;
  virtual int WriteSchedulerDword(const std::wstring& name, DWORD value) = 0;
  // The partner number of that name; 0 when missing or empty.
  virtual int GetSetting(const std::wstring& name, int& value) = 0;
  // True when a full-screen application is in the foreground of the signed-in
  // user's session; every failure answers false.
  virtual bool IsFullScreenMode() = 0;
  // Moves the framework's own task records from the store into SCHEDULER.
  virtual int SyncTaskConfig() = 0;
  virtual ~ISchedulerConfig() = default;
  virtual int CoreInstallDir(std::wstring& dir) = 0;

  // The scheduler's exit event: the configuration keeps its own handle to it,
  // and waits made for the scheduler (the full-screen test, a task launch
  // that waits for its program) end when it is set. Null clears it.
  virtual void SetStopEvent(HANDLE exitEvent) = 0;
  // The kept handle, or null.
  virtual HANDLE StopEvent() = 0;
};
