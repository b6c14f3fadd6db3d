#pragma once
// The idle monitor's watch: a desktop-switch hook and two window-system
// timers served by the thread's message loop. The loop ends when the idle
// check finds the machine idle on an interactive desktop (exit code 0) or
// when the maximum delay passes (1460). Everything runs on the calling
// thread; the state is process-wide.

#include <windows.h>

namespace OobeIdle {

struct MonitorState {
  bool desktopInteractive;  // the desktop was seen receiving input; never cleared
  bool idleDetected;        // the idle check succeeded once
  bool minimumDelayPassed;  // the minimum-delay sleep is over
};

MonitorState& CurrentMonitorState();
// Writes EvtState with the three flags.
void WriteStateEvent();

// What the watch asks of the machine. The program uses the system's; a
// test gives its own to feed idle decisions and desktop states.
struct MonitorProbes {
  bool (*isSystemIdle)();
  // UOI_IO of the current thread's desktop; FALSE when the query failed.
  BOOL (*queryDesktopInput)(DWORD* io);
};
// Null restores the system's.
void SetMonitorProbes(const MonitorProbes* probes);

// Timer procedures and the desktop-switch callback.
void CALLBACK OnTimerMaximumDelay(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);
void CALLBACK OnTimerQueryInterval(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);
void CALLBACK OnDesktopSwitch(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                              DWORD eventThread, DWORD eventTime);

// Installs the hook, checks the desktop once, starts the maximum-delay and
// idle-check timers with these periods and runs the message loop. Returns
// the quit message's code, or the last error when a timer could not be made.
// The timers and the hook are gone when it returns.
int RunIdleMonitor(UINT maximumDelayMs, UINT queryIntervalMs);

}  // namespace OobeIdle
