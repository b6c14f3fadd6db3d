// OobeSentry: started once after OOBE in the signed-in user's session; ends
// when the machine has become idle on an interactive desktop (0) or when the
// maximum delay has passed (1460). It takes no arguments.

#include <windows.h>

#include "system/SystemConstants.h"
#include "IdleMonitor.h"
#include "IdleSampler.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "log/LogStream.h"
#include "OobeSentryConstants.h"
#include "OobeSentryEvents.h"
#include "OobeSettings.h"
#include "system/ScopeExit.h"

namespace {

using namespace OobeIdle;

// Finds the function by name at run time instead of importing it, so a system without it gets
// false here rather than a program that cannot load.
bool EnableSecureDllLoading() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleW(Halden::kKernel32Dll);
  if (kernel == nullptr) return false;
  const auto setDefaultDllDirectories =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(::GetProcAddress(kernel, Halden::kSetDefaultDllDirectoriesName));
  return setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

void LogStreamLine(const wchar_t* text) {
  LogLine line = LogLineBegin(__LINE__, kFunctionWinMain);
  line << text;
  LogLineEnd(line);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  SetLogStreamSourceFile(kLogSourceFile);
  if (!EnableSecureDllLoading()) {
    ZYR_LOG(LOG_LEVEL_ERROR, kTextSecureDllLoadingFailed);
    // Without SetDefaultDllDirectories at least the current folder leaves
    // the search.
    Halden::RestrictDllSearchPath();
  }
  // Comes after the search restriction above, so this load already runs under it.
  Halden::LoadSystemLibrary(kVersionDll);
  SetLoggingNames(nullptr, kLogGroupName, nullptr, nullptr, 0);

  RegisterOobeSentryProvider();
  // Declared before the sampler's guard and so destroyed after it: whatever the sampler's teardown
  // writes still finds the provider registered.
  auto unregister = Halden::MakeScopeExit([] { UnregisterOobeSentryProvider(); });
  MonitorState& state = CurrentMonitorState();
  WriteStateEvent();

  // The default of 2 minutes gives 2 × 60000 = 120000 ms. The cap lies one below INFINITE, so a
  // huge setting cannot turn into an endless sleep.
  const DWORD minimumDelayMs = ScaledMilliseconds(GetMinimumDelay(), kMillisecondsPerMinute, kMaximumSleepMs);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, kTextMinimumDelayMs, static_cast<long>(minimumDelayMs));
  if (minimumDelayMs != 0) {
    LogStreamLine(kTextMinDelaySleepStarted);
    ::Sleep(minimumDelayMs);
    LogStreamLine(kTextMinDelaySleepEnded);
  }
  // Also set when the delay is 0 and the sleep was skipped.
  state.minimumDelayPassed = true;
  WriteStateEvent();

  // Static storage keeps the sampler valid for as long as the pointer set below may be used.
  // InitIdleSampler receives only thresholds, so the sampler is made current first.
  static IdleSampler sampler = {};
  SetCurrentIdleSampler(&sampler);
  const DWORD memory = GetMaxWaitTime();
  const DWORD processor = GetIdleTimeCPU();
  const DWORD disk = GetIdleTimeDisk();
  const LONG samplerResult = InitIdleSampler(memory, processor, disk);
  // The status becomes the exit code. The guard below does not exist yet, so only the provider is
  // unregistered on this path.
  if (samplerResult != ERROR_SUCCESS) return static_cast<int>(samplerResult);
  auto deinit = Halden::MakeScopeExit([] {
    DeinitIdleSampler();
    SetCurrentIdleSampler(nullptr);
  });

  // Defaults: 10 minutes become 600000 ms and 60 seconds become 60000 ms; larger settings stop at
  // the longest period a window timer accepts.
  const UINT maximumDelayMs = ScaledMilliseconds(GetMaximumDelay(), kMillisecondsPerMinute, kUserTimerMaximum);
  const UINT queryIntervalMs = ScaledMilliseconds(GetQueryInterval(), kMillisecondsPerSecond, kUserTimerMaximum);
  return RunIdleMonitor(maximumDelayMs, queryIntervalMs);
}
