#pragma once
// ISchedulerTaskConfig: one scheduler task record in the registry, read with
// the record's checks (an unacceptable value reads as an empty text or 0) and
// written as a whole. Results are CYXReg's: 0, 1011, 1012, 1013.

#include <windows.h>

#include <string>

#include "tasks/TaskRecord.h"

class ISchedulerTaskConfig {
 public:
  virtual int GetName(std::wstring& name) = 0;
  virtual int GetDescription(std::wstring& description) = 0;
  virtual int GetType(int& type) = 0;
  virtual int GetSettings(DWORD& settings) = 0;
  virtual int SetSettings(DWORD settings) = 0;
  virtual int GetRebootWaitCount(DWORD& count) = 0;
  virtual int GetPath(std::wstring& path, std::wstring& param) = 0;
  virtual int GetLaunchMode(int& launchMode) = 0;
  virtual int GetIntervalInSec(DWORD& seconds) = 0;
  // Task times: signed seconds since 1970-01-01 00:00 UTC, stored as QWORD;
  // 0 means never or not scheduled.
  virtual int GetNextRun(LONGLONG& seconds) = 0;
  virtual int SetNextRun(LONGLONG seconds) = 0;
  virtual int GetLastRun(LONGLONG& seconds) = 0;
  virtual int SetLastRun(LONGLONG seconds) = 0;
  virtual int GetEnvWaitIntervalInSec(DWORD& seconds) = 0;
  virtual int Write(const TaskRecord& record) = 0;
  virtual int Read(TaskRecord& record) = 0;
  virtual int Delete() = 0;
  virtual int GetWaitForComplete(int& waitForComplete) = 0;
  virtual ~ISchedulerTaskConfig() = default;
};
