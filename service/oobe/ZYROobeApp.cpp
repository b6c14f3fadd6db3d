/*
 * Walks one worker thread through the end of Windows setup, each step handing on to the next by
 * setting an event. ThreadProc waits on five events and calls the matching handler: the start
 * check arms a detector, its signal leads to the process check, that check or a new user session
 * leads to the idle monitor, and a finished run sets the same exit event as a stop. beforeStart
 * has to come before the loop, because the handlers rely on the detector and session flag it fills
 * in. The app mutex guards the state shared with other threads.
 */
#include "ZYROobeApp.h"

#include <ctime>
#include <string>

#include "config/ConfigConstants.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "instru/InstruConstants.h"
#include "instru/InstruFieldProviders.h"
#include "instru/ZYRInstruAgent.h"
#include "launch/CreateProcessHelper.h"
#include "launch/VqWin32API.h"
#include "log/Log.h"
#include "system/MutexHold.h"
#include "oobe/ZyrOobePreWin10.h"
#include "oobe/ZyrOobeWin10.h"
#include "store/StoreConstants.h"

using namespace Zyr::Service;

namespace {

// The values index the events array in ThreadProc, so their order is also the order of precedence.
// kWaitCount sizes that array and must stay last.
enum WaitIndex : DWORD { kExit, kStartCheck, kProcessCheck, kInteractiveUser, kSessionChange, kWaitCount };

// Preset for the session id: a lookup that succeeds but leaves this value in place still counts as
// no session.
constexpr DWORD kNoSession = 0xFFFFFFFE;

}  // namespace

CZYROobeApp::CZYROobeApp() : CZYROobeApp(Options()) {}

// Members are built in the order the class declares them, not the order listed here. options_ is
// declared ahead of store_ and autoTune_, which both read it.
CZYROobeApp::CZYROobeApp(Options options)
    : CThread(false),
      options_(std::move(options)),
      store_(options_.store),
      appMutex_(CreateMutexW(nullptr, FALSE, nullptr)),
      autoTune_(options_.config, options_.win32) {
  if (store_ == nullptr) {
    ownedStore_.emplace();
    store_ = &*ownedStore_;
  }
}

// Covers an app whose thread never reached its own cleanUp. After a normal run the detector is
// already gone and this call stops nothing.
CZYROobeApp::~CZYROobeApp() { cleanUp(); }

std::shared_ptr<CZYRRegConfig> CZYROobeApp::config() {
  return options_.config ? options_.config : std::make_shared<CZYRRegConfig>();
}

DWORD CZYROobeApp::Start() {
  {
    CMutexHold hold(appMutex_.Get());
    windows10_ = isWindows10() ? 1 : 0;
  }
  CThread::Start(kOobeThreadName);
  return 0;
}

DWORD CZYROobeApp::Stop() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP : STOP CALLED");
  // Qualified because a plain Stop() would call this method again without end.
  CThread::Stop();
  return 0;
}

void CZYROobeApp::TriggerThreadProcExit() {
  CMutexHold hold(appMutex_.Get());
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Signal Exit - START");
  // The idle-monitor wait uses this same event, so one signal ends that wait and then the loop in
  // ThreadProc.
  exitEvent_.Set();
}

// The store overrides the in-memory state: a stored 2 reports the phase as over even before the
// thread has run. If the store can't be read, the in-memory state is the answer.
DWORD CZYROobeApp::GetState(DWORD* state) {
  CMutexHold hold(appMutex_.Get());
  if (isOOBECompleteSetInZYRDB()) appState_ = kOobePhaseOver;
  if (state != nullptr) *state = appState_;
  return 0;
}

void CZYROobeApp::setAppState(DWORD state) {
  CMutexHold hold(appMutex_.Get());
  appState_ = state;
}

// A null pointer or null handle clears the registration. The handle is kept as given, not
// duplicated, so the caller must keep it open until it is signalled or replaced.
DWORD CZYROobeApp::RegisterNotifier(HANDLE* notifier) {
  CMutexHold hold(appMutex_.Get());
  HANDLE handle = notifier != nullptr ? *notifier : nullptr;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"OOBEAPP: RegisterNotifier %d", static_cast<int>(reinterpret_cast<INT_PTR>(handle)));
  notifier_ = handle;
  return 0;
}

