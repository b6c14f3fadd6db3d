/*
 * Turns the monitor's calls into ETW events. The enable callback records a session's level and
 * keyword masks in g_context and derives enableBits from them; the event functions test that bit,
 * describe their fields in a local array and hand it to Write. Write adds the descriptor found by
 * event id and calls through g_eventWrite. The field descriptors hold addresses, not copies, so
 * the values must stay alive until Write returns. Until the provider is registered and a session
 * enables it, the event functions return without writing.
 */
#include "OobeSentryEvents.h"

#include <cwchar>

#include "OobeSentryConstants.h"

namespace OobeIdle {
namespace {

// Level and keyword are 0 here and again in kEventsLevel and kEventsKeyword, from which the enable
// bit is computed; change both places together.
constexpr EVENT_DESCRIPTOR MakeDescriptor(USHORT id, UCHAR opcode) {
  // Id, Version, Channel, Level, Opcode, Task, Keyword
  return EVENT_DESCRIPTOR{id, 0, 0, 0, opcode, kTaskOobeSentry, 0};
}

// The position in the table is the event id, because Write indexes it directly. Keep the entries
// in the order of the kEvt constants; a new event needs its entry at the index equal to its id and
// a larger kEventCount.
constexpr EVENT_DESCRIPTOR kDescriptors[kEventCount] = {
    MakeDescriptor(kEvtOnTimer, kOpcodeInfo),
    MakeDescriptor(kEvtSetWinEventHook, kOpcodeStart),
    MakeDescriptor(kEvtSetTimer, kOpcodeStart),
    MakeDescriptor(kEvtKillTimer, kOpcodeStop),
    MakeDescriptor(kEvtOnWinEvent, kOpcodeInfo),
    MakeDescriptor(kEvtUnhookWinEvent, kOpcodeStop),
    MakeDescriptor(kEvtState, kOpcodeInfo),
    MakeDescriptor(kEvtIsCurrentDesktopInteractive, kOpcodeInfo),
    MakeDescriptor(kEvtIdleDetectInit, kOpcodeStart),
    MakeDescriptor(kEvtIdleDetectDeinit, kOpcodeStop),
    MakeDescriptor(kEvtIsIdle, kOpcodeInfo),
};

// The level and keyword that all eleven events share.
constexpr UCHAR kEventsLevel = 0;
constexpr ULONGLONG kEventsKeyword = 0;

// Starts zeroed, so nothing is written before the callback has reported a session.
ProviderContext g_context = {};
// Volatile, so that the pointer is read again for each write and a replacement takes effect at the
// next event.
volatile EventWriteFunction g_eventWrite = ::EventWrite;

bool IsEnabled() { return (g_context.enableBits & 1) != 0; }

// Tests the bit itself because the event without fields calls it directly. The id is not
// range-checked here, so pass only kEvt constants.
void Write(USHORT id, EVENT_DATA_DESCRIPTOR* data, ULONG count) {
  if (!IsEnabled()) return;
  g_eventWrite(g_context.handle, &kDescriptors[id], count, data);
}

// The size is in bytes and includes the terminator: "MaximumDelay" has 12 characters, so (12 + 1)
// × 2 = 26 bytes.
void String(EVENT_DATA_DESCRIPTOR* d, const wchar_t* text) {
  if (text == nullptr) text = kEventNullString;
  EventDataDescCreate(d, text, static_cast<ULONG>((wcslen(text) + 1) * sizeof(wchar_t)));
}

// Keeps the address of value, so pass a parameter or a named local; a temporary would be gone
// before Write reads it. Handles and pointers are written with the pointer size of the build.
template <typename T>
void Field(EVENT_DATA_DESCRIPTOR* d, const T& value) {
  EventDataDescCreate(d, &value, sizeof(T));
}

// The enable decision of one event group: not when a session's level is set
// and below the group's, nor when the group has keywords the masks exclude.
bool GroupEnabled(UCHAR level, ULONGLONG keyword) {
  // A session level of 0 sets no limit. With session level 2, a group of level 4 is refused; a
  // group of level 0 passes at every session level.
  if (g_context.level != 0 && g_context.level < level) return false;
  if (keyword == 0) return true;
  if ((keyword & g_context.matchAnyKeyword) == 0) return false;
  // Each bit of the match-all mask must be in the keyword. Keyword 6 with any-mask 2 passes for
  // all-mask 4 (6 & 4 = 4) but not for all-mask 8 (6 & 8 = 0).
  return (keyword & g_context.matchAllKeyword) == g_context.matchAllKeyword;
}

}  // namespace

void RegisterOobeSentryProvider() {
  if (g_context.handle != 0) return;
  REGHANDLE handle = 0;
  // When a session already has the provider enabled, the callback can run before this call
  // returns; it therefore must not rely on g_context.handle. After a failure the handle stays 0,
  // so a later call tries again.
  if (::EventRegister(&kProviderGuid, OobeSentryEnableCallback, &g_context, &handle) == ERROR_SUCCESS) {
    g_context.handle = handle;
  }
}

void UnregisterOobeSentryProvider() {
  if (g_context.handle == 0) return;
  ::EventUnregister(g_context.handle);
  // Makes a second call do nothing and lets the provider be registered again.
  g_context.handle = 0;
}

const ProviderContext& OobeSentryProviderContext() { return g_context; }

// Updates g_context directly and ignores the context argument, although the registration passes
// the same object.
void NTAPI OobeSentryEnableCallback(LPCGUID, ULONG isEnabled, UCHAR level, ULONGLONG matchAnyKeyword,
                                    ULONGLONG matchAllKeyword, PEVENT_FILTER_DESCRIPTOR, PVOID) {
  switch (isEnabled) {
    case kControlCodeEnableProvider:
      g_context.level = level;
      g_context.matchAnyKeyword = matchAnyKeyword;
      g_context.matchAllKeyword = matchAllKeyword;
      g_context.isEnabled = 1;
      // Must follow the assignments above, since GroupEnabled reads the level and masks from
      // g_context.
      g_context.enableBits = GroupEnabled(kEventsLevel, kEventsKeyword) ? 1 : 0;
      break;
    case kControlCodeDisableProvider:
      g_context.isEnabled = 0;
      g_context.level = 0;
      g_context.matchAnyKeyword = 0;
      g_context.matchAllKeyword = 0;
      g_context.enableBits = 0;
      break;
    // A capture-state request ends here too and leaves the enable state as it was.
    default:
      break;
  }
}

// An id outside the table yields the descriptor of event 0 instead of reading past the end.
const EVENT_DESCRIPTOR& OobeSentryEventDescriptor(USHORT id) { return kDescriptors[id < kEventCount ? id : 0]; }

// Null restores EventWrite. Passing the returned pointer back in undoes a replacement.
EventWriteFunction SetEventWriteFunction(EventWriteFunction function) {
  const EventWriteFunction previous = g_eventWrite;
  g_eventWrite = function != nullptr ? function : ::EventWrite;
  return previous;
}

void EventWriteEvtOnTimer(const wchar_t* id, HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time) {
  // Tested before the fields are built, so a disabled provider costs no string or descriptor work.
  if (!IsEnabled()) return;
  // Widened so that the timer id takes 8 bytes in 32-bit and 64-bit builds alike.
  const ULONGLONG wideId = idEvent;
  EVENT_DATA_DESCRIPTOR d[5];
  String(&d[0], id);
  Field(&d[1], hwnd);
  Field(&d[2], message);
  Field(&d[3], wideId);
  Field(&d[4], time);
  Write(kEvtOnTimer, d, 5);
}

void EventWriteEvtSetWinEventHook(HWINEVENTHOOK hook, DWORD eventMin, DWORD eventMax, HMODULE module,
                                  WINEVENTPROC procedure, DWORD idProcess, DWORD idThread, LONG flags) {
  if (!IsEnabled()) return;
  EVENT_DATA_DESCRIPTOR d[8];
  Field(&d[0], hook);
  Field(&d[1], eventMin);
  Field(&d[2], eventMax);
  Field(&d[3], module);
  Field(&d[4], procedure);
  Field(&d[5], idProcess);
  Field(&d[6], idThread);
  Field(&d[7], flags);
  Write(kEvtSetWinEventHook, d, 8);
}

void EventWriteEvtSetTimer(const wchar_t* id, UINT_PTR idEvent, UINT elapse, TIMERPROC procedure) {
  if (!IsEnabled()) return;
  const ULONGLONG wideId = idEvent;
  EVENT_DATA_DESCRIPTOR d[4];
  String(&d[0], id);
  Field(&d[1], wideId);
  Field(&d[2], elapse);
  Field(&d[3], procedure);
  Write(kEvtSetTimer, d, 4);
}

void EventWriteEvtKillTimer(const wchar_t* id, UINT_PTR idEvent) {
  if (!IsEnabled()) return;
  const ULONGLONG wideId = idEvent;
  EVENT_DATA_DESCRIPTOR d[2];
  String(&d[0], id);
  Field(&d[1], wideId);
  Write(kEvtKillTimer, d, 2);
}

void EventWriteEvtOnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                             DWORD eventThread, DWORD eventTime) {
  if (!IsEnabled()) return;
  EVENT_DATA_DESCRIPTOR d[7];
  Field(&d[0], hook);
  Field(&d[1], event);
  Field(&d[2], hwnd);
  Field(&d[3], idObject);
  Field(&d[4], idChild);
  Field(&d[5], eventThread);
  Field(&d[6], eventTime);
  Write(kEvtOnWinEvent, d, 7);
}

