/*
 * Makes a task due by the number of service starts counted in the state, not by the clock, and
 * launches it without an environment test.
 */
#include "scheduler/RebootTask.h"

#include "log/Log.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

bool CRebootTask::IsItTimeToRun(ISchedulerState* state) {
  if (GetType() != TaskTypeReboot || state == nullptr) return false;
  LONGLONG count = 0;
  if (state->GetRebootCount(count) != 0) {
    ZYR_LOG(LOG_LEVEL_WARNING, L"Reboot Count not found assuming reboot count is 0");
    count = 0;
  }
  // A wait count of 2 is due from count 2 onward; an unreadable count, taken as 0, satisfies only
  // a wait count of 0.
  return count >= 0 && count >= static_cast<LONGLONG>(rebootWaitCount_);
}

int CRebootTask::Run(ISchedulerState* state) {
  if (GetType() != TaskTypeReboot) return ERROR_INVALID_STATE;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Launching Reboot Task %s", name_.c_str());
  return launchTask(state);
}
