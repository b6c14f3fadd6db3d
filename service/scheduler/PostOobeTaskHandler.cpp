/*
 * Takes a factory-installed machine through the post-OOBE phase, with its progress kept in two
 * flags read through the state. WantToWait makes the initial wait and sets the first flag; RunNow
 * launches due tasks, deletes them and sets the second flag once none remain. That second flag
 * then turns off RunNow, HasTasks and NextDue, and opens Maintenance, which deletes leftovers.
 */
#include "scheduler/PostOobeTaskHandler.h"

#include "config/ConfigConstants.h"
#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

CPostOobeTaskHandler::CPostOobeTaskHandler(int minimumWaitSec) : CScheduleHandlerBase(TaskTypePostOobe) {
  minimumWaitSec_ = minimumWaitSec;
}

bool CPostOobeTaskHandler::IsOemMode() {
  int oemMode = 0;
  // Without a state, or when the setting is missing, the mode stays 0 and the phase is skipped.
  if (state_) state_->GetSetting(Zyr::kValueOemMode, oemMode);
  return oemMode != 0;
}

bool CPostOobeTaskHandler::GetPostOobeTaskComplete() {
  DWORD value = 0;
  if (state_) state_->GetFlag(kValuePostOobeTaskComplete, value);
  return value != 0;
}

void CPostOobeTaskHandler::SetPostOobeTaskComplete() {
  if (state_) state_->SetFlag(kValuePostOobeTaskComplete, 1);
}

bool CPostOobeTaskHandler::GetPostOobeWaitComplete() {
  DWORD value = 0;
  if (state_) state_->GetFlag(kValuePostOobeWaitComplete, value);
  return value != 0;
}

void CPostOobeTaskHandler::SetPostOobeWaitComplete() {
  if (state_) state_->SetFlag(kValuePostOobeWaitComplete, 1);
}

int CPostOobeTaskHandler::PostOobeWaitInSec() { return waitSeconds(Zyr::kValueSchedulerPostOobeWaitInSec); }

int CPostOobeTaskHandler::WantToWait(HANDLE exitEvent) {
  if (exitEvent == nullptr) return ERROR_INVALID_PARAMETER;
  if (!IsOemMode()) {
    ZYR_LOG(LOG_LEVEL_WARNING, L"<---------- POSTOOBE WAIT: SKIPPED, Not installed in factory ---------->");
    return kResultNothingToDoInPhase;
  }
  if (GetPostOobeWaitComplete()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------- POSTOOBE WAIT: SKIPPED, Post oobe wait completed ---------->");
    return kResultNothingToDoInPhase;
  }
  const int result = phaseWait(exitEvent, PostOobeWaitInSec(), L"<---------- POSTOOBE WAIT: START InSec: %d ---------->",
                               L"<---------- POSTOOBE WAIT: ABORTED ,Errorcode:%d---------->",
                               L"<---------- POSTOOBE WAIT: Completed ---------->");
  // Recorded after a full wait only; one cut short by the exit event leaves the flag unset, so the
  // next call waits again.
  if (result == 0) SetPostOobeWaitComplete();
  return result;
}

int CPostOobeTaskHandler::RunNow() {
  if (!IsOemMode() || GetPostOobeTaskComplete()) return kResultNothingToDoInPhase;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: launching post oobe tasks....");
  for (const auto& task : tasks_) {
    if (task->GetType() != TaskTypePostOobe) continue;
    if (task->IsItTimeToRun(state_.get())) {
      task->Run(state_.get());
      // The result of Run is ignored: a task whose launch failed is deleted as well and gets no
      // second try.
      task->Delete();
    } else {
      task->ScheduleNextRun();
    }
  }
  // Tasks not yet due still count, so the phase stays open until they too have run.
  if (!HasTasks()) SetPostOobeTaskComplete();
  return 0;
}

bool CPostOobeTaskHandler::HasTasks() { return IsOemMode() && !GetPostOobeTaskComplete() && hasTaskOfType(); }

int CPostOobeTaskHandler::NextDue(LONGLONG& seconds) {
  if (!IsOemMode() || GetPostOobeTaskComplete()) return SCHED_S_TASK_NO_MORE_RUNS;
  return CScheduleHandlerBase::NextDue(seconds);
}

int CPostOobeTaskHandler::Maintenance() {
  // The exact opposite of the test in RunNow, so tasks that may still run are never deleted here.
  if (IsOemMode() && !GetPostOobeTaskComplete()) return kResultNothingToDoInPhase;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Performing maintenance for post oobe tasks....");
  for (const auto& task : tasks_) {
    if (task->GetType() == TaskTypePostOobe) task->Delete();
  }
  return 0;
}
