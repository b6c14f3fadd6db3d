/*
 * Runs the reboot phase in two steps: WantToWait judges from the uptime whether Windows has only
 * just started and, if so, holds the phase on the exit event; RunNow then launches the due tasks
 * in list order. Both use the task list and state that the base's Init stores, so Init has to come
 * first. NextDue reports no further run, so this phase contributes no wakeup time.
 */
#include "scheduler/RebootTaskHandler.h"

#include "config/ConfigConstants.h"
#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

CRebootTaskHandler::CRebootTaskHandler(int minimumWaitSec, std::function<ULONGLONG()> tickCount)
    : CScheduleHandlerBase(TaskTypeReboot), tickCount_(std::move(tickCount)) {
  minimumWaitSec_ = minimumWaitSec;
}

int CRebootTaskHandler::BootWaitInSec() { return waitSeconds(Zyr::kValueSchedulerBootWaitInSec); }

bool CRebootTaskHandler::isMachineRestarted() {
  if (!state_) return false;
  const ULONGLONG uptime = (tickCount_ ? tickCount_() : GetTickCount64()) / 1000;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Machine Restarted seconds %I64u", uptime);
  // The raw setting: absent reads 0, so a machine never counts as freshly
  // started unless the partner asks for the boot wait.
  int bootWait = 0;
  state_->GetSetting(Zyr::kValueSchedulerBootWaitInSec, bootWait);
  // The sign test comes before the cast because a negative setting would turn into a huge unsigned
  // number that any uptime satisfies. With a setting of 120, an uptime of 90 s counts as
  // restarted, and 121 s does not.
  if (bootWait >= 0 && uptime <= static_cast<ULONGLONG>(bootWait)) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Machine was Restarted");
    return true;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Machine was not rebooted");
  return false;
}

int CRebootTaskHandler::WantToWait(HANDLE exitEvent) {
  if (exitEvent == nullptr) return ERROR_INVALID_PARAMETER;
  if (!isMachineRestarted()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------- REBOOT NOWAIT:Machine was not rebooted ---------->");
    return 0;
  }
  // The phase waits the full configured time, not what is left of it: at 90 s of uptime and a
  // setting of 120, it still waits 120 s.
  return phaseWait(exitEvent, BootWaitInSec(), L"<---------- REBOOT WAIT: START InSec: %d ---------->",
                   L"<---------- REBOOT WAIT: ABORTED ,Errorcode:%d---------->",
                   L"<---------- REBOOT WAIT: Completed ---------->");
}

int CRebootTaskHandler::RunNow() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: launching all reboot tasks");
  for (const auto& task : tasks_) {
    if (task->GetType() != TaskTypeReboot || !task->IsItTimeToRun(state_.get())) continue;
    task->Run(state_.get());
    // Deletion follows the launch whatever Run returned. In CScheduleTaskBase it also changes the
    // task's type, so a later RunNow passes over the entry although it stays in tasks_.
    if ((task->GetSettings() & TaskSettingsDeleteAfterRun) != 0) task->Delete();
  }
  return 0;
}

int CRebootTaskHandler::NextDue(LONGLONG&) { return SCHED_S_TASK_NO_MORE_RUNS; }
