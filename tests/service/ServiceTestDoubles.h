#pragma once
// Test doubles of the service layer: a recording of the status reports and
// of the power calls, handed to the service through its SystemApi.

#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "WinServiceBase.h"

namespace ZyrTest {

struct SystemRecord {
  std::mutex lock;
  std::vector<SERVICE_STATUS> reports;
  std::vector<ULONGLONG> reportTimes;
  // What the power-capability query answers.
  LONG powerQueryStatus = 0;
  bool aoac = false;
  // What the registration answers (null: it fails).
  HPOWERNOTIFY registerResult = reinterpret_cast<HPOWERNOTIFY>(0x1234);
  std::vector<HPOWERNOTIFY> registered;
  std::vector<const GUID*> registeredSettings;
  std::vector<DWORD> registeredFlags;
  std::vector<HPOWERNOTIFY> unregistered;

  std::vector<SERVICE_STATUS> Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }
};

inline CWinServiceBase::SystemApi RecordingApi(std::shared_ptr<SystemRecord> record) {
  CWinServiceBase::SystemApi api;
  api.setServiceStatus = [record](SERVICE_STATUS_HANDLE, SERVICE_STATUS* status) {
    std::lock_guard<std::mutex> hold(record->lock);
    record->reports.push_back(*status);
    record->reportTimes.push_back(GetTickCount64());
    return TRUE;
  };
  api.callNtPowerInformation = [record](POWER_INFORMATION_LEVEL level, void*, ULONG, void* output, ULONG bytes) {
    if (record->powerQueryStatus != 0) return record->powerQueryStatus;
    if (level == SystemPowerCapabilities && output != nullptr && bytes >= sizeof(SYSTEM_POWER_CAPABILITIES)) {
      // AoAc: the byte after FastSystemS4, Hiberboot and WakeAlarmPresent.
      static_cast<SYSTEM_POWER_CAPABILITIES*>(output)->spare2[2] = record->aoac ? 1 : 0;
    }
    return 0L;
  };
  api.registerPowerSettingNotification = [record](HANDLE, const GUID* setting, DWORD flags) {
    std::lock_guard<std::mutex> hold(record->lock);
    record->registeredSettings.push_back(setting);
    record->registeredFlags.push_back(flags);
    if (record->registerResult != nullptr) record->registered.push_back(record->registerResult);
    if (record->registerResult == nullptr) SetLastError(ERROR_NOT_SUPPORTED);
    return record->registerResult;
  };
  api.unregisterPowerSettingNotification = [record](HPOWERNOTIFY handle) {
    std::lock_guard<std::mutex> hold(record->lock);
    record->unregistered.push_back(handle);
    return TRUE;
  };
  return api;
}

// A monitor-power broadcast as the SCM hands it to the control handler.
struct PowerBroadcast {
  POWERBROADCAST_SETTING setting;
  BYTE moreData[3];
};

inline PowerBroadcast MonitorPowerBroadcast(const GUID& setting, DWORD dataLength, BYTE firstByte) {
  PowerBroadcast broadcast = {};
  broadcast.setting.PowerSetting = setting;
  broadcast.setting.DataLength = dataLength;
  broadcast.setting.Data[0] = firstByte;
  return broadcast;
}

}  // namespace ZyrTest
