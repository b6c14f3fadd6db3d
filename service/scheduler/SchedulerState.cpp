/*
 * Keeps the last environment sample for the scheduler and passes its counter, flags and settings
 * through to the configuration. RefreshSchedulerEnvironment takes the sample; GetEnvironment and
 * GetCpu only return what it stored, so they are meaningful after a refresh. Registry and setting
 * calls need SetConfig first.
 */
#include "scheduler/SchedulerState.h"

#include "log/Log.h"
#include "scheduler/SchedulerConstants.h"

using namespace Zyr::Scheduler;

CSchedulerState::CSchedulerState(SchedulerProbes probes) : probes_(std::move(probes)) {}

CSchedulerState::~CSchedulerState() = default;

int CSchedulerState::SetConfig(std::shared_ptr<ISchedulerConfig> config) {
  if (!config) return ERROR_INVALID_PARAMETER;
  config_ = std::move(config);
  return 0;
}

// On failure count keeps the caller's value.
int CSchedulerState::GetRebootCount(LONGLONG& count) {
  if (!config_) return ERROR_INVALID_STATE;
  ULONGLONG value = 0;
  const int result = config_->ReadSchedulerQword(kValueRebootCount, value);
  if (result == 0) count = static_cast<LONGLONG>(value);
  return result;
}

void CSchedulerState::IncrementRebootCount() {
  if (!config_) return;
  ULONGLONG stored = 0;
  // The read result is ignored: with no value stored yet, stored stays 0 and 1 is written.
  config_->ReadSchedulerQword(kValueRebootCount, stored);
  LONGLONG count = static_cast<LONGLONG>(stored);
  // A count that would pass the largest signed value starts again at 0.
  count = count < 0 || count == LLONG_MAX ? 0 : count + 1;
  config_->WriteSchedulerQword(kValueRebootCount, static_cast<ULONGLONG>(count));
}

// Only the requested conditions are probed, which spares starting the full-screen helper when no
// one asks for it. The old sample is cleared first, so a condition not requested or not readable
// shows as a clear bit. Example: requested 6 on battery at 35 percent load gives flags 2 + 4 = 6
// and a percentage of 35.
int CSchedulerState::RefreshSchedulerEnvironment(DWORD requested) {
  environment_ = 0;
  cpuPercent_ = 0;
  if ((requested & SchedulerEnvFullScreen) != 0 && config_) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Checking if machine is running in fullscreen");
    if (config_->IsFullScreenMode()) {
      ZYR_LOG(LOG_LEVEL_NORMAL, L"Machine is running in fullscreen");
      environment_ |= SchedulerEnvFullScreen;
    }
  }
  if ((requested & SchedulerEnvOnBattery) != 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Checking if machine is running under battery");
    if (probes_.isOnBattery && probes_.isOnBattery()) {
      ZYR_LOG(LOG_LEVEL_NORMAL, L"Machine is running in Batterymode");
      environment_ |= SchedulerEnvOnBattery;
    }
  }
  if ((requested & SchedulerEnvCpuValid) != 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Fetching machines  CPU usage percentage");
    // The probe only ever raises the value it is given: every sample starts
    // from 0, or one busy moment would block tasks for good.
    int percent = 0;
    if (probes_.cpuUsagePercent && probes_.cpuUsagePercent(percent) == 0) {
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Machine overall current cpu usage is %d", percent);
      // This bit tells a measured load of 0 from no measurement, since cpuPercent_ is 0 in both
      // cases.
      environment_ |= SchedulerEnvCpuValid;
      // A negative value cast to DWORD would become a huge load, so it is held at 0.
      cpuPercent_ = percent < 0 ? 0 : static_cast<DWORD>(percent);
    }
  }
  return 0;
}

int CSchedulerState::GetEnvironment(DWORD& flags) {
  flags = environment_;
  return 0;
}

int CSchedulerState::GetCpu(DWORD& percent) {
  percent = cpuPercent_;
  return 0;
}

int CSchedulerState::GetFlag(const std::wstring& name, DWORD& value) {
  if (!config_) return ERROR_INVALID_STATE;
  return config_->ReadSchedulerDword(name, value);
}

int CSchedulerState::SetFlag(const std::wstring& name, DWORD value) {
  if (!config_) return ERROR_INVALID_STATE;
  return config_->WriteSchedulerDword(name, value);
}

int CSchedulerState::GetSetting(const std::wstring& name, int& value) {
  if (!config_) return ERROR_INVALID_STATE;
  return config_->GetSetting(name, value);
}

// The handle still belongs to the configuration and must not be closed by the caller; it is null
// when there is no configuration or no stop event was set.
HANDLE CSchedulerState::StopEvent() { return config_ ? config_->StopEvent() : nullptr; }
