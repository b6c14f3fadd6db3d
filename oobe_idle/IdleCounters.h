#pragma once
// IIdleCounters: the performance-counter calls of the idle sampler. The
// system's (PdhIdleCounters) is used by the program; a test gives its own to
// feed counter values and statuses.

#include <windows.h>
#include <pdh.h>

namespace OobeIdle {

class IIdleCounters {
 public:
  virtual ~IIdleCounters() = default;
  virtual PDH_STATUS OpenQuery(PDH_HQUERY* query) = 0;
  virtual PDH_STATUS AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex,
                                       const wchar_t* instance, PDH_HCOUNTER* counter) = 0;
  virtual PDH_STATUS CollectQueryData(PDH_HQUERY query) = 0;
  // The counter's value as a 32-bit integer without the 100-percent cap.
  virtual PDH_STATUS GetCounterValue(PDH_HCOUNTER counter, LONG* value) = 0;
  virtual PDH_STATUS RemoveCounter(PDH_HCOUNTER counter) = 0;
  virtual PDH_STATUS CloseQuery(PDH_HQUERY query) = 0;
};

}  // namespace OobeIdle
