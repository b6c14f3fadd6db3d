/*
 * Puts the status reports the SCM expects around a service's own work. ServiceMain hands over the
 * status handle and then calls _start; the control handler calls the remaining sequences. Stop,
 * pause, continue and shutdown report a pending state, run a virtual hook and report the state
 * reached, while power and session events only lead to a hook. Reports go through ReportStatus and
 * one record guarded by statusLock_, which has to be re-entrant because _start holds it while
 * ReportStatus takes it again.
 */
#include "WinServiceBase.h"

#include <powrprof.h>

#include <atomic>

#include "log/Log.h"
#include "ServiceConstants.h"

namespace {

// Counts the checkpoints of pending reports over the life of the process.
std::atomic<DWORD> g_checkpoint{1};

}  // namespace

CWinServiceBase::SystemApi CWinServiceBase::SystemApi::Windows() {
  SystemApi api;
  api.setServiceStatus = [](SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status) {
    return ::SetServiceStatus(handle, status);
  };
  api.callNtPowerInformation = [](POWER_INFORMATION_LEVEL level, void* input, ULONG inputBytes, void* output,
                                  ULONG outputBytes) {
    // NTSTATUS goes out as a plain LONG; 0 is the one value that _isConnectedStandbySupported
    // takes as success.
    return static_cast<LONG>(::CallNtPowerInformation(level, input, inputBytes, output, outputBytes));
  };
  api.registerPowerSettingNotification = [](HANDLE recipient, const GUID* setting, DWORD flags) {
    return ::RegisterPowerSettingNotification(recipient, setting, flags);
  };
  api.unregisterPowerSettingNotification = [](HPOWERNOTIFY handle) {
    return ::UnregisterPowerSettingNotification(handle);
  };
  return api;
}

CWinServiceBase::CWinServiceBase(const std::wstring& name, bool canStop, bool canShutdown, bool canPauseContinue)
    : CWinServiceBase(name, canStop, canShutdown, canPauseContinue, SystemApi::Windows()) {}

// Fills the record without reporting it. Power and session events are accepted whatever the flags
// say: stop and shutdown without pause give 0x40 | 0x80 | 0x1 | 0x4 = 0xC5. The mask goes out
// unchanged with every report, start pending included, so a stop can come in while _start still
// runs.
CWinServiceBase::CWinServiceBase(const std::wstring& name, bool canStop, bool canShutdown, bool canPauseContinue,
                                 SystemApi api)
    : name_(name), api_(std::move(api)) {
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status_.dwCurrentState = SERVICE_START_PENDING;
  DWORD accepted = SERVICE_ACCEPT_POWEREVENT | SERVICE_ACCEPT_SESSIONCHANGE;
  if (canStop) accepted |= SERVICE_ACCEPT_STOP;
  if (canPauseContinue) accepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  if (canShutdown) accepted |= SERVICE_ACCEPT_SHUTDOWN;
  status_.dwControlsAccepted = accepted;
}

CWinServiceBase::~CWinServiceBase() = default;

// Blocks a control that comes in during _start until the start sequence is over, since _start
// holds the same lock throughout.
SERVICE_STATUS CWinServiceBase::GetStatus() const {
  CCriticalSectionGrabber grab(&statusLock_);
  return status_;
}

DWORD CWinServiceBase::ReportStatus(DWORD state, DWORD win32ExitCode, DWORD waitHint) {
  CCriticalSectionGrabber grab(&statusLock_);
  status_.dwCurrentState = state;
  status_.dwWin32ExitCode = win32ExitCode;
  status_.dwWaitHint = waitHint;
  // The counter starts at 1 and is not reset: start pending reports 1, running 0, and a later stop
  // pending 2, so repeated pending reports show progress.
  status_.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : g_checkpoint++;
  // The call takes a non-const pointer, so it gets a copy and cannot alter the stored record. The
  // record keeps the new state even when the report fails.
  SERVICE_STATUS report = status_;
  if (!api_.setServiceStatus || !api_.setServiceStatus(statusHandle_, &report)) return ERROR_INTERNAL_ERROR;
  return 0;
}

void CWinServiceBase::_start(DWORD argc, LPWSTR* argv) {
  // As soon as a stop has reported stopped, the dispatcher returns and this
  // object is destroyed. Every report takes the status lock: held for the
  // whole sequence, it keeps a stop that comes in meanwhile from reporting,
  // and so the object alive, until the sequence is done with it.
  CCriticalSectionGrabber untilStarted(&statusLock_);
  try {
    ReportStatus(SERVICE_START_PENDING, 0, Zyr::Service::kPendingWaitHintMs);
    OnStart(argc, argv);
    // Running is reported before the power registration, so a failed registration costs only the
    // monitor events and not the start.
    ReportStatus(SERVICE_RUNNING, 0, Zyr::Service::kPendingWaitHintMs);
  } catch (DWORD error) {
    // A thrown number becomes the exit code: a DWORD 5 from OnStart reports stopped with code 5.
    // DWORD is unsigned long, and handlers do not convert between integer types, hence the
    // separate one for unsigned int.
    ReportStatus(SERVICE_STOPPED, error, 0);
    return;
  } catch (unsigned int error) {
    ReportStatus(SERVICE_STOPPED, error, 0);
    return;
  } catch (...) {
    ReportStatus(SERVICE_STOPPED, 0, Zyr::Service::kPendingWaitHintMs);
    return;
  }

  if (!_isConnectedStandbySupported()) return;
  // With a service handle as recipient, the broadcasts arrive as SERVICE_CONTROL_POWEREVENT in the
  // control handler and end in _powerEvent. This needs the status handle that ServiceMain set
  // before _start.
  HPOWERNOTIFY notify = api_.registerPowerSettingNotification
                            ? api_.registerPowerSettingNotification(statusHandle_, &Zyr::Service::kMonitorPowerOnGuid,
                                                                    DEVICE_NOTIFY_SERVICE_HANDLE)
                            : nullptr;
  if (notify == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"RegisterPowerSettingNotification failed: Error = %d", GetLastError());
    return;
  }
  // Written while the status lock is still held, the lock under which unregisterPowerNotification
  // takes the handle out.
  powerNotify_ = notify;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Registration for monitor power events successful");
}

