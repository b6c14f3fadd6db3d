#pragma once
// The idle monitor's own ETW provider {E68F1ACA-B449-42BB-9C0E-FCF0F2EFF8B3}:
// eleven manifest events (task "OobeSentry", level 0, keyword 0) that record
// every timer, hook, state change and idle decision. A write does nothing
// unless a trace session has enabled the provider; results of writes and of
// the registration are ignored.

#include <windows.h>
#include <evntprov.h>

namespace OobeIdle {

// The registration context that the enable callback keeps.
struct ProviderContext {
  REGHANDLE handle;
  ULONG isEnabled;
  UCHAR level;
  ULONGLONG matchAnyKeyword;
  ULONGLONG matchAllKeyword;
  ULONG enableBits;  // one bit: all eleven events share level and keyword
};

// Registers once (when not registered yet) and unregisters once (when registered).
void RegisterOobeSentryProvider();
void UnregisterOobeSentryProvider();
const ProviderContext& OobeSentryProviderContext();

// The system calls it, on a thread of its own, when a session enables or
// disables the provider.
void NTAPI OobeSentryEnableCallback(LPCGUID sourceId, ULONG isEnabled, UCHAR level, ULONGLONG matchAnyKeyword,
                                    ULONGLONG matchAllKeyword, PEVENT_FILTER_DESCRIPTOR filterData,
                                    PVOID callbackContext);

// The descriptor of event id (0 to 10).
const EVENT_DESCRIPTOR& OobeSentryEventDescriptor(USHORT id);

// The writes go through this function (EventWrite); a test may replace it.
// Returns the one replaced.
using EventWriteFunction = ULONG(WINAPI*)(REGHANDLE, PCEVENT_DESCRIPTOR, ULONG, PEVENT_DATA_DESCRIPTOR);
EventWriteFunction SetEventWriteFunction(EventWriteFunction function);

// One write per event, with the fields in the manifest's order.
void EventWriteEvtOnTimer(const wchar_t* id, HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);
void EventWriteEvtSetWinEventHook(HWINEVENTHOOK hook, DWORD eventMin, DWORD eventMax, HMODULE module,
                                  WINEVENTPROC procedure, DWORD idProcess, DWORD idThread, LONG flags);
void EventWriteEvtSetTimer(const wchar_t* id, UINT_PTR idEvent, UINT elapse, TIMERPROC procedure);
void EventWriteEvtKillTimer(const wchar_t* id, UINT_PTR idEvent);
void EventWriteEvtOnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                             DWORD eventThread, DWORD eventTime);
void EventWriteEvtUnhookWinEvent(HWINEVENTHOOK hook);
void EventWriteEvtState(bool desktopSwitchEventDetected, bool systemIdleDetected, bool minimumDelayPeriodPassed);
void EventWriteEvtIsCurrentDesktopInteractive(double io);
void EventWriteEvtIdleDetectInit(DWORD memoryMBytes, DWORD idleTimeCPU, DWORD idleTimeDisk);
void EventWriteEvtIdleDetectDeinit();
void EventWriteEvtIsIdle(DWORD memoryMBytes, DWORD idleTimeCPU, DWORD idleTimeDisk, bool isIdle);

}  // namespace OobeIdle
