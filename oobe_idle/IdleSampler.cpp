/*
 * Judges idleness by comparing available memory, processor idle time and disk idle time with three
 * thresholds. SetCurrentIdleSampler has to come first, because the other steps work on the sampler
 * it stores. InitIdleSampler then opens the query, adds the counters and collects a baseline,
 * after which IsSystemIdle takes a fresh sample on each call. DeinitIdleSampler returns what is
 * held, also after an initialisation that stopped halfway.
 */
#include "IdleSampler.h"

#include <initializer_list>

#include "OobeSentryConstants.h"
#include "OobeSentryEvents.h"
#include "PdhIdleCounters.h"

namespace OobeIdle {
namespace {

IdleSampler* g_sampler = nullptr;

IIdleCounters& Counters() {
  static PdhIdleCounters system;
  // Looked up on each call, so a change of the sampler's counters takes effect at once.
  return g_sampler->counters != nullptr ? *g_sampler->counters : system;
}

// These statuses mean that a calculation between two samples came out negative. ReadCounter then
// gives 0, which is never above an unsigned threshold, so that sample counts as busy rather than
// failed.
bool IsToleratedReadStatus(PDH_STATUS status) {
  const LONG s = static_cast<LONG>(status);
  return s == kPdhCalcNegativeDenominator || s == kPdhCalcNegativeTimebase || s == kPdhCalcNegativeValue;
}

// The counter's value, or 0 for a failed read that is tolerated.
LONG ReadCounter(PDH_HCOUNTER counter, DWORD* value) {
  LONG raw = 0;
  const PDH_STATUS status = Counters().GetCounterValue(counter, &raw);
  *value = status == ERROR_SUCCESS ? static_cast<DWORD>(raw) : 0;
  if (status == ERROR_SUCCESS || IsToleratedReadStatus(status)) return ERROR_SUCCESS;
  return ConvertPdhStatus(status);
}

}  // namespace

void SetCurrentIdleSampler(IdleSampler* sampler) { g_sampler = sampler; }

LONG ConvertPdhStatus(PDH_STATUS status) {
  const LONG s = static_cast<LONG>(status);
  if (s <= 0) return s;
  // Only the low 16 bits of the code are kept: 5 becomes kHresultFromWin32Base | 5.
  return static_cast<LONG>(kHresultFromWin32Base | (static_cast<DWORD>(s) & 0xFFFF));
}

LONG InitIdleSampler(DWORD memoryThreshold, DWORD processorThreshold, DWORD diskThreshold) {
  EventWriteEvtIdleDetectInit(memoryThreshold, processorThreshold, diskThreshold);
  g_sampler->memoryThreshold = memoryThreshold;
  g_sampler->processorThreshold = processorThreshold;
  g_sampler->diskThreshold = diskThreshold;
  IIdleCounters& counters = Counters();
  PDH_STATUS status = counters.OpenQuery(&g_sampler->query);
  // A failing step returns at once and leaves the earlier handles in the sampler for
  // DeinitIdleSampler.
  if (status != ERROR_SUCCESS) return ConvertPdhStatus(status);
  status = counters.AddCounterByIndex(g_sampler->query, kObjectIndexMemory, kCounterIndexAvailableMBytes, nullptr,
                                      &g_sampler->memoryCounter);
  if (status != ERROR_SUCCESS) return ConvertPdhStatus(status);
  status = counters.AddCounterByIndex(g_sampler->query, kObjectIndexProcessor, kCounterIndexProcessorIdleTime,
                                      kCounterInstanceTotal, &g_sampler->processorCounter);
  if (status != ERROR_SUCCESS) return ConvertPdhStatus(status);
  status = counters.AddCounterByIndex(g_sampler->query, kObjectIndexPhysicalDisk, kCounterIndexDiskIdleTime,
                                      kCounterInstanceTotal, &g_sampler->diskCounter);
  if (status != ERROR_SUCCESS) return ConvertPdhStatus(status);
  // The baseline of the rate counters for the first real sample.
  return ConvertPdhStatus(counters.CollectQueryData(g_sampler->query));
}

LONG SampleIdleCounters(DWORD* memory, DWORD* processor, DWORD* disk) {
  // One collection serves all three reads, so the values belong to the same moment. If a read
  // fails, the outputs after it are not written.
  const PDH_STATUS status = Counters().CollectQueryData(g_sampler->query);
  if (status != ERROR_SUCCESS) return ConvertPdhStatus(status);
  LONG result = ReadCounter(g_sampler->memoryCounter, memory);
  if (result != ERROR_SUCCESS) return result;
  result = ReadCounter(g_sampler->processorCounter, processor);
  if (result != ERROR_SUCCESS) return result;
  return ReadCounter(g_sampler->diskCounter, disk);
}

bool IsSystemIdle() {
  DWORD memory = 0;
  DWORD processor = 0;
  DWORD disk = 0;
  // With a failing counter, the monitor's next idle check succeeds instead of waiting for the
  // maximum delay.
  if (SampleIdleCounters(&memory, &processor, &disk) != ERROR_SUCCESS) return true;
  // With thresholds 100, 90 and 90, values of 500, 95 and 90 are not idle, because 90 > 90 is
  // false.
  const bool idle = memory > g_sampler->memoryThreshold && processor > g_sampler->processorThreshold &&
                    disk > g_sampler->diskThreshold;
  EventWriteEvtIsIdle(memory, processor, disk, idle);
  return idle;
}

LONG DeinitIdleSampler() {
  EventWriteEvtIdleDetectDeinit();
  IIdleCounters& counters = Counters();
  for (PDH_HCOUNTER* counter : {&g_sampler->memoryCounter, &g_sampler->processorCounter, &g_sampler->diskCounter}) {
    // Null marks a counter that was never added or is already removed, so the sampler must start
    // zeroed, and a second call removes nothing.
    if (*counter != nullptr) {
      counters.RemoveCounter(*counter);
      *counter = nullptr;
    }
  }
  if (g_sampler->query != nullptr) {
    counters.CloseQuery(g_sampler->query);
    g_sampler->query = nullptr;
  }
  return ERROR_SUCCESS;
}

}  // namespace OobeIdle
