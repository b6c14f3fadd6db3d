#pragma once
// The two system probes of the scheduler's environment sample: running on
// battery, and the total processor load.
//
// Each has a second form over the platform functions it calls, so that the
// decisions can be fed conditions that a test machine cannot produce.

#include <windows.h>
#include <pdh.h>

#include <functional>

// True only when GetSystemPowerStatus (looked up in the system folder's
// kernel32) succeeds and reports the AC line offline (0). Online (1), unknown
// (255), a failed call or a missing function all count as mains power.
bool IsOnBattery();

using GetSystemPowerStatusFunction = BOOL(WINAPI*)(LPSYSTEM_POWER_STATUS);
// The decision over the given function; null counts as missing.
bool IsOnBattery(GetSystemPowerStatusFunction getSystemPowerStatus);

// The processor-load counter over two readings of about 200 ms each; the
// in/out percent is raised to the larger reading (fraction dropped) and is
// never lowered. 0, or the PDH status of the call that failed (the query is
// closed on every path; a failure before the first reading leaves percent
// unchanged).
int GetCpuUsagePercent(int& percent);

// The PDH calls and the wait that GetCpuUsagePercent makes.
struct PdhFunctions {
  std::function<PDH_STATUS(PDH_HQUERY* query)> openQuery;
  std::function<PDH_STATUS(PDH_HQUERY query, const wchar_t* path, PDH_HCOUNTER* counter)> addCounter;
  std::function<PDH_STATUS(PDH_HQUERY query)> collectQueryData;
  std::function<PDH_STATUS(PDH_HCOUNTER counter, double* value)> getDoubleValue;
  std::function<PDH_STATUS(PDH_HQUERY query)> closeQuery;
  std::function<void(DWORD milliseconds)> sleep;

  // The system's PDH and Sleep.
  static PdhFunctions System();
};
int GetCpuUsagePercent(const PdhFunctions& pdh, int& percent);
