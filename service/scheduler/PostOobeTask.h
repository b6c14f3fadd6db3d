#pragma once
// CPostOobeTask (Type 2): runs once in the post-OOBE phase, IntervalInSec
// after it was first seen (at once for 0), and is then deleted.

#include "scheduler/ScheduleTaskBase.h"

class CPostOobeTask : public CScheduleTaskBase {
 public:
  // Due when Type 2 and NextRun has come (a task without interval is due at
  // once). No environment test.
  bool IsItTimeToRun(ISchedulerState* state) override;
  int Run(ISchedulerState* state) override;
  // First-seen scheduling: LastRun = now, NextRun = now + IntervalInSec.
  int ScheduleNextRun() override;
  int SecondsToNextRun(LONGLONG& seconds) override;
};
