#include "scheduler/Scheduler.h"

#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"
#include "scheduler/SchedulerTime.h"
#include "system/MutexHold.h"
#include "system/LastError.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

namespace {

enum WaitIndex : DWORD { kExit, kTimer, kNotify, kWaitCount };

}  // namespace

CScheduler::CScheduler()
    : CThread(true),
      exitEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      mutex_(CreateMutexW(nullptr, FALSE, nullptr)) {
  if (!exitEvent_) exitEventError_ = Halden::LastErrorOrInternal();
}

CScheduler::CScheduler(const std::wstring& notifyEventName)
    : CThread(true),
      exitEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      notifyEvent_(notifyEventName),
      mutex_(CreateMutexW(nullptr, FALSE, nullptr)) {
  if (!exitEvent_) exitEventError_ = Halden::LastErrorOrInternal();
}

CScheduler::~CScheduler() {
  unload();
  tasks_.clear();
  if (exitEvent_) ResetEvent(exitEvent_.Get());
}

int CScheduler::Init(std::shared_ptr<ISchedulerFactory> factory) {
  const int result = loadObjects(std::move(factory));
  // Counted also after a failed load: the count is of service starts.
  if (state_) state_->IncrementRebootCount();
  return result;
}

int CScheduler::Reload(std::shared_ptr<ISchedulerFactory> factory) {
  // A stop gives up on a thread held in a pass (a waited store mutex, say);
  // that thread unloads when it ends, and a load made before would go with
  // it. The reload waits for the thread itself, since one that never reached
  // its body (its COM start failed) leaves no other sign of its end, and is
  // refused while it still runs.
  if (exitRequested_ && !WaitForEnd(kPreviousThreadEndWaitMs)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"SCHEDULER - The stopped thread is still running, tasks not reloaded");
    return ERROR_BUSY;
  }
  return loadObjects(std::move(factory));
}

int CScheduler::Start() {
  // A thread told to end may still be on its way out; started over it, the
  // new start would find it running and do nothing. Not under the mutex: the
  // ending thread takes it to unload.
  if (exitRequested_) CThread::Stop();
  CMutexHold hold(mutex_.Get());
  exitRequested_ = false;
  if (exitEvent_) ResetEvent(exitEvent_.Get());
  return static_cast<int>(CThread::Start(kThreadName));
}

int CScheduler::Stop() {
  CThread::Stop();
  return 0;
}

int CScheduler::ResetTasks() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER - Clearing existing tasks");
  CMutexHold hold(mutex_.Get());
  tasks_.clear();
  return 0;
}

void CScheduler::TriggerThreadProcExit() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Signal exit event");
  exitRequested_ = true;
  if (exitEvent_) SetEvent(exitEvent_.Get());
}

int CScheduler::loadObjects(std::shared_ptr<ISchedulerFactory> factory) {
  CMutexHold hold(mutex_.Get());
  if (!factory) return ERROR_INVALID_PARAMETER;
  ++loadGeneration_;
  factory_ = factory;
  std::shared_ptr<ISchedulerState> state;
  const int stateResult = factory_->CreateState(state);
  const int tasksResult = factory_->CreateTasks(tasks_);
  if (stateResult != 0 || tasksResult != 0 || !state) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER - Creating Scheduler State failed ,ErrorCode:%d", stateResult | tasksResult);
    return ERROR_INTERNAL_ERROR;
  }
  state_ = state;

  int result = factory_->CreateHandler(TaskTypePostOobe, postOobeHandler_);
  result |= factory_->CreateHandler(TaskTypeReboot, rebootHandler_);
  result |= factory_->CreateHandler(TaskTypePeriodic, periodicHandler_);
  if (result != 0 || !postOobeHandler_ || !rebootHandler_ || !periodicHandler_) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER - Creating Handlers failed ,ErrorCode:%d", result);
    return ERROR_INTERNAL_ERROR;
  }
  result = postOobeHandler_->Init(tasks_, state_);
  result |= rebootHandler_->Init(tasks_, state_);
  result |= periodicHandler_->Init(tasks_, state_);
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER - Initializing Handlers failed ,ErrorCode:%d", result);
    return ERROR_INTERNAL_ERROR;
  }
  return 0;
}

int CScheduler::onThreadStart() { return 0; }

