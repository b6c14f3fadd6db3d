#pragma once
// The idle sampler: decides from three performance counters (available
// memory, processor idle time and physical-disk idle time) whether the
// machine is idle. One sampler is made current by the main flow before
// InitIdleSampler and lives until the program ends; everything runs on the
// main thread.

#include <windows.h>
#include <pdh.h>

#include "IdleCounters.h"

namespace OobeIdle {

struct IdleSampler {
  PDH_HQUERY query;
  PDH_HCOUNTER processorCounter;
  PDH_HCOUNTER memoryCounter;
  PDH_HCOUNTER diskCounter;
  DWORD memoryThreshold;     // megabytes
  DWORD processorThreshold;  // percent
  DWORD diskThreshold;       // percent
  IIdleCounters* counters;   // the counter calls; null for the system's
};

// The sampler the functions below work on (null: none).
void SetCurrentIdleSampler(IdleSampler* sampler);

// 0, or the first failing step's status converted by ConvertPdhStatus.
// Counters added before a failure stay in the query.
LONG InitIdleSampler(DWORD memoryThreshold, DWORD processorThreshold, DWORD diskThreshold);
// True when every value is strictly above its threshold, and when sampling fails.
bool IsSystemIdle();
// 0 or a converted failure status. A counter whose read fails with a
// negative denominator, time base or value gives 0.
LONG SampleIdleCounters(DWORD* memory, DWORD* processor, DWORD* disk);
// Removes the counters and closes the query that are held; 0.
LONG DeinitIdleSampler();

// 0 stays 0, a negative (PDH) status stays, a positive (Win32) code becomes
// its HRESULT form.
LONG ConvertPdhStatus(PDH_STATUS status);

}  // namespace OobeIdle
