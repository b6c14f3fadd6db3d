#pragma once
// CPostOobeTaskHandler: the post-OOBE phase. Only in OEM mode: a wait made
// once per machine (SchedulerPostOobeWaitComplete), then the post-OOBE tasks
// run once each and are deleted; when none is left the phase is over for
// good (SchedulerPostOobeTaskComplete). Outside OEM mode, or once the phase
// is over, post-OOBE records are deleted unrun.

#include "scheduler/ScheduleHandlerBase.h"

class CPostOobeTaskHandler : public CScheduleHandlerBase {
 public:
  explicit CPostOobeTaskHandler(int minimumWaitSec);

  int RunNow() override;
  bool HasTasks() override;
  int NextDue(LONGLONG& seconds) override;
  int WantToWait(HANDLE exitEvent) override;
  int Maintenance() override;

  virtual bool GetPostOobeTaskComplete();
  virtual void SetPostOobeTaskComplete();
  virtual bool GetPostOobeWaitComplete();
  virtual void SetPostOobeWaitComplete();
  virtual int PostOobeWaitInSec();
  virtual bool IsOemMode();
};
