#pragma once
// CRebootTaskHandler: the reboot phase. When Windows started at most
// SchedulerBootWaitInSec seconds ago the phase first waits that long (at
// least the minimum); then the due reboot tasks run.

#include <windows.h>

#include <functional>

#include "scheduler/ScheduleHandlerBase.h"

class CRebootTaskHandler : public CScheduleHandlerBase {
 public:
  // tickCount: milliseconds since Windows started.
  CRebootTaskHandler(int minimumWaitSec, std::function<ULONGLONG()> tickCount);

  int RunNow() override;
  int NextDue(LONGLONG& seconds) override;
  int WantToWait(HANDLE exitEvent) override;

  virtual int BootWaitInSec();
  virtual bool isMachineRestarted();

 private:
  std::function<ULONGLONG()> tickCount_;
};
