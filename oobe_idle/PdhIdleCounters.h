#pragma once
// PdhIdleCounters: the idle sampler's counter calls on the system's
// performance-data helper.

#include "IdleCounters.h"

namespace OobeIdle {

// Adds the counter named by its object and counter indexes (so the path does
// not depend on the system's display language). The status of the first
// failing call, unchanged.
PDH_STATUS AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex, const wchar_t* instance,
                             PDH_HCOUNTER* counter);

class PdhIdleCounters : public IIdleCounters {
 public:
  PDH_STATUS OpenQuery(PDH_HQUERY* query) override;
  PDH_STATUS AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex, const wchar_t* instance,
                               PDH_HCOUNTER* counter) override;
  PDH_STATUS CollectQueryData(PDH_HQUERY query) override;
  PDH_STATUS GetCounterValue(PDH_HCOUNTER counter, LONG* value) override;
  PDH_STATUS RemoveCounter(PDH_HCOUNTER counter) override;
  PDH_STATUS CloseQuery(PDH_HQUERY query) override;
};

}  // namespace OobeIdle
