#pragma once
// CPeriodicTaskHandler: runs the due periodic tasks and reschedules them: by
// EnvWaitIntervalInSec after a blocked attempt, by IntervalInSec after any
// other (the record is deleted first when Settings asks for it).

#include "scheduler/ScheduleHandlerBase.h"

class CPeriodicTaskHandler : public CScheduleHandlerBase {
 public:
  CPeriodicTaskHandler();

  int RunNow() override;
  int NextDue(LONGLONG& seconds) override;
  int SettingsUnion(DWORD& settings) override;

 protected:
  virtual int executeAndScheduleDueTasks();
};
