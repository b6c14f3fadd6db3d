/*
 * Keeps a repeating task's timetable as LastRun plus a number of seconds. Asking whether the task
 * is due also gives a task never seen its first schedule. Run stamps LastRun but leaves NextRun
 * alone, so the caller must follow it with ScheduleNextRun or, after a blocked attempt,
 * EnvWaitSchedule.
 */
#include "scheduler/PeriodicTask.h"

#include <algorithm>

#include "log/Log.h"
#include "scheduler/SchedulerTime.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

bool CPeriodicTask::IsItTimeToRun(ISchedulerState*) {
  if (GetType() != TaskTypePeriodic) return false;
  LONGLONG seconds = 0;
  SecondsToNextRun(seconds);
  return seconds <= 0;
}

int CPeriodicTask::Run(ISchedulerState* state) {
  Lock hold(this);
  if (type_ != TaskTypePeriodic) return kResultNotAvailable;
  // Stamped before the environment test so that both reschedules count from this attempt: at 1000,
  // with an interval of 3600 and an environment wait of 300, a blocked attempt leads to 1300, any
  // other to 4600.
  storeLastRun(NowSeconds());
  if (!CScheduleTaskBase::IsItTimeToRun(state)) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Cant be launched not an ideal environment, Task %s", name_.c_str());
    return kResultEnvironmentBlocked;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Launching Periodic Task %s", name_.c_str());
  return launchTask(state);
}

int CPeriodicTask::ScheduleNextRun() {
  Lock hold(this);
  if (type_ != TaskTypePeriodic) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"SCHEDULE Skip not a periodic task :%s", name_.c_str());
    return ERROR_INVALID_STATE;
  }
  return scheduleNextRun(intervalInSec_);
}

int CPeriodicTask::EnvWaitSchedule() {
  Lock hold(this);
  // Without an environment wait of its own, a blocked task waits a whole interval.
  return scheduleNextRun(envWaitIntervalInSec_ != 0 ? envWaitIntervalInSec_ : intervalInSec_);
}

int CPeriodicTask::scheduleNextRun(DWORD seconds) {
  if (lastRun_ == 0) {
    const LONGLONG now = NowSeconds();
    storeLastRun(now);
    storeNextRun(AddSeconds(now, seconds));
  } else {
    const LONGLONG next = AddSeconds(lastRun_, seconds);
    if (next != nextRun_) storeNextRun(next);
  }
  ZYR_LOGF2(LOG_LEVEL_NORMAL, L"SCHEDULE NEXT RUN, %s: %s\n", name_.c_str(), TimeText(nextRun_).c_str());
  return 0;
}

int CPeriodicTask::SecondsToNextRun(LONGLONG& seconds) {
  Lock hold(this);
  if (type_ != TaskTypePeriodic) return kResultNotAvailable;
  if (lastRun_ == 0) {
    // ScheduleNextRun takes the lock again on this thread, so the lock must be re-entrant.
    ScheduleNextRun();
  } else {
    // After a blocked attempt NextRun lies up to the environment wait ahead.
    rescheduleAfterClockSetBack(std::max(intervalInSec_, envWaitIntervalInSec_));
  }
  seconds = secondsUntilNextRun();
  return 0;
}
