#pragma once
// CZyrScheduleTaskConfig: the task record of one task, in the registry subkey
// SOFTWARE\Ombrix Security\ZYR\SCHEDULER\<name> (64-bit view).

#include <memory>
#include <string>

#include "tasks/ISchedulerTaskConfig.h"
#include "config/YXReg.h"

class CZyrScheduleTaskConfig : public ISchedulerTaskConfig {
 public:
  // The accessor's root decides where the framework's key tree is (null: a
  // CYXReg of its own on HKEY_LOCAL_MACHINE).
  explicit CZyrScheduleTaskConfig(const std::wstring& taskName, std::shared_ptr<CYXReg> reg = nullptr);

  // The name given to the constructor, checked; always 0.
  int GetName(std::wstring& name) override;
  int GetDescription(std::wstring& description) override;
  // 0 when missing; a value outside 0..4 reads as 0.
  int GetType(int& type) override;
  int GetSettings(DWORD& settings) override;
  int SetSettings(DWORD settings) override;
  // Always 0; above 100 reads as 0.
  int GetRebootWaitCount(DWORD& count) override;
  // The result of reading Path. A path of the wrong form reads as empty; a
  // parameter text with forbidden text empties both.
  int GetPath(std::wstring& path, std::wstring& param) override;
  // 0 when missing; other than 0 or 1 reads as 0.
  int GetLaunchMode(int& launchMode) override;
  // Always 0; outside 300..2,764,800 reads as 0.
  int GetIntervalInSec(DWORD& seconds) override;
  int GetNextRun(LONGLONG& seconds) override;
  int SetNextRun(LONGLONG seconds) override;
  int GetLastRun(LONGLONG& seconds) override;
  int SetLastRun(LONGLONG seconds) override;
  // Outside 60..14,400 reads as 0.
  int GetEnvWaitIntervalInSec(DWORD& seconds) override;
  // Writes all eleven values, Type last (each even when an earlier one failed), and
  // returns the OR of their results. 87 and nothing written when the record's
  // Name is not this task's name or is not usable as one subkey name.
  int Write(const TaskRecord& record) override;
  // The ten getters in order, OR of their results. Missing values leave the
  // caller's field, except Type, LaunchMode and WaitForComplete (then 0).
  int Read(TaskRecord& record) override;
  // Deletes the task's subkey; 87 for a name that is not one subkey name.
  int Delete() override;
  // Always 0; other than 0 or 1 reads as 0.
  int GetWaitForComplete(int& waitForComplete) override;

  // A name that can stand as one subkey of SCHEDULER: not empty, no "\",
  // no forbidden text.
  static bool IsUsableTaskName(const std::wstring& name);

 private:
  std::wstring taskName_;
  std::wstring keyPath_;
  std::shared_ptr<CYXReg> reg_;
};
