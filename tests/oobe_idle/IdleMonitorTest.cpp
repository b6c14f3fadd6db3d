#include "IdleMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OobeSentryConstants.h"
#include "OobeSentryEvents.h"

namespace OobeIdle {
namespace {

// The machine as the watch sees it, fed by each test.
struct FakeMachine {
  std::vector<int> desktopAnswers;  // UOI_IO per query (the last repeats); -1: the query fails
  std::vector<bool> idleAnswers;    // per sample (the last repeats)
  int desktopQueries = 0;
  int samples = 0;
  ULONGLONG firstSampleTick = 0;
};
FakeMachine g_machine;

BOOL FakeQueryDesktop(DWORD* io) {
  const auto& answers = g_machine.desktopAnswers;
  const int answer = answers[std::min<size_t>(g_machine.desktopQueries, answers.size() - 1)];
  ++g_machine.desktopQueries;
  if (answer < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *io = static_cast<DWORD>(answer);
  return TRUE;
}

bool FakeIsSystemIdle() {
  if (g_machine.samples == 0) g_machine.firstSampleTick = GetTickCount64();
  const auto& answers = g_machine.idleAnswers;
  return answers[std::min<size_t>(g_machine.samples++, answers.size() - 1)];
}

const MonitorProbes kFakeProbes = {FakeIsSystemIdle, FakeQueryDesktop};

struct WrittenEvent {
  USHORT id;
  std::wstring timerId;  // the Id field of the timer events
  UINT elapse;           // EvtSetTimer's period
};
std::vector<WrittenEvent> g_events;

ULONG WINAPI CaptureWrite(REGHANDLE, PCEVENT_DESCRIPTOR descriptor, ULONG count, PEVENT_DATA_DESCRIPTOR data) {
  WrittenEvent event{descriptor->Id, L"", 0};
  const USHORT id = descriptor->Id;
  if ((id == kEvtOnTimer || id == kEvtSetTimer || id == kEvtKillTimer) && count > 0) {
    event.timerId = reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(data[0].Ptr));
  }
  if (id == kEvtSetTimer && count > 2) event.elapse = *reinterpret_cast<const UINT*>(static_cast<ULONG_PTR>(data[2].Ptr));
  g_events.push_back(event);
  return 0;
}

class IdleMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_machine = FakeMachine();
    CurrentMonitorState() = MonitorState{false, false, true};
    SetMonitorProbes(&kFakeProbes);
  }
  void TearDown() override { SetMonitorProbes(nullptr); }

  // Runs the watch; gives its exit code and how long it ran.
  static int Run(UINT maximumDelayMs, UINT queryIntervalMs, ULONGLONG* elapsedMs) {
    const ULONGLONG start = GetTickCount64();
    const int code = RunIdleMonitor(maximumDelayMs, queryIntervalMs);
    *elapsedMs = GetTickCount64() - start;
    return code;
  }
};

