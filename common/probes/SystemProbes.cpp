/*
 * Answers whether the machine runs on battery and how loaded its processors are. The short form of
 * each probe binds the real system functions and hands them to the second form, which makes the
 * decision. The load probe opens a query, adds one counter, takes a starting sample, then reads
 * after each wait and closes the query.
 */
#include "probes/SystemProbes.h"

#include "system/LibraryLoading.h"
#include "system/UniqueHandle.h"
#include "probes/ProbeConstants.h"

bool IsOnBattery() {
  // Held until the function returns, so the looked-up pointer stays valid during the call below.
  Halden::UniqueModule kernel(Halden::LoadSystemLibrary(Zyr::kPowerStatusLibraryName));
  if (!kernel) return false;
  auto getSystemPowerStatus = reinterpret_cast<GetSystemPowerStatusFunction>(
      GetProcAddress(kernel.Get(), Zyr::kGetSystemPowerStatusExport));
  return IsOnBattery(getSystemPowerStatus);
}

bool IsOnBattery(GetSystemPowerStatusFunction getSystemPowerStatus) {
  if (getSystemPowerStatus == nullptr) return false;
  SYSTEM_POWER_STATUS status = {};
  if (!getSystemPowerStatus(&status)) return false;
  return status.ACLineStatus == Zyr::kAcLineStatusOffline;
}

PdhFunctions PdhFunctions::System() {
  PdhFunctions pdh;
  pdh.openQuery = [](PDH_HQUERY* query) { return PdhOpenQueryW(nullptr, 0, query); };
  // The counter path is the English one: PdhAddCounterW would need the
  // names of the system's display language and fails on every other one.
  pdh.addCounter = [](PDH_HQUERY query, const wchar_t* path, PDH_HCOUNTER* counter) {
    return PdhAddEnglishCounterW(query, path, 0, counter);
  };
  pdh.collectQueryData = [](PDH_HQUERY query) { return PdhCollectQueryData(query); };
  pdh.getDoubleValue = [](PDH_HCOUNTER counter, double* value) {
    PDH_FMT_COUNTERVALUE formatted = {};
    const PDH_STATUS status = PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &formatted);
    if (status == ERROR_SUCCESS) *value = formatted.doubleValue;
    return status;
  };
  pdh.closeQuery = [](PDH_HQUERY query) { return PdhCloseQuery(query); };
  pdh.sleep = [](DWORD milliseconds) { Sleep(milliseconds); };
  return pdh;
}

int GetCpuUsagePercent(int& percent) { return GetCpuUsagePercent(PdhFunctions::System(), percent); }

int GetCpuUsagePercent(const PdhFunctions& pdh, int& percent) {
  PDH_HQUERY query = nullptr;
  PDH_STATUS status = pdh.openQuery(&query);
  if (status != ERROR_SUCCESS) return static_cast<int>(status);

  int result = 0;
  PDH_HCOUNTER counter = nullptr;
  status = pdh.addCounter(query, Zyr::kCpuCounterPath, &counter);
  // Processor time is computed from the difference between two samples, so the first pass needs
  // this earlier one.
  if (status == ERROR_SUCCESS) status = pdh.collectQueryData(query);  // the starting sample
  for (int pass = 0; status == ERROR_SUCCESS && pass < Zyr::kCpuSamplePasses; ++pass) {
    // Each reading covers a real interval: two samples taken back to back
    // give a meaningless load (often 100), and the larger reading wins.
    pdh.sleep(Zyr::kCpuSampleIntervalMs);
    status = pdh.collectQueryData(query);
    double value = 0.0;
    if (status == ERROR_SUCCESS) status = pdh.getDoubleValue(counter, &value);
    // With percent 40 on entry, readings of 12.9 and 57.8 leave 40, then give 57. If the second
    // pass fails, the first pass's raise remains although an error is returned.
    if (status == ERROR_SUCCESS && value > static_cast<double>(percent)) percent = static_cast<int>(value);
  }
  if (status != ERROR_SUCCESS) result = static_cast<int>(status);
  // Also reached when adding the counter failed, as the loop is then skipped; only a failed open
  // returns earlier.
  pdh.closeQuery(query);
  return result;
}
