#pragma once
// IScheduleHandler: works on the tasks of one kind for the scheduler thread:
// whether its phase waits first, which tasks are due, what follows a run and
// when the next task is due. Results: 0 done; 50 not available for this
// handler; 87 no state (Init) or no exit event (WantToWait); 775 nothing to
// do in this phase; 1115 a wait ended before its time; SCHED_S_TASK_NO_MORE_RUNS
// NextDue found no time (output untouched).

#include <windows.h>

#include <memory>
#include <vector>

#include "scheduler/IScheduleTask.h"
#include "scheduler/ISchedulerState.h"

class IScheduleHandler {
 public:
  virtual int Init(const std::vector<std::shared_ptr<IScheduleTask>>& tasks,
                   std::shared_ptr<ISchedulerState> state) = 0;
  virtual int RunNow() = 0;
  virtual bool HasTasks() = 0;
  virtual int NextDue(LONGLONG& seconds) = 0;
  virtual int WantToWait(HANDLE exitEvent) = 0;
  virtual int SettingsUnion(DWORD& settings) = 0;
  virtual int Maintenance() = 0;
  virtual ~IScheduleHandler() = default;
};
