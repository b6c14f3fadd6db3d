#pragma once
// CZyrScheduleTaskMgr: adds and deletes the scheduler task records of the
// jobs. A caller that can open the scheduler's key for full access writes
// SCHEDULER\<Name> itself; any other caller leaves the record in the store,
// from which the service copies it (a delete becomes a record of Type 1).
// After a successful change the scheduler's task-update event is set.
//
// Results are Win32 codes: 0; 87 invalid record or empty name; 1359 no task
// configuration object; 1013 registry write failed; 1168 no such record in
// the store; otherwise the store's, the registry's or the event's error.

#include <memory>
#include <string>

#include "tasks/ISchedulerTaskConfig.h"
#include "tasks/TaskRecord.h"
#include "config/YXReg.h"
#include "store/ZyrPersistenceData.h"

class CZyrScheduleTaskMgr {
 public:
  struct Options {
    // Null: a CYXReg of its own (HKEY_LOCAL_MACHINE). Its root is also where
    // the administrator test opens the scheduler's key.
    std::shared_ptr<CYXReg> reg;
    std::wstring notifyEventName;  // empty: SchedulerNotifyEvent
    DWORD userModeNotifyDelayMs;   // wait before a non-administrator's notification
    Options();
  };

  CZyrScheduleTaskMgr();
  explicit CZyrScheduleTaskMgr(const Options& options);
  CZyrScheduleTaskMgr(const CZyrScheduleTaskMgr&) = delete;
  CZyrScheduleTaskMgr& operator=(const CZyrScheduleTaskMgr&) = delete;
  virtual ~CZyrScheduleTaskMgr();

  virtual int AddTask(const TaskRecord& task);
  virtual int DeleteTask(const std::wstring& taskName);

  // The checks a record must pass before it is written: Name and Path set,
  // Type not 0, a periodic task runs at most every 300 s and waits for no
  // reboot, a reboot task has no interval, a post-OOBE task waits for no
  // reboot; and the record reads back from the registry as it was written.
  static bool IsValidTask(const TaskRecord& task);
  // True when the checks applied to every record read from the registry keep
  // each of its fields (no text emptied, no number set to 0): a record that
  // fails them could never run, nor be deleted by its name.
  static bool ReadsBackWhole(const TaskRecord& task);
  // A record as this program makes it: empty texts, numbers 0, environment
  // wait 1800 s.
  static TaskRecord NewTaskRecord();

 protected:
  // True when the scheduler's key opens for full access in the registry
  // view where it lives (the 64-bit view).
  virtual bool isAdmin();
  virtual int addTaskToRegistry(const TaskRecord& task);
  virtual int addTaskToDatabase(const TaskRecord& task);
  virtual int readTaskFromRegistry(const std::wstring& taskName, TaskRecord& task);
  virtual int readTaskFromDatabase(const std::wstring& taskName, TaskRecord& task);
  virtual int deleteTaskInUserMode(const std::wstring& taskName);
  virtual int deleteTaskFromRegistry(const std::wstring& taskName);
  virtual int notifyScheduler(bool administrator);
  virtual int GetTaskConfig(const std::wstring& taskName, std::unique_ptr<ISchedulerTaskConfig>& config);

 private:
  std::shared_ptr<CYXReg> reg_;
  CZyrPersistenceData store_;
  std::wstring notifyEventName_;
  DWORD userModeNotifyDelayMs_;
};
