/*
 * Reads the monitor's numbers from protected registry values and converts delays to milliseconds.
 * Each getter passes its SettingGetter record to ReadSetting, which reads through
 * ReadSettingValue, replaces an unusable value by the record's fallback and logs the result.
 * Callers thus always get a number and never an error code.
 */
#include "OobeSettings.h"

#include "registry/RegistryConstants.h"
#include "log/LogStream.h"
#include "registry/ProtectedRegValue.h"

namespace OobeIdle {

LONG ReadSettingValue(const wchar_t* subKey, const wchar_t* valueName, DWORD* value) {
  // Zeroed first, so that a short payload leaves the high bytes 0: the single byte 05 reads as 5.
  DWORD data = 0;
  DWORD bytes = sizeof(data);
  DWORD type = REG_NONE;  // not looked at: any container of at most 4 bytes is the number
  const LONG result =
      ReadProtectedRegValue(subKey, valueName, &type, &data, &bytes, Halden::kProtectedFlagContainer);
  // On failure *value is left untouched.
  if (result != ERROR_SUCCESS) return result;
  *value = data;
  return ERROR_SUCCESS;
}

DWORD ReadSetting(const wchar_t* subKey, const SettingGetter& getter) {
  DWORD value = 0;
  const LONG result = ReadSettingValue(subKey, getter.valueName, &value);
  if (result != ERROR_SUCCESS) {
    LogLine line = LogLineBegin(__LINE__, getter.function);
    line << getter.failedText;
    LogLineEnd(line);
    value = getter.fallback;
  } else if (value == 0 && getter.zeroUsesFallback) {
    // A stored 0 is replaced without the failure text; the line logged below shows the value in
    // use, not the one stored.
    value = getter.fallback;
  }
  LogLine line = LogLineBegin(__LINE__, getter.function);
  line << getter.valueText << value;
  LogLineEnd(line);
  return value;
}

DWORD GetMaximumDelay() { return ReadSetting(kSettingsKeyPath, kGetMaximumDelay); }
DWORD GetMinimumDelay() { return ReadSetting(kSettingsKeyPath, kGetMinimumDelay); }
DWORD GetMaxWaitTime() { return ReadSetting(kSettingsKeyPath, kGetMaxWaitTime); }
DWORD GetIdleTimeCPU() { return ReadSetting(kSettingsKeyPath, kGetIdleTimeCPU); }
DWORD GetIdleTimeDisk() { return ReadSetting(kSettingsKeyPath, kGetIdleTimeDisk); }
DWORD GetQueryInterval() { return ReadSetting(kSettingsKeyPath, kGetQueryInterval); }

DWORD ScaledMilliseconds(DWORD count, DWORD unitMs, DWORD cap) {
  // Example: 71583 minutes × 60000 = 4294980000, which in 32 bits would wrap to 12704 ms, about 13
  // seconds; here it becomes cap.
  const unsigned long long product = static_cast<unsigned long long>(count) * unitMs;
  return product > cap ? cap : static_cast<DWORD>(product);
}

}  // namespace OobeIdle
