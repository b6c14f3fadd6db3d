#pragma once
// CWinServiceBase: the layer between the SCM and a service: status reports,
// the start sequence, the control sequences (stop, pause, continue,
// shutdown), the decoding of power broadcasts and the monitor-power
// notification on machines with connected standby.
//
// The system calls it makes go through SystemApi, which tests replace.

#include <windows.h>

#include <functional>
#include <string>

#include "sync/CSLock.h"

class CWinServiceBase {
 public:
  struct SystemApi {
    std::function<BOOL(SERVICE_STATUS_HANDLE, SERVICE_STATUS*)> setServiceStatus;
    std::function<LONG(POWER_INFORMATION_LEVEL, void*, ULONG, void*, ULONG)> callNtPowerInformation;
    std::function<HPOWERNOTIFY(HANDLE, const GUID*, DWORD)> registerPowerSettingNotification;
    std::function<BOOL(HPOWERNOTIFY)> unregisterPowerSettingNotification;

    // The real calls.
    static SystemApi Windows();
  };

  CWinServiceBase(const std::wstring& name, bool canStop, bool canShutdown, bool canPauseContinue);
  CWinServiceBase(const std::wstring& name, bool canStop, bool canShutdown, bool canPauseContinue,
                  SystemApi api);
  CWinServiceBase(const CWinServiceBase&) = delete;
  CWinServiceBase& operator=(const CWinServiceBase&) = delete;
  virtual ~CWinServiceBase();

  const std::wstring& GetName() const { return name_; }
  void SetStatusHandle(SERVICE_STATUS_HANDLE handle) { statusHandle_ = handle; }
  // A copy of the status record as last reported.
  SERVICE_STATUS GetStatus() const;

  // Start sequence: start pending, OnStart, running; then the monitor-power
  // notification when connected standby is supported.
  void _start(DWORD argc, LPWSTR* argv);
  bool _isConnectedStandbySupported();

  // Control sequences, run on the control-handler thread.
  void _stop();
  void _pause();
  void _continue();
  void _shutdown();
  // Calls InConnectedStandBy for a monitor-off broadcast and
  // OutOfConnectedStandBy for a monitor-on broadcast; ignores the rest.
  void _powerEvent(DWORD eventType, void* eventData);
  void _sessionChange();

  // Stores state, exit code and wait hint and reports the record: 0, or 1359
  // when SetServiceStatus fails. The checkpoint is 0 for running and stopped,
  // else the next value of the process-wide checkpoint counter.
  DWORD ReportStatus(DWORD state, DWORD win32ExitCode, DWORD waitHint);

 protected:
  virtual void OnStart(DWORD argc, LPWSTR* argv) = 0;
  virtual void OnStop() = 0;
  virtual void OnPause() = 0;
  virtual void OnContinue() = 0;
  virtual void OnShutdown() = 0;
  virtual void InConnectedStandBy() = 0;
  virtual void OutOfConnectedStandBy() = 0;
  virtual void OnSessionChange() = 0;

 private:
  void unregisterPowerNotification();

  std::wstring name_;
  SERVICE_STATUS status_ = {};
  SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
  HPOWERNOTIFY powerNotify_ = nullptr;
  SystemApi api_;
  // The start sequence and the control handler run on different threads.
  mutable CCSLock statusLock_;
};
