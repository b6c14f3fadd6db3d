#pragma once
// CScheduleTaskBase: what the three kinds of task share: the record and
// in-memory copies of its fields (read at Init), validation, the environment
// test, the launch and the deletion. Only LastRun, NextRun and the deletion
// reach the registry. The task mutex is a Win32 mutex, which its owning
// thread may take again (a periodic task's SecondsToNextRun schedules while
// it holds it).

#include <windows.h>

#include <memory>
#include <string>

#include "scheduler/IScheduleTask.h"
#include "system/MutexHold.h"
#include "scheduler/SchedulerConstants.h"
#include "system/UniqueHandle.h"

class CScheduleTaskBase : public IScheduleTask {
 public:
  CScheduleTaskBase();
  ~CScheduleTaskBase() override;
  CScheduleTaskBase(const CScheduleTaskBase&) = delete;
  CScheduleTaskBase& operator=(const CScheduleTaskBase&) = delete;

  int Init(std::shared_ptr<ISchedulerTaskConfig> record) override;
  int GetType() override;
  // The environment test: false when a sampled condition that the task's
  // Settings name blocks it.
  bool IsItTimeToRun(ISchedulerState* state) override;
  int ScheduleNextRun() override;
  int EnvWaitSchedule() override;
  int SecondsToNextRun(LONGLONG& seconds) override;
  DWORD GetSettings() override;
  int Delete() override;

 protected:
  // Starts the task's program: in the signed-in user's session for
  // LaunchMode 0, in the service's context for 1; a task that must complete
  // is waited for, at most 300,000 ms, and a stop ends that wait at once
  // (1115; the program goes on).
  virtual int launchTask(ISchedulerState* state);
  virtual int validateParameters();

  // Holds the task mutex for its scope.
  class Lock : public CMutexHold {
   public:
    explicit Lock(CScheduleTaskBase* task) : CMutexHold(task->mutex_.Get()) {}
  };

  // Writes LastRun (and NextRun) through to the record.
  void storeLastRun(LONGLONG time);
  void storeNextRun(LONGLONG time);
  // NextRun minus now, 0 when due.
  LONGLONG secondsUntilNextRun() const;
  // Times written under a clock that has since been set back (LastRun ahead
  // of now, or NextRun further ahead than the longest wait the task sets)
  // are replaced: LastRun = now, NextRun = now + IntervalInSec. True when
  // it rescheduled.
  bool rescheduleAfterClockSetBack(DWORD longestWait);

  std::shared_ptr<ISchedulerTaskConfig> record_;
  std::wstring name_;
  std::wstring description_;
  std::wstring path_;
  std::wstring param_;
  int type_ = 0;
  DWORD intervalInSec_ = 0;
  LONGLONG nextRun_ = 0;
  LONGLONG lastRun_ = 0;
  int launchMode_ = 0;
  DWORD rebootWaitCount_ = 0;
  DWORD settings_ = 0;
  DWORD envWaitIntervalInSec_ = Zyr::Scheduler::kDefaultEnvWaitIntervalInSec;
  int waitForComplete_ = 0;

 private:
  Halden::UniqueHandle mutex_;
};
