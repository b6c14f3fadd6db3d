/*
 * Carries a task from its stored record to a running program. Init copies the record's fields into
 * members and validates them; from then on the tests and the launch read those members, and the
 * store helpers write the run times to both the member and the record. The type doubles as the
 * task's status: failed validation or a deletion replaces it, and the handlers, which select by
 * type, then pass the task over. IsItTimeToRun here tests only the environment, not the due time,
 * and launchTask starts the program and, where asked, waits for its end.
 */
#include "scheduler/ScheduleTaskBase.h"

#include "launch/Task.h"
#include "log/Log.h"
#include "scheduler/SchedulerTime.h"
#include "system/LastError.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

CScheduleTaskBase::CScheduleTaskBase() : mutex_(CreateMutexW(nullptr, FALSE, nullptr)) {}

CScheduleTaskBase::~CScheduleTaskBase() = default;

int CScheduleTaskBase::Init(std::shared_ptr<ISchedulerTaskConfig> record) {
  if (!record) return ERROR_INVALID_PARAMETER;
  // Held over the copying and the validation, so GetType on another thread can't see a type that
  // validation is about to reject.
  Lock hold(this);
  record_ = std::move(record);
  record_->GetName(name_);
  record_->GetType(type_);
  record_->GetDescription(description_);
  record_->GetPath(path_, param_);
  record_->GetIntervalInSec(intervalInSec_);
  record_->GetNextRun(nextRun_);
  record_->GetLastRun(lastRun_);
  record_->GetLaunchMode(launchMode_);
  record_->GetRebootWaitCount(rebootWaitCount_);
  record_->GetSettings(settings_);
  record_->GetEnvWaitIntervalInSec(envWaitIntervalInSec_);
  record_->GetWaitForComplete(waitForComplete_);
  // These two values override the record for this type: the task is marked for deletion after its
  // run and has no restart count to reach. The change is made in memory only.
  if (type_ == TaskTypePostOobe) {
    settings_ |= TaskSettingsDeleteAfterRun;
    rebootWaitCount_ = 0;
  }
  return validateParameters();
}

// Marks a bad task by setting its type to TaskTypeInvalid and goes on, so one call can log several
// reasons; the single exit near the end turns the mark into ERROR_INVALID_STATE. The periodic
// checks look at the current type, so they are skipped once an earlier check has failed.
int CScheduleTaskBase::validateParameters() {
  if (name_.empty()) {
    type_ = TaskTypeInvalid;
    ZYR_LOG(LOG_LEVEL_ERROR, L"SKIPPED TASK: Name configuration is INVALID for Some Scheduled Task");
  }
  if (path_.empty()) {
    type_ = TaskTypeInvalid;
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: Path configuration is INVALID for Task: %s", name_.c_str());
  }
  // Times past the year 3000 are as meaningless as negative ones, and they
  // could not be shown or added to.
  if (nextRun_ < 0 || lastRun_ < 0 || nextRun_ > kLatestTaskTime || lastRun_ > kLatestTaskTime) {
    type_ = TaskTypeInvalid;
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: Parameters invalid for Task: %s", name_.c_str());
  }
  // A periodic task's next run is set at now plus the interval; with 0 it would be due again at
  // once.
  if (type_ == TaskTypePeriodic && intervalInSec_ == 0) {
    type_ = TaskTypeInvalid;
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: WaitInterval parameter is INVALID for Periodic Task: %s",
              name_.c_str());
  }
  if (type_ == TaskTypePeriodic) {
    constexpr DWORD kEnvironmentConditions =
        TaskSettingsNotFullScreen | TaskSettingsNotOnBattery | TaskSettingsBelowCpuLimit;
    // A periodic task that can be held back by full screen, battery or CPU load needs a nonzero
    // time after which to try again.
    if (envWaitIntervalInSec_ == 0 && (settings_ & kEnvironmentConditions) != 0) {
      type_ = TaskTypeInvalid;
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: Periodic task is configured by Environmental Wait is invalid : %s",
                name_.c_str());
    }
    // The wait in launchTask blocks the calling thread, which for a recurring task would hold up
    // the others again and again.
    if (waitForComplete_ == 1) {
      type_ = TaskTypeInvalid;
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: Scheduler Cant wait for Periodic task  to complete: %s",
                name_.c_str());
    }
  }
  if (type_ == TaskTypeInvalid) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SKIPPED TASK: Task is in invalid State :%s", name_.c_str());
    return ERROR_INVALID_STATE;
  }
  // A next run of 0 passes validation and means no time is stored yet, so there is nothing to
  // show.
  if (nextRun_ != 0) {
    ZYR_LOGF2(LOG_LEVEL_NORMAL, L"SCHEDULE NEXT RUN, %s: %s \n", name_.c_str(), TimeText(nextRun_).c_str());
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"#### SUCCESS , Task Load in Scheduler:%s ###", name_.c_str());
  return 0;
}

int CScheduleTaskBase::GetType() {
  Lock hold(this);
  return type_;
}

DWORD CScheduleTaskBase::GetSettings() { return settings_; }