bool CWinServiceBase::_isConnectedStandbySupported() {
  SYSTEM_POWER_CAPABILITIES capabilities = {};
  static_assert(sizeof(capabilities) == Zyr::Service::kSystemPowerCapabilitiesBytes,
                "SYSTEM_POWER_CAPABILITIES has the size the query is made with");
  // A missing function counts as a failed query, through the non-zero -1, and so as no connected
  // standby.
  const LONG status = api_.callNtPowerInformation
                          ? api_.callNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &capabilities,
                                                        sizeof(capabilities))
                          : -1;
  if (status != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Call to CallNTPowerInformation failed...setting connnected standby by to NOT supported");
    return false;
  }
  // AoAc follows FastSystemS4, Hiberboot and WakeAlarmPresent; MinGW's older
  // header still calls those three bytes spare2.
  if (capabilities.spare2[2] != 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Connected Standby is supported");
    return true;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Connected Standby is NOT supported");
  return false;
}

void CWinServiceBase::_stop() {
  // Read before the pending report overwrites it, so that a throw from OnStop can put back the
  // state from before, such as running.
  const DWORD previous = GetStatus().dwCurrentState;
  try {
    ReportStatus(SERVICE_STOP_PENDING, 0, Zyr::Service::kStopPendingWaitHintMs);
    OnStop();
    ReportStatus(SERVICE_STOPPED, 0, 0);
  } catch (...) {
    ReportStatus(previous, 0, 0);
  }
  // Still uses the object after stopped was reported. ServiceControlHandler's shared hold on the
  // call lock makes SetServiceObject wait until this is done.
  unregisterPowerNotification();
}

// A throw from OnPause falls back to running, and one from OnContinue to paused: the state each
// control sets out from.
void CWinServiceBase::_pause() {
  try {
    ReportStatus(SERVICE_PAUSE_PENDING, 0, Zyr::Service::kPendingWaitHintMs);
    OnPause();
    ReportStatus(SERVICE_PAUSED, 0, 0);
  } catch (...) {
    ReportStatus(SERVICE_RUNNING, 0, 0);
  }
}

void CWinServiceBase::_continue() {
  try {
    ReportStatus(SERVICE_CONTINUE_PENDING, 0, Zyr::Service::kPendingWaitHintMs);
    OnContinue();
    ReportStatus(SERVICE_RUNNING, 0, 0);
  } catch (...) {
    ReportStatus(SERVICE_PAUSED, 0, 0);
  }
}

// A throw from OnShutdown ends here instead of leaving the control handler; the last report then
// stays stop pending.
void CWinServiceBase::_shutdown() {
  try {
    ReportStatus(SERVICE_STOP_PENDING, 0, Zyr::Service::kStopPendingWaitHintMs);
    OnShutdown();
    ReportStatus(SERVICE_STOPPED, 0, 0);
  } catch (...) {
  }
  unregisterPowerNotification();
}

void CWinServiceBase::_powerEvent(DWORD eventType, void* eventData) {
  // What eventData points to depends on the event type, so the type is checked before the cast,
  // and DataLength before Data[0] is read.
  if (eventType != PBT_POWERSETTINGCHANGE || eventData == nullptr) return;
  const auto* setting = static_cast<const POWERBROADCAST_SETTING*>(eventData);
  if (!IsEqualGUID(setting->PowerSetting, Zyr::Service::kMonitorPowerOnGuid) || setting->DataLength < 1) return;
  if (setting->Data[0] == Zyr::Service::kMonitorOff) {
    InConnectedStandBy();
  } else if (setting->Data[0] == Zyr::Service::kMonitorOn) {
    OutOfConnectedStandBy();
  }
}

void CWinServiceBase::_sessionChange() { OnSessionChange(); }

// Takes the handle out and clears it under the lock, then makes the system call outside it. A
// second call finds null and does nothing, so a handle is unregistered once.
void CWinServiceBase::unregisterPowerNotification() {
  HPOWERNOTIFY notify = nullptr;
  {
    CCriticalSectionGrabber grab(&statusLock_);
    notify = powerNotify_;
    powerNotify_ = nullptr;
  }
  if (notify != nullptr && api_.unregisterPowerSettingNotification) api_.unregisterPowerSettingNotification(notify);
}
