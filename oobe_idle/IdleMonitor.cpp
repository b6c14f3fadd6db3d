/*
 * Waits on the calling thread until the machine is idle on an interactive desktop or the maximum
 * delay is over. RunIdleMonitor installs a hook and two timers and pumps messages; the callbacks
 * record progress in g_state and end the loop by posting a quit message, whose code becomes the
 * return value. The counters are not sampled until the desktop has been interactive, and idleness
 * ends the wait only if minimumDelayPassed is already set. Both questions to the machine go
 * through g_probes, so a test can supply the answers.
 */
#include "system/LastError.h"
#include "IdleMonitor.h"

#include "IdleSampler.h"
#include "log/LogStream.h"
#include "OobeSentryConstants.h"
#include "OobeSentryEvents.h"
#include "system/ScopeExit.h"

namespace OobeIdle {
namespace {

// The callbacks receive no context pointer, so they share their state here. No lock is needed
// because the hook, the timers and the loop all run on one thread.
MonitorState g_state = {};

BOOL QueryThreadDesktopInput(DWORD* io) {
  DWORD needed = 0;
  return ::GetUserObjectInformationW(::GetThreadDesktop(::GetCurrentThreadId()), UOI_IO, io, sizeof(*io), &needed);
}

bool SystemIsIdle() { return IsSystemIdle(); }

const MonitorProbes kSystemProbes = {SystemIsIdle, QueryThreadDesktopInput};
// Never null, since SetMonitorProbes puts the system's probes in place of null; the callbacks
// therefore call through it directly.
const MonitorProbes* g_probes = &kSystemProbes;

using Halden::LastErrorOrInternal;

void LogStreamLine(const wchar_t* function, const wchar_t* text) {
  LogLine line = LogLineBegin(__LINE__, function);
  line << text;
  LogLineEnd(line);
}

// The desktop check after its event test.
void CheckThreadDesktop() {
  DWORD io = 0;
  if (!g_probes->queryDesktopInput(&io)) {
    // The answer is unknown (Wine never answers UOI_IO): the desktop counts
    // as interactive, so the idle check still runs; the maximum delay bounds
    // the wait either way.
    const DWORD error = ::GetLastError();
    // The error code was saved first because logging may overwrite it.
    LogLine line = LogLineBegin(__LINE__, kFunctionDesktopCheck);
    line << kTextDesktopQueryFailed << error;
    LogLineEnd(line);
    g_state.desktopInteractive = true;
    return;
  }
  EventWriteEvtIsCurrentDesktopInteractive(static_cast<double>(io));
  if (io != 0) g_state.desktopInteractive = true;
}

}  // namespace

MonitorState& CurrentMonitorState() { return g_state; }

void WriteStateEvent() {
  EventWriteEvtState(g_state.desktopInteractive, g_state.idleDetected, g_state.minimumDelayPassed);
}

void SetMonitorProbes(const MonitorProbes* probes) { g_probes = probes != nullptr ? probes : &kSystemProbes; }

void CALLBACK OnTimerMaximumDelay(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time) {
  EventWriteEvtOnTimer(kTimerIdMaximumDelay, hwnd, message, idEvent, time);
  WriteStateEvent();
  LogStreamLine(kFunctionOnTimerMaximumDelay, kTextTimeOut);
  ::PostQuitMessage(kExitTimeout);
}

void CALLBACK OnTimerQueryInterval(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time) {
  // The counters are not sampled before the desktop has been interactive.
  if (!g_state.desktopInteractive || g_state.idleDetected) return;
  // A busy machine changes nothing: the timer is periodic and asks again after the next interval.
  if (!g_probes->isSystemIdle()) return;
  EventWriteEvtOnTimer(kTimerIdQueryInterval, hwnd, message, idEvent, time);
  g_state.idleDetected = true;
  WriteStateEvent();
  if (!g_state.minimumDelayPassed) return;
  LogStreamLine(kFunctionOnTimerQueryInterval, kTextSystemIdleDetected);
  ::PostQuitMessage(kExitIdle);
}

void CALLBACK OnDesktopSwitch(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                              DWORD eventThread, DWORD eventTime) {
  EventWriteEvtOnWinEvent(hook, event, hwnd, idObject, idChild, eventThread, eventTime);
  // The hook's range covers this one event, so the test matters only for calls made in another
  // way.
  if (event != kEventSystemDesktopSwitch) return;
  CheckThreadDesktop();
}

int RunIdleMonitor(UINT maximumDelayMs, UINT queryIntervalMs) {
  // A null hook does not stop the wait. The direct check below is then the only one that can mark
  // the desktop as interactive.
  const HWINEVENTHOOK hook = ::SetWinEventHook(kEventSystemDesktopSwitch, kEventSystemDesktopSwitch, nullptr,
                                               OnDesktopSwitch, 0, 0, kWinEventHookFlags);
  EventWriteEvtSetWinEventHook(hook, kEventSystemDesktopSwitch, kEventSystemDesktopSwitch, nullptr, OnDesktopSwitch,
                               0, 0, static_cast<LONG>(kWinEventHookFlags));
  // Scope exits run in reverse order: the timers set up later are killed first, then the hook is
  // removed. This one also covers the early returns below.
  auto unhook = Halden::MakeScopeExit([hook] {
    if (hook != nullptr) ::UnhookWinEvent(hook);
    EventWriteEvtUnhookWinEvent(hook);
  });

  // As if a desktop switch had been reported: the desktop may be
  // interactive already.
  EventWriteEvtOnWinEvent(hook, kEventSystemDesktopSwitch, nullptr, 0, 0, 0, 0);
  CheckThreadDesktop();

  // Without a window, SetTimer ignores the id passed in and returns a new one. KillTimer needs
  // that returned id; the kTimerId constants only label the events.
  const UINT_PTR maximumDelayTimer = ::SetTimer(nullptr, 0, maximumDelayMs, OnTimerMaximumDelay);
  EventWriteEvtSetTimer(kTimerIdMaximumDelay, maximumDelayTimer, maximumDelayMs, OnTimerMaximumDelay);
  if (maximumDelayTimer == 0) return LastErrorOrInternal();
  LogStreamLine(kFunctionWinMain, kTextMaximumDelayTimerStarted);

  const UINT_PTR queryIntervalTimer = ::SetTimer(nullptr, 0, queryIntervalMs, OnTimerQueryInterval);
  EventWriteEvtSetTimer(kTimerIdQueryInterval, queryIntervalTimer, queryIntervalMs, OnTimerQueryInterval);
  if (queryIntervalTimer == 0) {
    // Read before the clean-up calls, which may change the last error.
    const int error = LastErrorOrInternal();
    // A thread timer outlives this call: it would fire into the thread's
    // next message loop.
    EventWriteEvtKillTimer(kTimerIdMaximumDelay, maximumDelayTimer);
    ::KillTimer(nullptr, maximumDelayTimer);
    return error;
  }
  auto killTimers = Halden::MakeScopeExit([maximumDelayTimer, queryIntervalTimer] {
    EventWriteEvtKillTimer(kTimerIdMaximumDelay, maximumDelayTimer);
    ::KillTimer(nullptr, maximumDelayTimer);
    EventWriteEvtKillTimer(kTimerIdQueryInterval, queryIntervalTimer);
    ::KillTimer(nullptr, queryIntervalTimer);
  });

  MSG message = {};
  BOOL got = FALSE;
  // GetMessageW gives 0 for the quit message and -1 for an error, so a plain test for nonzero
  // would keep looping on errors. Dispatching a timer message calls its timer procedure.
  while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (got < 0) return LastErrorOrInternal();
  // message still holds the quit message, whose wParam is the code given to PostQuitMessage.
  return static_cast<int>(message.wParam);
}

}  // namespace OobeIdle