// A null state means there are no samples to test, so the task may run. Otherwise full screen and
// battery are tested first, then the CPU load.
bool CScheduleTaskBase::IsItTimeToRun(ISchedulerState* state) {
  if (state == nullptr) return true;
  DWORD environment = 0;
  state->GetEnvironment(environment);
  // One AND finds the conditions that are both present and named by the task. This relies on the
  // full-screen and battery bits having the same positions in SchedulerEnv and TaskSettings;
  // changing one set alone would break the test.
  const DWORD blocking = environment & settings_;
  if ((blocking & SchedulerEnvFullScreen) != 0) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Task cannot be launched in fullscreen mode %s", name_.c_str());
    return false;
  }
  if ((blocking & SchedulerEnvOnBattery) != 0) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Task cannot be launched in battery mode %s", name_.c_str());
    return false;
  }
  // The CPU bit says that a sample exists, not that the load is high, so it can't go through the
  // AND above. Without a valid sample the CPU limit doesn't block the task.
  if ((settings_ & TaskSettingsBelowCpuLimit) != 0 && (environment & SchedulerEnvCpuValid) != 0) {
    DWORD cpu = 0;
    state->GetCpu(cpu);
    int limit = 0;
    state->GetSetting(kSettingTaskMaxCpuLimit, limit);
    const DWORD maxCpu = limit == 0 ? kDefaultTaskMaxCpuLimit : static_cast<DWORD>(limit);
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Current Cpu:%d", static_cast<int>(cpu));
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Max Configured Cpu:%d", static_cast<int>(maxCpu));
    // Reaching the limit already blocks: with a limit of 50, a load of 49 passes and 50 doesn't. A
    // setting of 0 has been replaced by the default before this.
    if (cpu >= maxCpu) {
      ZYR_LOGF2(LOG_LEVEL_NORMAL, L"Task cannot be launched when cpu is :[%d], task:%s", static_cast<int>(cpu),
                name_.c_str());
      return false;
    }
  }
  return true;
}

int CScheduleTaskBase::ScheduleNextRun() { return kResultNotAvailable; }

int CScheduleTaskBase::EnvWaitSchedule() { return kResultNotAvailable; }

int CScheduleTaskBase::SecondsToNextRun(LONGLONG&) { return kResultNotAvailable; }

int CScheduleTaskBase::Delete() {
  Lock hold(this);
  // Set before the record is touched, so the handlers drop the task even when there is no record
  // or its deletion fails.
  type_ = TaskTypeDeleted;
  if (!record_) return ERROR_INVALID_STATE;
  const int result = record_->Delete();
  ZYR_LOGF2(LOG_LEVEL_NORMAL, L"Deleting the task from registry(%s) , ErrorCode:%d", name_.c_str(), result);
  return result;
}

void CScheduleTaskBase::storeLastRun(LONGLONG time) {
  lastRun_ = time;
  if (record_) record_->SetLastRun(time);
}

void CScheduleTaskBase::storeNextRun(LONGLONG time) {
  nextRun_ = time;
  if (record_) record_->SetNextRun(time);
}

// With now at 1000, a next run of 1060 gives 60, and one of 940 gives 0 rather than a negative
// time.
LONGLONG CScheduleTaskBase::secondsUntilNextRun() const {
  const LONGLONG now = NowSeconds();
  return nextRun_ > now ? nextRun_ - now : 0;
}

bool CScheduleTaskBase::rescheduleAfterClockSetBack(DWORD longestWait) {
  const LONGLONG now = NowSeconds();
  // Both limits are inclusive. With now 10000 and a longest wait of 3600, a next run of 13600 is
  // kept, while 20000 is replaced; with an interval of 3600 it becomes 13600.
  if (lastRun_ <= now && nextRun_ <= AddSeconds(now, longestWait)) return false;
  // Left alone, the task would wait for the clock to catch up: for days when
  // a clock that ran fast (before a new PC's first time sync) is corrected.
  storeLastRun(now);
  storeNextRun(AddSeconds(now, intervalInSec_));
  ZYR_LOGF2(LOG_LEVEL_WARNING, L"SCHEDULE times ahead of the clock, rescheduled from now, %s: %s", name_.c_str(),
            TimeText(nextRun_).c_str());
  return true;
}

// The result has several sources: the launcher's own code when the start fails or no wait is
// wanted, otherwise the program's exit code, kResultStillRunning, kResultStopDuringWait or a
// system error.
int CScheduleTaskBase::launchTask(ISchedulerState* state) {
  CTaskExe program(path_, param_);
  if (launchMode_ == TaskLaunchUserSession) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"CScheduleTaskBase::Process Setting logged in context task");
    program.SetRunInUserSession(1);
  }
  const bool waitForProgram = waitForComplete_ == 1;
  if (waitForProgram) ZYR_LOG(LOG_LEVEL_NORMAL, L"CScheduleTaskBase::Scheduler is waiting for Timeout 5 Minutes");
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Time to launch process: %s", name_.c_str());
  const int started = program.Run();
  if (!waitForProgram || started != 0) return started;

  // The wait is made here rather than in the launcher so that a stop ends
  // it: the service must not sit out five minutes of a task at its stop.
  HANDLE process = program.GetProcessHandle();
  if (process == nullptr) return ERROR_INTERNAL_ERROR;
  HANDLE stop = state != nullptr ? state->StopEvent() : nullptr;
  HANDLE waits[2] = {process, stop};
  // Without a stop event only the process handle is waited on. When both are signalled the lower
  // index wins, so a program that has finished reports its exit code even if a stop arrived too.
  const DWORD wait = WaitForMultipleObjectsEx(stop != nullptr ? 2 : 1, waits, FALSE, kTaskCompletionWaitMs, FALSE);
  // Running out of time ends only the wait; the program isn't terminated here.
  if (wait == WAIT_TIMEOUT) return kResultStillRunning;
  if (wait == WAIT_OBJECT_0 + 1) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Stop requested while waiting for task %s", name_.c_str());
    return kResultStopDuringWait;
  }
  if (wait != WAIT_OBJECT_0) return Halden::LastErrorOrInternal();
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) return Halden::LastErrorOrInternal();
  // The unsigned exit code is passed on as a signed number, so 0xFFFFFFFF comes back as -1.
  return static_cast<int>(exitCode);
}