void CScheduler::ThreadProc() {
  const std::wstring name = GetName();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SCHEDULER: Thread Started ,Name:%s", name.c_str());
  initTimerObject(kLongestSleepSec);
  if (!timer_ || !exitEvent_ || notifyEvent_.GetHandle() == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER: Event Initialization failed Exit the tread ,Name:%s", name.c_str());
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SCHEDULER: Thread Stopped ,Name:%s", name.c_str());
    return;
  }
  unsigned generation = 0;
  {
    CMutexHold hold(mutex_.Get());
    generation = loadGeneration_;
  }
  onThreadStart();
  armFirstTimer();

  bool exit = false;
  while (!exit) {
    HANDLE waits[kWaitCount] = {};
    DWORD kinds[kWaitCount] = {};
    DWORD count = 0;
    DWORD timeoutMs = INFINITE;
    {
      CMutexHold hold(mutex_.Get());
      waits[count] = exitEvent_.Get();
      kinds[count++] = kExit;
      // Without a timer (its replacement could not be made) the bounded
      // wait below stands in for it.
      if (timer_) {
        waits[count] = timer_.Get();
        kinds[count++] = kTimer;
      }
      waits[count] = notifyEvent_.GetHandle();
      kinds[count++] = kNotify;
      if (!timerArmed_) timeoutMs = unarmedTimerWaitMs_;
    }
    // The first signalled object wins: exit before timer before update.
    const DWORD wait = WaitForMultipleObjectsEx(count, waits, FALSE, timeoutMs, FALSE);
    if (wait == WAIT_FAILED) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L" SCHEDULER:  Wait failed on registered events.%d", static_cast<int>(GetLastError()));
      break;
    }
    DWORD which = kWaitCount;
    if (wait == WAIT_TIMEOUT) {
      which = kTimer;
    } else if (wait - WAIT_OBJECT_0 < count) {
      which = kinds[wait - WAIT_OBJECT_0];
    }
    switch (which) {
      case kExit: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- SCHEDULER: - Exit ----------->");
        CMutexHold hold(mutex_.Get());
        // A reload made since this thread started belongs to the next one.
        if (generation == loadGeneration_) {
          unload();
        } else {
          cancelTimer();
        }
        exit = true;
        break;
      }
      case kTimer: {
        CMutexHold hold(mutex_.Get());
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- SCHEDULER: EVENT - Timer Event----------->");
        onTimerEvent();
        break;
      }
      case kNotify: {
        CMutexHold hold(mutex_.Get());
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- SCHEDULER: EVENT - TASK Update----------->");
        // Reset before the reload: an update made while it runs leaves the
        // event set and causes one more reload.
        notifyEvent_.Reset();
        onTaskUpdate();
        armUpdatePass();
        break;
      }
      default:
        ZYR_LOGF1(LOG_LEVEL_ERROR, L" SCHEDULER:  Wait failed on registered events.%d", static_cast<int>(wait));
        exit = true;
        break;
    }
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SCHEDULER: Thread Stopped ,Name:%s", name.c_str());
}

bool CScheduler::stopRequested() const {
  return exitEvent_ && WaitForSingleObject(exitEvent_.Get(), 0) == WAIT_OBJECT_0;
}

void CScheduler::endPassEarly() {
  if (stopRequested()) return;
  initTimerObject(kMinimumPhaseWaitSec);
}

void CScheduler::onTimerEvent() {
  if (!postOobeHandler_ || !state_ || !rebootHandler_ || !periodicHandler_) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Invalid scheduler state on timerevent");
    initTimerObject(kLongestSleepSec);
    return;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Timer Event:START ---------------------------->");
  // A stop that arrives while a phase runs (in its wait or in a task that is
  // waited for) ends the pass before the next phase starts anything.
  if (onPostOobeTask() == kResultStopDuringWait || stopRequested() || onRebootTask() == kResultStopDuringWait ||
      stopRequested()) {
    endPassEarly();
    return;
  }
  refreshEnvironment();
  onPeriodicTask();
  const LONGLONG seconds = nextWakeup();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Timer Event:END ---------------------------->");
  initTimerObject(seconds);
}

int CScheduler::onPostOobeTask() {
  if (postOobeDone_) return 0;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Post oobe Task:START ---------------------------->");
  if (postOobeHandler_->WantToWait(exitEvent_.Get()) == kResultStopDuringWait) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            L"<----------------------------Post oobe Task:Exit Shutdown In Progress  ---------------------------->");
    return kResultStopDuringWait;
  }
  if (postOobeHandler_->HasTasks()) postOobeHandler_->RunNow();
  if (!postOobeHandler_->HasTasks()) {
    postOobeHandler_->Maintenance();
    postOobeDone_ = true;
    ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Post oobe Task:COMPLETE ---------------------------->");
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL,
            L"<---------------------------- Post oobe Task:IN PROGRESS ---------------------------->");
  }
  return 0;
}

int CScheduler::onRebootTask() {
  if (!postOobeDone_) return kResultNothingToDoInPhase;
  if (rebootDone_) return 0;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Reboot Task:START ---------------------------->");
  if (rebootHandler_->WantToWait(exitEvent_.Get()) == kResultStopDuringWait) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            L"<----------------------------Reboot Task:Exit Shutdown In Progress  ---------------------------->");
    return kResultStopDuringWait;
  }
  if (rebootHandler_->HasTasks()) rebootHandler_->RunNow();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Reboot Task:COMPLETE ---------------------------->");
  rebootHandler_->Maintenance();
  rebootDone_ = true;
  return 0;
}

