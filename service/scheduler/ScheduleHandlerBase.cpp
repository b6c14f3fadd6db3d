/*
 * Holds the task list and state that a handler works on and supplies default answers for the calls
 * a phase doesn't need. Init picks the tasks of the handler's type; later queries test the type
 * again, because a task that is deleted changes its type while its entry stays in the list. The
 * wait helpers turn a setting into seconds and sleep on the exit event, so that a stop can cut a
 * phase short.
 */
#include "scheduler/ScheduleHandlerBase.h"

#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"
#include "scheduler/SchedulerTime.h"

using namespace Zyr::Scheduler;

CScheduleHandlerBase::CScheduleHandlerBase(int type) : type_(type) {}

int CScheduleHandlerBase::Init(const std::vector<std::shared_ptr<IScheduleTask>>& tasks,
                               std::shared_ptr<ISchedulerState> state) {
  // Checked before the list is cleared, so a null state leaves the earlier tasks and state in
  // place.
  if (!state) return ERROR_INVALID_PARAMETER;
  tasks_.clear();
  for (const auto& task : tasks) {
    if (task && task->GetType() == type_) tasks_.push_back(task);
  }
  state_ = std::move(state);
  return 0;
}

bool CScheduleHandlerBase::hasTaskOfType() const {
  for (const auto& task : tasks_) {
    if (task->GetType() == type_) return true;
  }
  return false;
}

bool CScheduleHandlerBase::HasTasks() { return hasTaskOfType(); }

// Gives the smallest time among tasks that report one, capped at kLongestSleepSec: answers of 300
// and 40 give 40. When no task reports a time, seconds is left untouched.
int CScheduleHandlerBase::NextDue(LONGLONG& seconds) {
  LONGLONG soonest = kLongestSleepSec;
  bool counted = false;
  for (const auto& task : tasks_) {
    if (task->GetType() != type_) continue;
    LONGLONG toNext = 0;
    if (task->SecondsToNextRun(toNext) != 0) continue;
    counted = true;
    if (toNext < soonest) soonest = toNext;
  }
  if (!counted) return SCHED_S_TASK_NO_MORE_RUNS;
  seconds = soonest;
  return 0;
}

int CScheduleHandlerBase::WantToWait(HANDLE) { return kResultNotAvailable; }

int CScheduleHandlerBase::SettingsUnion(DWORD& settings) {
  settings = 0;
  return 0;
}

int CScheduleHandlerBase::Maintenance() { return kResultNotAvailable; }

int CScheduleHandlerBase::waitSeconds(const wchar_t* settingName) const {
  int seconds = 0;
  if (state_) state_->GetSetting(settingName, seconds);
  // With a minimum of 30, settings of 0, -5 and 10 all give 30, while 45 stays 45.
  return seconds <= 0 || seconds < minimumWaitSec_ ? minimumWaitSec_ : seconds;
}

int CScheduleHandlerBase::phaseWait(HANDLE exitEvent, int seconds, const wchar_t* startText,
                                    const wchar_t* abortedText, const wchar_t* completedText) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, startText, seconds);
  const DWORD wait = WaitForSingleObjectEx(exitEvent, WaitMilliseconds(seconds), FALSE);
  // Only a full timeout counts as completed. A failed wait also ends up here and is reported as a
  // stop, with the raw wait result in the log.
  if (wait != WAIT_TIMEOUT) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, abortedText, static_cast<int>(wait));
    return kResultStopDuringWait;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, completedText);
  return 0;
}