void EventWriteEvtUnhookWinEvent(HWINEVENTHOOK hook) {
  if (!IsEnabled()) return;
  EVENT_DATA_DESCRIPTOR d[1];
  Field(&d[0], hook);
  Write(kEvtUnhookWinEvent, d, 1);
}

void EventWriteEvtState(bool desktopSwitchEventDetected, bool systemIdleDetected, bool minimumDelayPeriodPassed) {
  if (!IsEnabled()) return;
  // A bool takes one byte, a BOOL four; the copies give each field its 4-byte size and stay alive
  // until Write returns.
  const BOOL fields[3] = {desktopSwitchEventDetected, systemIdleDetected, minimumDelayPeriodPassed};
  EVENT_DATA_DESCRIPTOR d[3];
  for (int i = 0; i < 3; ++i) Field(&d[i], fields[i]);
  Write(kEvtState, d, 3);
}

void EventWriteEvtIsCurrentDesktopInteractive(double io) {
  if (!IsEnabled()) return;
  EVENT_DATA_DESCRIPTOR d[1];
  Field(&d[0], io);
  Write(kEvtIsCurrentDesktopInteractive, d, 1);
}

void EventWriteEvtIdleDetectInit(DWORD memoryMBytes, DWORD idleTimeCPU, DWORD idleTimeDisk) {
  if (!IsEnabled()) return;
  EVENT_DATA_DESCRIPTOR d[3];
  Field(&d[0], memoryMBytes);
  Field(&d[1], idleTimeCPU);
  Field(&d[2], idleTimeDisk);
  Write(kEvtIdleDetectInit, d, 3);
}

// Has no fields to build, so it leaves the enable test to Write.
void EventWriteEvtIdleDetectDeinit() { Write(kEvtIdleDetectDeinit, nullptr, 0); }

void EventWriteEvtIsIdle(DWORD memoryMBytes, DWORD idleTimeCPU, DWORD idleTimeDisk, bool isIdle) {
  if (!IsEnabled()) return;
  // Widened to a 4-byte field, as in EventWriteEvtState.
  const BOOL idle = isIdle;
  EVENT_DATA_DESCRIPTOR d[4];
  Field(&d[0], memoryMBytes);
  Field(&d[1], idleTimeCPU);
  Field(&d[2], idleTimeDisk);
  Field(&d[3], idle);
  Write(kEvtIsIdle, d, 4);
}

}  // namespace OobeIdle
