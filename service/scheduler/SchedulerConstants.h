#pragma once
// Constants of the service's task scheduler: its thread, its own values on the
// SCHEDULER key, the settings it reads, the full-screen helper and its
// timing. Add to it; do not repeat these values as literals elsewhere.

#include <windows.h>

namespace Zyr {
namespace Scheduler {

constexpr wchar_t kThreadName[] = L"ZYRScheduler";

// The scheduler's own values on the SCHEDULER key.
constexpr wchar_t kValueRebootCount[] = L"SchedulerRebootCount";                    // QWORD
constexpr wchar_t kValuePostOobeWaitComplete[] = L"SchedulerPostOobeWaitComplete";  // DWORD
constexpr wchar_t kValuePostOobeTaskComplete[] = L"SchedulerPostOobeTaskComplete";  // DWORD

// Partner setting: the processor load at which tasks with the CPU condition
// wait, and its value when the setting is absent or empty.
constexpr wchar_t kSettingTaskMaxCpuLimit[] = L"SchedulerTaskMaxCpuLimit";
constexpr DWORD kDefaultTaskMaxCpuLimit = 80;

// The full-screen test: ZyrHelper in the core folder (kHelperProgramFileName),
// started in the signed-in user's session, answers with its exit code.
constexpr wchar_t kHelperCheckFullScreenParam[] = L"/CheckFullScreen";
constexpr DWORD kHelperFullScreenExitCode = 0;
// How long the scheduler waits for the helper's answer; a helper still
// running then is ended and the answer is "not full screen".
constexpr DWORD kFullScreenCheckBoundMs = 60000;

// The longest sleep of the scheduler thread (365 days) and the delay of the
// first pass after the thread starts or a task update.
constexpr LONGLONG kLongestSleepSec = 31536000;
constexpr LONGLONG kFirstPassDelaySec = 1;
// The post-OOBE and reboot waits are never shorter than this.
constexpr int kMinimumPhaseWaitSec = 5;
// Longest wait for a task that must complete.
constexpr DWORD kTaskCompletionWaitMs = 300000;
// A record without EnvWaitIntervalInSec waits this long after a blocked run.
constexpr DWORD kDefaultEnvWaitIntervalInSec = 1800;
// Task times past 3000-01-01 00:00 UTC are refused like negative ones.
constexpr LONGLONG kLatestTaskTime = 32503680000LL;
// While the timer cannot be armed the thread wakes at least this often.
constexpr DWORD kUnarmedTimerWaitMs = 60000;
// How long a reload waits for the thread of the last start to end: longer
// than a pass holds it after a stop (a store change waits up to 60 s for
// the store mutex).
constexpr DWORD kPreviousThreadEndWaitMs = 120000;

// Environment sample bits (SchedulerEnvironmentFlags).
enum SchedulerEnvironmentFlags : DWORD {
  SchedulerEnvFullScreen = 1,
  SchedulerEnvOnBattery = 2,
  SchedulerEnvCpuValid = 4,
};

// Results of tasks and handlers beside the plain Win32 ones.
constexpr int kResultEnvironmentBlocked = 10;
constexpr int kResultNotAvailable = 50;
constexpr int kResultNothingToDoInPhase = 775;
constexpr int kResultStopDuringWait = 1115;
constexpr int kResultStillRunning = 259;

}  // namespace Scheduler
}  // namespace Zyr