DWORD CZYROobeApp::UserSessionChange() {
  // The control-handler thread only passes the change on: looking for the
  // session, or waiting for the app mutex, would hold every later control.
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: USER SESSION CHANGE , Received from service");
  sessionChangeEvent_.Set();
  return 0;
}

DWORD CZYROobeApp::CreateOobeObject(std::shared_ptr<IZyrOobeInterface>& detector) {
  const bool windows10 = isWindows10();
  if (windows10) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Windows 10 detected");
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Pre Windows 10 detected");
  }
  try {
    if (options_.createDetector) {
      detector = options_.createDetector(windows10);
    } else if (windows10) {
      detector = std::make_shared<CZyrOobeWin10>();
    } else {
      detector = std::make_shared<CZyrOobePreWin10>();
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory still returns 0 with an empty detector, so the thread carries on to
    // onStartCheck instead of ending in beforeStart.
    detector.reset();
  }
  return 0;
}

// Versions are compared major first, and the minor number counts only when the majors are equal.
// So 10.0 passes against 6.4 although 0 is below 4, while 6.3 fails. On Windows 10 the true
// version is seen only if the program's manifest declares support for it.
bool CZYROobeApp::isWindows10() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 4;
  version.wServicePackMajor = 0;
  DWORDLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != FALSE;
}

// Only an exact 1 counts. A missing value reads as 0, which makes ThreadProc close the phase at
// once.
bool CZYROobeApp::oemmode() {
  CZYRSettings settings(config());
  int value = 0;
  settings.GetPartnerNumberOrDefault(Zyr::kValueOemMode, value, 0);
  return value == 1;
}

// Entry points that fail to load and a failed lookup both read as no session; the thread then
// depends on a later session change.
bool CZYROobeApp::interactiveSession() {
  std::shared_ptr<CVqWin32API> win32 = options_.win32 ? options_.win32 : std::make_shared<CVqWin32API>();
  if (win32->Load() != 0) return false;
  CCPHelper helper(win32.get());
  DWORD session = kNoSession;
  return helper._IsActiveOrAdminSessionAvailable(session) == 0 && session != kNoSession;
}

bool CZYROobeApp::isOOBECompleteSetInZYRDB() {
  int state = 0;
  if (store_->GetOobeState(state) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            L"OOBEAPP: Error when checking OOBE state in database...have to check for OOBE complete status");
    return false;
  }
  // A stored 1 means the idle monitor is still due, so it is not complete; only 2 is.
  const bool complete = state == static_cast<int>(kOobePhaseOver);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"OOBEAPP: Oobe state completed in database: %d", complete ? 1 : 0);
  return complete;
}

DWORD CZYROobeApp::beforeStart() {
  // A user who signs in after this look is not missed: the session-change event stays set until
  // the loop gets to it.
  interactive_ = interactiveSession() ? 1 : 0;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"OOBEAPP: beforeStart , interactive user session %d", static_cast<int>(interactive_));
  std::shared_ptr<IZyrOobeInterface> detector;
  if (CreateOobeObject(detector) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"OOBEAPP: Failed  to create oobe object");
    return ERROR_INTERNAL_ERROR;
  }
  CMutexHold hold(appMutex_.Get());
  detector_ = std::move(detector);
  return 0;
}

// Swapping the pointer out makes a second call harmless, and calling the detector's Stop after the
// mutex is released keeps other threads from waiting on it.
DWORD CZYROobeApp::cleanUp() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Cleanup");
  std::shared_ptr<IZyrOobeInterface> detector;
  {
    CMutexHold hold(appMutex_.Get());
    detector.swap(detector_);
  }
  // A detector is stopped before it goes: a pending wake-up must not reach
  // a released detector.
  if (detector) detector->Stop();
  return 0;
}

DWORD CZYROobeApp::notifyParent() {
  CMutexHold hold(appMutex_.Get());
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Notifing parent(service) about oobe completed");
  // Signals at most once per registration, as the pointer is cleared afterwards. The handle is
  // only set, never closed here, and stays the registrant's.
  if (notifier_ != nullptr) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Closing (notifyParent) existing handle");
    SetEvent(notifier_);
    notifier_ = nullptr;
  }
  return 0;
}

