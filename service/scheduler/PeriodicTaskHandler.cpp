/*
 * Makes one pass over the task list on the calling thread, running each periodic task that is due
 * and giving it its next time. The due test itself schedules tasks seen for the first time, so
 * they are not launched in that pass unless their interval is 0.
 */
#include "scheduler/PeriodicTaskHandler.h"

#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

CPeriodicTaskHandler::CPeriodicTaskHandler() : CScheduleHandlerBase(TaskTypePeriodic) {}

int CPeriodicTaskHandler::RunNow() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Periodic task ");
  const ULONGLONG started = GetTickCount64();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: launching periodic tasks....");
  executeAndScheduleDueTasks();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SCHEDULER: Periodic task  Time Taken in Sec: %d",
            static_cast<int>((GetTickCount64() - started) / 1000));
  return 0;
}

int CPeriodicTaskHandler::executeAndScheduleDueTasks() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Run due task if any ?");
  for (const auto& task : tasks_) {
    if (task->GetType() != TaskTypePeriodic || !task->IsItTimeToRun(state_.get())) continue;
    const int result = task->Run(state_.get());
    // A blocked task has not run, so its record is kept even when its settings ask for deletion
    // after a run.
    if (result == kResultEnvironmentBlocked) {
      task->EnvWaitSchedule();
      continue;
    }
    // A failed launch counts as a run too: it gets the same deletion and the full interval.
    if ((task->GetSettings() & TaskSettingsDeleteAfterRun) != 0) task->Delete();
    task->ScheduleNextRun();
  }
  return 0;
}

int CPeriodicTaskHandler::NextDue(LONGLONG& seconds) { return CScheduleHandlerBase::NextDue(seconds); }

int CPeriodicTaskHandler::SettingsUnion(DWORD& settings) {
  settings = 0;
  for (const auto& task : tasks_) {
    if (task->GetType() == TaskTypePeriodic) settings |= task->GetSettings();
  }
  return 0;
}
