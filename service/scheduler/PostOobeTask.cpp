/*
 * Times a task that is meant to run a single time. The first due test stores the moment the task
 * was seen and sets NextRun one interval later; later calls keep that schedule. The caller deletes
 * the task after Run, since nothing here does.
 */
#include "scheduler/PostOobeTask.h"

#include "log/Log.h"
#include "scheduler/SchedulerTime.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

bool CPostOobeTask::IsItTimeToRun(ISchedulerState*) {
  if (GetType() != TaskTypePostOobe) return false;
  LONGLONG seconds = 0;
  // With an interval of 0 this call fails and leaves seconds at 0, which makes the task due at
  // once.
  SecondsToNextRun(seconds);
  return seconds <= 0;
}

int CPostOobeTask::Run(ISchedulerState* state) {
  if (GetType() != TaskTypePostOobe) return kResultNotAvailable;
  storeLastRun(NowSeconds());
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Launching PostOobe Task %s", name_.c_str());
  return launchTask(state);
}

int CPostOobeTask::ScheduleNextRun() {
  Lock hold(this);
  if (type_ != TaskTypePostOobe) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"SCHEDULE Skip not a oobe task :%s", name_.c_str());
    return ERROR_INVALID_STATE;
  }
  if (intervalInSec_ == 0) return ERROR_INVALID_STATE;
  // A LastRun already stored keeps its NextRun; otherwise every scheduler pass would push the task
  // further away.
  if (lastRun_ != 0) return 0;
  const LONGLONG now = NowSeconds();
  storeLastRun(now);
  storeNextRun(AddSeconds(now, intervalInSec_));
  ZYR_LOGF2(LOG_LEVEL_NORMAL, L"SCHEDULE LAST RUN, %s: %s\n", name_.c_str(), TimeText(lastRun_).c_str());
  ZYR_LOGF2(LOG_LEVEL_NORMAL, L"SCHEDULE NEXT RUN, %s: %s\n", name_.c_str(), TimeText(nextRun_).c_str());
  return 0;
}

int CPostOobeTask::SecondsToNextRun(LONGLONG& seconds) {
  Lock hold(this);
  if (type_ != TaskTypePostOobe || intervalInSec_ == 0) return ERROR_INVALID_STATE;
  if (lastRun_ == 0) {
    ScheduleNextRun();
  } else {
    rescheduleAfterClockSetBack(intervalInSec_);
  }
  seconds = secondsUntilNextRun();
  return 0;
}
