#pragma once
// ISchedulerState: what tasks and handlers consult: the service-start counter
// SchedulerRebootCount, the last environment sample (SchedulerEnvironmentFlags
// and the processor load) and, through the configuration, the scheduler's
// flags and the partner settings. 5023 without a configuration.

#include <windows.h>

#include <memory>
#include <string>

#include "scheduler/ISchedulerConfig.h"

class ISchedulerState {
 public:
  virtual int SetConfig(std::shared_ptr<ISchedulerConfig> config) = 0;
  virtual int GetRebootCount(LONGLONG& count) = 0;
  virtual void IncrementRebootCount() = 0;
  // Samples only the requested conditions (SchedulerEnvironmentFlags bits).
  virtual int RefreshSchedulerEnvironment(DWORD requested) = 0;
  virtual int GetEnvironment(DWORD& flags) = 0;
  virtual int GetCpu(DWORD& percent) = 0;
  virtual int GetFlag(const std::wstring& name, DWORD& value) = 0;
  virtual int SetFlag(const std::wstring& name, DWORD value) = 0;
  virtual int GetSetting(const std::wstring& name, int& value) = 0;
  virtual ~ISchedulerState() = default;
  // The scheduler's exit event (the configuration's), or null.
  virtual HANDLE StopEvent() = 0;
};
