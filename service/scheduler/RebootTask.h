#pragma once
// CRebootTask (Type 4): runs in the reboot phase once the scheduler has been
// started RebootWaitCount times (SchedulerRebootCount).

#include "scheduler/ScheduleTaskBase.h"

class CRebootTask : public CScheduleTaskBase {
 public:
  bool IsItTimeToRun(ISchedulerState* state) override;
  int Run(ISchedulerState* state) override;
};
