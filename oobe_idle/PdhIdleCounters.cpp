/*
 * Carries out the sampler's counter calls with PDH and passes each PDH status back unchanged. A
 * query is opened first, counters are added to it, and data is collected before a value is read.
 * Counters are given as index numbers, which AddCounterByIndex turns into the names and path that
 * PDH expects on this system.
 */
#include "PdhIdleCounters.h"

#include "OobeSentryConstants.h"

namespace OobeIdle {

PDH_STATUS AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex, const wchar_t* instance,
                             PDH_HCOUNTER* counter) {
  wchar_t objectName[kCounterNameChars] = {};
  DWORD objectChars = kCounterNameChars;
  // The null machine name means the local computer. The lookup returns the name in the system's
  // language, which is the form PdhAddCounterW takes. A name too long for the buffer ends in an
  // error status, not a cut-off name.
  PDH_STATUS status = ::PdhLookupPerfNameByIndexW(nullptr, objectIndex, objectName, &objectChars);
  if (status != ERROR_SUCCESS) return status;
  wchar_t counterName[kCounterNameChars] = {};
  DWORD counterChars = kCounterNameChars;
  status = ::PdhLookupPerfNameByIndexW(nullptr, counterIndex, counterName, &counterChars);
  if (status != ERROR_SUCCESS) return status;

  PDH_COUNTER_PATH_ELEMENTS_W elements = {};
  elements.szMachineName = nullptr;
  elements.szObjectName = objectName;
  // The cast is needed because the structure's member is not const. A null instance leaves the
  // parenthesised instance part out of the path; "_Total" gives \object(_Total)\counter.
  elements.szInstanceName = const_cast<wchar_t*>(instance);
  elements.szParentInstance = nullptr;
  elements.dwInstanceIndex = 0;
  elements.szCounterName = counterName;
  wchar_t path[kCounterPathChars] = {};
  DWORD pathChars = kCounterPathChars;
  status = ::PdhMakeCounterPathW(&elements, path, &pathChars, 0);
  if (status != ERROR_SUCCESS) return status;
  return ::PdhAddCounterW(query, path, 0, counter);
}

PDH_STATUS PdhIdleCounters::OpenQuery(PDH_HQUERY* query) { return ::PdhOpenQueryW(nullptr, 0, query); }

PDH_STATUS PdhIdleCounters::AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex,
                                              const wchar_t* instance, PDH_HCOUNTER* counter) {
  // The namespace qualifier is essential: without it the name would resolve to this method, which
  // would call itself without end.
  return OobeIdle::AddCounterByIndex(query, objectIndex, counterIndex, instance, counter);
}

PDH_STATUS PdhIdleCounters::CollectQueryData(PDH_HQUERY query) { return ::PdhCollectQueryData(query); }

PDH_STATUS PdhIdleCounters::GetCounterValue(PDH_HCOUNTER counter, LONG* value) {
  PDH_FMT_COUNTERVALUE formatted = {};
  // Counters computed from two samples have no valid value until CollectQueryData has run twice.
  // *value is written only on success, so callers must check the status first.
  const PDH_STATUS status = ::PdhGetFormattedCounterValue(counter, kCounterFormat, nullptr, &formatted);
  if (status == ERROR_SUCCESS) *value = formatted.longValue;
  return status;
}

PDH_STATUS PdhIdleCounters::RemoveCounter(PDH_HCOUNTER counter) { return ::PdhRemoveCounter(counter); }

// Also closes the counters still in the query, so their handles must not be used afterwards.
PDH_STATUS PdhIdleCounters::CloseQuery(PDH_HQUERY query) { return ::PdhCloseQuery(query); }

}  // namespace OobeIdle