int CScheduler::onPeriodicTask() {
  if (!postOobeDone_ || !rebootDone_) return kResultNothingToDoInPhase;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Periodic Task: START  ---------------------------->");
  if (periodicHandler_->HasTasks()) periodicHandler_->RunNow();
  periodicHandler_->Maintenance();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- Periodic Task: COMPLETE ---------------------------->");
  return 0;
}

void CScheduler::refreshEnvironment() {
  DWORD requested = 0;
  if (periodicHandler_->HasTasks()) {
    DWORD settings = 0;
    periodicHandler_->SettingsUnion(settings);
    if ((settings & TaskSettingsNotOnBattery) != 0) requested |= SchedulerEnvOnBattery;
    if ((settings & TaskSettingsNotFullScreen) != 0) requested |= SchedulerEnvFullScreen;
    if ((settings & TaskSettingsBelowCpuLimit) != 0) requested |= SchedulerEnvCpuValid;
  }
  state_->RefreshSchedulerEnvironment(requested);
}

LONGLONG CScheduler::nextWakeup() {
  LONGLONG seconds = 0;
  if (!postOobeDone_ && postOobeHandler_->HasTasks()) {
    if (postOobeHandler_->NextDue(seconds) == 0 && seconds >= 0) return seconds;
  } else if (periodicHandler_->HasTasks()) {
    if (periodicHandler_->NextDue(seconds) == 0 && seconds >= 0) return seconds;
  }
  return kLongestSleepSec;
}

int CScheduler::onTaskUpdate() {
  if (!factory_) return ERROR_INVALID_STATE;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- On Task Update: START ---------------------------->");
  factory_->ReloadTasks(tasks_);
  factory_->DeleteInvalidTask();
  int made = factory_->CreateHandler(TaskTypePostOobe, postOobeHandler_);
  made |= factory_->CreateHandler(TaskTypeReboot, rebootHandler_);
  made |= factory_->CreateHandler(TaskTypePeriodic, periodicHandler_);
  if (made != 0 || !postOobeHandler_ || !rebootHandler_ || !periodicHandler_ || !state_) {
    return ERROR_INTERNAL_ERROR;
  }
  int result = postOobeHandler_->Init(tasks_, state_);
  result |= rebootHandler_->Init(tasks_, state_);
  result |= periodicHandler_->Init(tasks_, state_);
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER - Initializing Handlers failed- during update ,ErrorCode:%d", result);
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<---------------------------- On Task Update: COMPLETE ---------------------------->");
  return result;
}

int CScheduler::unload() {
  cancelTimer();
  factory_.reset();
  state_.reset();
  rebootHandler_.reset();
  periodicHandler_.reset();
  postOobeHandler_.reset();
  return 0;
}

void CScheduler::armFirstTimer() { initTimerObject(kFirstPassDelaySec); }

void CScheduler::armUpdatePass() {
  // Any account may set the update event: set more often than once a second,
  // re-arming at each one would hold every pass back while it goes on.
  if (timerArmed_ && timerDueTick_ <= GetTickCount64() + kFirstPassDelaySec * 1000) return;
  armFirstTimer();
}

bool CScheduler::setTimer(const LARGE_INTEGER& due) {
  return SetWaitableTimer(timer_.Get(), &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

void CScheduler::initTimerObject(LONGLONG seconds) {
  if (!timer_) {
    timer_.Reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    if (!timer_) {
      ZYR_LOG(LOG_LEVEL_ERROR, L" FAILED in creating waitable timer");
      timerArmed_ = false;
      return;
    }
  }
  if (seconds < 0) seconds = 0;
  if (seconds > kLongestSleepSec) seconds = kLongestSleepSec;
  LARGE_INTEGER due = {};
  due.QuadPart = seconds * -10000000LL;
  if (!setTimer(due)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L" FAILED in creating waitable timer");
    // Cancelling leaves a signalled timer signalled: a fresh timer takes its
    // place and is armed once more. Should that fail too, the thread's wait
    // is bounded until a later pass arms it.
    closeTimer();
    timer_.Reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    if (!timer_ || !setTimer(due)) {
      timerArmed_ = false;
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"SCHEDULER: Timer not armed, next pass within %d s",
                static_cast<int>(unarmedTimerWaitMs_ / 1000));
      return;
    }
  }
  timerArmed_ = true;
  timerDueTick_ = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"==> NEXT WAKEUP:%s", TimeText(AddSeconds(NowSeconds(), seconds)).c_str());
}

void CScheduler::closeTimer() { timer_.Reset(); }

void CScheduler::cancelTimer() {
  if (timer_) CancelWaitableTimer(timer_.Get());
  timerArmed_ = false;
}
