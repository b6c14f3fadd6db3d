#pragma once
// CZyrSchedulerConfig: the scheduler's configuration (ISchedulerConfig) over
// the registry key SCHEDULER (64-bit view), the partner settings and the
// encrypted store. One object is made by the scheduler app and shared by the
// factory and the scheduler state; calls come from the module thread
// (PreStart) and from the scheduler thread. It has no lock of its own.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "config/YXReg.h"
#include "config/ZYRSettings.h"
#include "scheduler/ISchedulerConfig.h"
#include "scheduler/SchedulerConstants.h"
#include "store/IPersistenceScheduleTask.h"
#include "store/ZyrPersistenceData.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskRecord.h"

class CZyrSchedulerConfig : public ISchedulerConfig {
 public:
  struct Options {
    // The root under which SOFTWARE\Ombrix Security\ZYR is read.
    HKEY registryRoot = HKEY_LOCAL_MACHINE;
    // Null: the machine's store.
    IPersistenceScheduleTask* store = nullptr;
    DWORD fullScreenCheckBoundMs = Zyr::Scheduler::kFullScreenCheckBoundMs;
  };

  CZyrSchedulerConfig();
  explicit CZyrSchedulerConfig(Options options);
  ~CZyrSchedulerConfig() override;
  CZyrSchedulerConfig(const CZyrSchedulerConfig&) = delete;
  CZyrSchedulerConfig& operator=(const CZyrSchedulerConfig&) = delete;

  int GetTasks(std::vector<std::shared_ptr<ISchedulerTaskConfig>>& tasks) override;
  int ReadSchedulerString(const std::wstring& name, std::wstring& value) override;
  int ReadSchedulerQword(const std::wstring& name, ULONGLONG& value) override;
  int ReadSchedulerDword(const std::wstring& name, DWORD& value) override;
  int WriteSchedulerString(const std::wstring& name, const std::wstring& value) override;
  int WriteSchedulerQword(const std::wstring& name, ULONGLONG value) override;
  int WriteSchedulerDword(const std::wstring& name, DWORD value) override;
  int GetSetting(const std::wstring& name, int& value) override;
  bool IsFullScreenMode() override;
  // Only the framework's own jobs are taken from the store (any user can
  // write there, and the service runs what SCHEDULER names as SYSTEM): Name
  // VEKDownload, AutoDownload or ZyrUninstall with its own Param and the jobs
  // program of the core folder as Path. Other records are dropped from the
  // store and logged; a record that cannot be read is skipped and kept. An
  // accepted job is written with the core folder's path of the program.
  // All records are read in one store read, and those moved or dropped
  // leave the store in one change.
  // 0 when all moved; the store's error when its name list cannot be read;
  // 1013 after the first record that could not be moved (it and all later
  // ones stay in the store).
  int SyncTaskConfig() override;
  int CoreInstallDir(std::wstring& dir) override;
  void SetStopEvent(HANDLE exitEvent) override;
  HANDLE StopEvent() override;

  // Whether a record taken from the store under listName is one of the
  // framework's own jobs for the given core folder.
  static bool IsFrameworkJobRecord(const std::wstring& listName, const TaskRecord& record,
                                   const std::wstring& coreInstallDir);

 private:
  int moveStoreRecord(const std::wstring& name, const TaskRecord& record);

  Options options_;
  std::shared_ptr<CYXReg> reg_;
  std::shared_ptr<CZYRSettings> settings_;
  std::optional<CZyrPersistenceData> ownedStore_;
  IPersistenceScheduleTask* store_;
  Halden::UniqueHandle stopEvent_;
};
