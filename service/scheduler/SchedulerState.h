#pragma once
// CSchedulerState: the scheduler state (ISchedulerState). A new one is made at
// every load of the scheduler; within it the environment sample is replaced
// at every timer pass. Used from the thread that loads the scheduler (while
// the scheduler thread does not run) and from the scheduler thread; no lock.

#include <windows.h>

#include <memory>

#include "scheduler/ISchedulerState.h"
#include "scheduler/SchedulerProbes.h"

class CSchedulerState : public ISchedulerState {
 public:
  explicit CSchedulerState(SchedulerProbes probes = SchedulerProbes::System());
  ~CSchedulerState() override;

  int SetConfig(std::shared_ptr<ISchedulerConfig> config) override;
  int GetRebootCount(LONGLONG& count) override;
  void IncrementRebootCount() override;
  int RefreshSchedulerEnvironment(DWORD requested) override;
  int GetEnvironment(DWORD& flags) override;
  int GetCpu(DWORD& percent) override;
  int GetFlag(const std::wstring& name, DWORD& value) override;
  int SetFlag(const std::wstring& name, DWORD value) override;
  int GetSetting(const std::wstring& name, int& value) override;
  HANDLE StopEvent() override;

 private:
  SchedulerProbes probes_;
  std::shared_ptr<ISchedulerConfig> config_;
  DWORD environment_ = 0;
  DWORD cpuPercent_ = 0;
};
