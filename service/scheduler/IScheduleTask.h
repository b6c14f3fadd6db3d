#pragma once
// IScheduleTask: the scheduler's live object for one task record of Type 2
// (post-OOBE), 3 (periodic) or 4 (reboot). Results: 0 done; 10 the
// environment does not allow the run now; 50 not available for this kind;
// 87 Init without a record, or a program whose signature is not trusted;
// 259 a waited program still runs; 1115 a stop ended the wait for the
// program; 5023 the task is in a wrong state; else the launcher's error or
// the program's exit code.

#include <windows.h>

#include <memory>

#include "scheduler/ISchedulerState.h"
#include "tasks/ISchedulerTaskConfig.h"

class IScheduleTask {
 public:
  virtual int Init(std::shared_ptr<ISchedulerTaskConfig> record) = 0;
  virtual int GetType() = 0;
  virtual bool IsItTimeToRun(ISchedulerState* state) = 0;
  virtual int Run(ISchedulerState* state) = 0;
  virtual int ScheduleNextRun() = 0;
  virtual int EnvWaitSchedule() = 0;
  // 0 with the seconds until NextRun (0 when due), else 50 or 5023 with the
  // output untouched.
  virtual int SecondsToNextRun(LONGLONG& seconds) = 0;
  virtual DWORD GetSettings() = 0;
  virtual int Delete() = 0;
  virtual ~IScheduleTask() = default;
};