TEST_F(IdleMonitorTest, EndsWithIdleOrTimeoutAsTheDesktopAndTheSamplesDecide) {
  struct Case {
    const char* name;
    std::vector<int> desktop;
    std::vector<bool> idle;
    bool minimumDelayPassed;
    UINT maximumDelayMs;
    UINT queryIntervalMs;
    int code;
    int minSamples;
    int maxSamples;
    ULONGLONG minElapsedMs;
    bool interactive;
    bool idleDetected;
  };
  const Case cases[] = {
      // The counters are never sampled while the desktop is not interactive.
      {"desktop never interactive", {0}, {true}, true, 400, 20, kExitTimeout, 0, 0, 350, false, false},
      // Idle is only found by the idle-check timer, not at the start.
      {"idle at the first check", {1}, {true}, true, 20000, 150, kExitIdle, 1, 1, 120, true, true},
      {"idle at the fourth check", {1}, {false, false, false, true}, true, 20000, 40, kExitIdle, 4, 4, 120, true,
       true},
      {"never idle", {1}, {false}, true, 400, 20, kExitTimeout, 3, 1000, 350, true, false},
      // Idle found before the minimum delay passed does not end the wait,
      // and the counters are not sampled again.
      {"idle before the minimum delay passed", {1}, {true}, false, 400, 20, kExitTimeout, 1, 1, 350, true, true},
      // A desktop whose state cannot be read counts as interactive.
      {"desktop query fails", {-1}, {true}, true, 20000, 40, kExitIdle, 1, 1, 30, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_machine = FakeMachine();
    g_machine.desktopAnswers = c.desktop;
    g_machine.idleAnswers = c.idle;
    CurrentMonitorState() = MonitorState{false, false, c.minimumDelayPassed};
    ULONGLONG elapsed = 0;
    EXPECT_EQ(Run(c.maximumDelayMs, c.queryIntervalMs, &elapsed), c.code);
    EXPECT_GE(g_machine.samples, c.minSamples);
    EXPECT_LE(g_machine.samples, c.maxSamples);
    EXPECT_GE(elapsed, c.minElapsedMs);
    EXPECT_LT(elapsed, c.maximumDelayMs + 5000ull);
    EXPECT_EQ(g_machine.desktopQueries, 1);
    EXPECT_EQ(CurrentMonitorState().desktopInteractive, c.interactive);
    EXPECT_EQ(CurrentMonitorState().idleDetected, c.idleDetected);
  }
}

// A thread timer of the test, served by the watch's message loop, that
// reports window events to the desktop-switch callback as the system would.
ULONGLONG g_switchTick = 0;
void CALLBACK ReportEvents(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // Other events are not desktop switches: the desktop is not queried.
  OnDesktopSwitch(nullptr, EVENT_SYSTEM_FOREGROUND, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(g_machine.desktopQueries, 1);
  g_switchTick = GetTickCount64();
  OnDesktopSwitch(nullptr, kEventSystemDesktopSwitch, nullptr, 0, 0, 0, 0);
}

TEST_F(IdleMonitorTest, ADesktopSwitchToAnInteractiveDesktopStartsTheIdleChecks) {
  g_machine.desktopAnswers = {0, 1};
  g_machine.idleAnswers = {true};
  ASSERT_NE(SetTimer(nullptr, 0, 150, ReportEvents), 0u);
  ULONGLONG elapsed = 0;
  EXPECT_EQ(Run(20000, 20, &elapsed), kExitIdle);
  EXPECT_EQ(g_machine.desktopQueries, 2);
  EXPECT_EQ(g_machine.samples, 1);
  EXPECT_GE(g_machine.firstSampleTick, g_switchTick);
  EXPECT_TRUE(CurrentMonitorState().desktopInteractive);
}

void CALLBACK ReportSwitchToSecureDesktop(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  OnDesktopSwitch(nullptr, kEventSystemDesktopSwitch, nullptr, 0, 0, 0, 0);
}

TEST_F(IdleMonitorTest, ADesktopOnceInteractiveStaysSoAfterASwitchAway) {
  g_machine.desktopAnswers = {1, 0};
  g_machine.idleAnswers = {false, false, false, false, false, false, false, false, true};
  ASSERT_NE(SetTimer(nullptr, 0, 30, ReportSwitchToSecureDesktop), 0u);
  ULONGLONG elapsed = 0;
  EXPECT_EQ(Run(20000, 20, &elapsed), kExitIdle);
  EXPECT_EQ(g_machine.desktopQueries, 2);
  EXPECT_EQ(g_machine.samples, 9);
  EXPECT_TRUE(CurrentMonitorState().desktopInteractive);
}

void CALLBACK QuitWith77(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  PostQuitMessage(77);
}

TEST_F(IdleMonitorTest, TimersDueTogetherEndTheLoopWithTheCodeOfTheFirst) {
  g_machine.desktopAnswers = {1};
  g_machine.idleAnswers = {true};
  ULONGLONG elapsed = 0;
  const int code = Run(50, 50, &elapsed);
  EXPECT_TRUE(code == kExitIdle || code == kExitTimeout) << code;
  EXPECT_LT(elapsed, 5000u);
  // No timer of the watch outlives it: a later loop of the thread sees none.
  ASSERT_NE(SetTimer(nullptr, 0, 300, QuitWith77), 0u);
  MSG message = {};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  EXPECT_EQ(message.wParam, 77u);
}

TEST_F(IdleMonitorTest, TracesHookTimersStateAndCleanUpsInOrder) {
  const EventWriteFunction previous = SetEventWriteFunction(CaptureWrite);
  OobeSentryEnableCallback(&kProviderGuid, kControlCodeEnableProvider, 0, 0, 0, nullptr, nullptr);
  g_events.clear();
  g_machine.desktopAnswers = {1};
  g_machine.idleAnswers = {false, true};
  ULONGLONG elapsed = 0;
  EXPECT_EQ(Run(600000, 30, &elapsed), kExitIdle);
  OobeSentryEnableCallback(&kProviderGuid, kControlCodeDisableProvider, 0, 0, 0, nullptr, nullptr);
  SetEventWriteFunction(previous);

  const std::vector<USHORT> expected = {
      kEvtSetWinEventHook, kEvtOnWinEvent, kEvtIsCurrentDesktopInteractive, kEvtSetTimer, kEvtSetTimer,
      kEvtOnTimer,         kEvtState,      kEvtKillTimer,                   kEvtKillTimer, kEvtUnhookWinEvent};
  std::vector<USHORT> ids;
  for (const WrittenEvent& event : g_events) ids.push_back(event.id);
  ASSERT_EQ(ids, expected);
  EXPECT_EQ(g_events[3].timerId, L"MaximumDelay");
  EXPECT_EQ(g_events[3].elapse, 600000u);
  EXPECT_EQ(g_events[4].timerId, L"QueryInterval");
  EXPECT_EQ(g_events[4].elapse, 30u);
  EXPECT_EQ(g_events[5].timerId, L"QueryInterval");
  EXPECT_EQ(g_events[7].timerId, L"MaximumDelay");
  EXPECT_EQ(g_events[8].timerId, L"QueryInterval");
}

}  // namespace
}  // namespace OobeIdle
