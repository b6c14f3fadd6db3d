#pragma once
// CPeriodicTask (Type 3): runs every IntervalInSec seconds while the
// environment allows it; a new task runs one interval after it was first
// seen, a blocked attempt is retried EnvWaitIntervalInSec later.

#include "scheduler/ScheduleTaskBase.h"

class CPeriodicTask : public CScheduleTaskBase {
 public:
  bool IsItTimeToRun(ISchedulerState* state) override;
  // Records LastRun = now (a blocked attempt counts too), then the
  // environment test (10 when it blocks), then the launch.
  int Run(ISchedulerState* state) override;
  int ScheduleNextRun() override;
  int EnvWaitSchedule() override;
  int SecondsToNextRun(LONGLONG& seconds) override;

 protected:
  // NextRun = LastRun + seconds (LastRun = now for a task never seen).
  virtual int scheduleNextRun(DWORD seconds);
};