DWORD CZYROobeApp::updateOOBEState(DWORD state) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: Setting oobe completed status to true ");
  const int result = store_->SetOobeState(static_cast<int>(state));
  // The state goes first: if it can't be stored, neither the time nor the event follows, so no
  // event reports a phase the store doesn't show as over. A failed time is only logged.
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when setting OOBE state");
    return static_cast<DWORD>(result);
  }
  if (state != kOobePhaseOver) return 0;
  const std::wstring now = std::to_wstring(static_cast<long long>(time(nullptr)));
  if (store_->SetOobeParameter(Zyr::kStoreKeyCompletedTime, now) != 0) {
    ZYR_LOG(LOG_LEVEL_WARNING, L"Error when setting OOBE completion time");
  }
  if (oemmode()) sendOobeEvent();
  return 0;
}

void CZYROobeApp::sendOobeEvent() {
  CZYRInstruAgent agent(kOobeEventName);
  agent.SetField(Zyr::kFieldEventState, kOobeEventState);
  agent.SetField(Zyr::kFieldEventType, kOobeEventType);
  agent.SetField(Zyr::kFieldEventSource, kOobeEventSource);
  AddStandardFieldProviders(agent);
  agent.SendEvent();
}

void CZYROobeApp::ThreadProc() {
  const std::wstring name = GetName();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"OOBEAPP: Thread Started ,Name:%s", name.c_str());
  setAppState(1);

  if (!oemmode()) {
    updateOOBEState(kOobePhaseOver);
    // Set before the signal, so a parent that calls GetState as soon as it wakes finds the phase
    // over.
    setAppState(kOobePhaseOver);
    notifyParent();
    return;
  }
  if (beforeStart() != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"OOBEAPP: Failed in beforeStart oobe method");
    return;
  }

  // The raw handles are copied once, so the event members must keep the same handles while the
  // loop runs.
  HANDLE events[kWaitCount] = {};
  {
    CMutexHold hold(appMutex_.Get());
    events[kExit] = exitEvent_.Get();
    events[kStartCheck] = startCheckEvent_.Get();
    events[kProcessCheck] = processCheckEvent_.Get();
    events[kInteractiveUser] = interactiveUserEvent_.Get();
    events[kSessionChange] = sessionChangeEvent_.Get();
  }

  // Set while a detector that could not start waits to be started again.
  bool retryDue = false;
  for (bool running = true; running;) {
    // The lowest signalled index wins: exit > start check > process check >
    // interactive user > session change.
    const DWORD wait =
        WaitForMultipleObjectsEx(kWaitCount, events, FALSE, retryDue ? options_.detectorRetryMs : INFINITE, FALSE);
    if (wait == WAIT_FAILED) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Wait failed on registered events.");
      break;
    }
    // Only a due retry makes the wait finite. Another event restarts the full interval: with 60000
    // ms, a session change after 50 s moves the retry to about 110 s.
    if (wait == WAIT_TIMEOUT) {
      retryDue = false;
      ZYR_LOG(LOG_LEVEL_INFORMATION, L"OOBEAPP: Starting the oobe check again");
      CMutexHold hold(appMutex_.Get());
      startCheckEvent_.Set();
      continue;
    }
    switch (wait - WAIT_OBJECT_0) {
      case kExit: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- OOBE EVENT - Exit ----------->");
        running = false;
        break;
      }
      case kStartCheck:
        retryDue = !onStartCheck();
        break;
      case kProcessCheck:
        onProcessCheck();
        break;
      case kInteractiveUser:
        onInteractiveUser();
        break;
      case kSessionChange:
        onSessionChange();
        break;
      default:
        break;
    }
  }

  // Also after a failed wait: the detector is stopped before it is released.
  cleanUp();
  // Every way out of the loop comes here, so a waiting parent is released after a stop or failed
  // wait too. The state set next is in memory only; the store may still hold 1.
  notifyParent();
  setAppState(kOobePhaseOver);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"OOBEAPP: Thread Stopped ,Name:%s", name.c_str());
}

bool CZYROobeApp::onStartCheck() {
  CMutexHold hold(appMutex_.Get());
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- OOBE  EVENT - Start Check ----------->");
  // This event outranks all but exit, so leaving it set would keep the later steps from being
  // reached.
  startCheckEvent_.Reset();
  if (!detector_) {
    // Without a detector nothing would ever ask again: OOBE counts as complete.
    processCheckEvent_.Set();
    return true;
  }
  HANDLE processCheck = processCheckEvent_.Get();
  const DWORD result = detector_->Start(&processCheck);
  if (result == 0) return true;
  // Nothing would ever wake this thread for a detector that is not armed:
  // it is started again after a while.
  ZYR_LOGF2(LOG_LEVEL_WARNING, L"OOBEAPP: The oobe check could not start (error %d), trying again in %d ms",
            static_cast<int>(result), static_cast<int>(options_.detectorRetryMs));
  return false;
}

void CZYROobeApp::onProcessCheck() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- OOBE EVENT - Process Check ----------->");
  std::shared_ptr<IZyrOobeInterface> detector;
  {
    CMutexHold hold(appMutex_.Get());
    // Reset before the detector is asked, so a wake-up that arrives during the question sets it
    // again and is not lost.
    processCheckEvent_.Reset();
    detector = detector_;
  }
  bool complete = true;
  if (detector) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Checking oobe.");
    complete = detector->IsOobeComplete() != FALSE;
  }
  // The detector's wake-up is one-shot, so a false answer has to go back through the start check
  // to arm it again.
  if (!complete) {
    CMutexHold hold(appMutex_.Get());
    startCheckEvent_.Set();
    return;
  }
  updateOOBEState(1);
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBE EVENT: operating system return oobe is completed....");
  if (interactive_ != 0) {
    CMutexHold hold(appMutex_.Get());
    interactiveUserEvent_.Set();
  } else {
    ZYR_LOG(LOG_LEVEL_INFORMATION, L"OOBEAPP: Waiting for an interactive user session (none is active)");
  }
}

void CZYROobeApp::onInteractiveUser() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- OOBE EVENT - Interactive user availabe ----------->");
  std::shared_ptr<IZyrOobeInterface> detector;
  {
    CMutexHold hold(appMutex_.Get());
    interactiveUserEvent_.Reset();
    detector = detector_;
  }
  bool complete = true;
  if (detector) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Checking oobe.");
    complete = detector->IsOobeComplete() != FALSE;
  }
  // A user can sign in while setup is still running, which brings the thread here too early.
  // Returning loses nothing: interactive_ is already 1, so onProcessCheck sets this event again
  // once setup is over.
  if (interactive_ == 0 || !complete) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBE EVENT: Waiting for logged in session and oobecompletion.");
    return;
  }
  // Only a stop (1115) is treated apart. A launch error such as 160 or 87, or a failed wait,
  // closes the phase just as 0 does.
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBE EVENT: Running AutoTune now....");
  // Outside the app mutex: a stop sets the exit event, which ends the wait.
  if (autoTune_.runAutoTune(exitEvent_.Get()) == ERROR_SHUTDOWN_IN_PROGRESS) {
    // The machine may never have been idle: the phase stays open (oobestate
    // 1, no event), and the next service start runs the idle monitor again.
    ZYR_LOG(LOG_LEVEL_INFORMATION, L"OOBEAPP: Stopped while the idle monitor ran, the oobe phase stays open");
    return;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBE EVENT: Interactive user available . Autotune complete.");
  // The store and the event send take their time; neither needs the mutex.
  updateOOBEState(kOobePhaseOver);
  CMutexHold hold(appMutex_.Get());
  // Ends the loop by the same path as a stop, ahead of any other event still pending.
  exitEvent_.Set();
}

void CZYROobeApp::onSessionChange() {
  {
    CMutexHold hold(appMutex_.Get());
    sessionChangeEvent_.Reset();
  }
  // The flag is never cleared: once a session has been seen, later changes, a sign-out included,
  // are ignored.
  if (interactive_ != 0 || !interactiveSession()) return;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBEAPP: UserSessionChange , Interactive session available");
  interactive_ = 1;
  CMutexHold hold(appMutex_.Get());
  interactiveUserEvent_.Set();
}
