#pragma once
// Fixtures of the scheduler tests: an in-memory task record and scheduler
// state for the tasks and handlers, an in-memory store for the store
// records, and a scratch framework key tree with a core folder that holds
// the signed test child (as the task program) and the full-screen helper
// stand-in.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "TestSupport.h"
#include "config/ConfigConstants.h"
#include "scheduler/ISchedulerState.h"
#include "scheduler/SchedulerConstants.h"
#include "store/IPersistenceScheduleTask.h"
#include "system/UniqueHandle.h"
#include "tasks/ISchedulerTaskConfig.h"
#include "tasks/TaskConstants.h"
#include "tasks/TaskRecord.h"

namespace ZyrTest {

// One task record in memory. Times are kept only when written.
class FakeRecord : public ISchedulerTaskConfig {
 public:
  TaskRecord record;
  LONGLONG nextRun = 0;
  LONGLONG lastRun = 0;
  bool hasType = true;
  int deletes = 0;

  int GetName(std::wstring& name) override {
    name = record.Name;
    return 0;
  }
  int GetDescription(std::wstring& description) override {
    description = record.Description;
    return 0;
  }
  int GetType(int& type) override {
    type = deletes > 0 ? TaskTypeInvalid : record.Type;
    return hasType ? 0 : ERROR_CANTREAD;
  }
  int GetSettings(DWORD& settings) override {
    settings = record.Settings;
    return 0;
  }
  int SetSettings(DWORD settings) override {
    record.Settings = settings;
    return 0;
  }
  int GetRebootWaitCount(DWORD& count) override {
    count = record.RebootWaitCount;
    return 0;
  }
  int GetPath(std::wstring& path, std::wstring& param) override {
    path = record.Path;
    param = record.Param;
    return 0;
  }
  int GetLaunchMode(int& launchMode) override {
    launchMode = record.LaunchMode;
    return 0;
  }
  int GetIntervalInSec(DWORD& seconds) override {
    seconds = record.IntervalInSec;
    return 0;
  }
  int GetNextRun(LONGLONG& seconds) override {
    seconds = nextRun;
    return 0;
  }
  int SetNextRun(LONGLONG seconds) override {
    nextRun = seconds;
    return 0;
  }
  int GetLastRun(LONGLONG& seconds) override {
    seconds = lastRun;
    return 0;
  }
  int SetLastRun(LONGLONG seconds) override {
    lastRun = seconds;
    return 0;
  }
  int GetEnvWaitIntervalInSec(DWORD& seconds) override {
    seconds = record.EnvWaitIntervalInSec;
    return 0;
  }
  int Write(const TaskRecord& written) override {
    record = written;
    return 0;
  }
  int Read(TaskRecord& read) override {
    read = record;
    return 0;
  }
  int Delete() override {
    ++deletes;
    return 0;
  }
  int GetWaitForComplete(int& waitForComplete) override {
    waitForComplete = record.WaitForComplete;
    return 0;
  }
};

// A periodic record that is valid as it stands; the program does not exist,
// so a launch fails its signature check (87) and starts nothing.
inline std::shared_ptr<FakeRecord> NewFakeRecord(int type, DWORD interval = 300) {
  auto fake = std::make_shared<FakeRecord>();
  fake->record.Name = UniqueName(L"task");
  fake->record.Path = L"C:\\ZyrNoSuchFolder\\missing.exe";
  fake->record.Type = type;
  fake->record.IntervalInSec = interval;
  fake->record.EnvWaitIntervalInSec = 600;
  fake->record.LaunchMode = TaskLaunchSchedulerContext;
  return fake;
}

// A scheduler state with fixed conditions and in-memory flags and settings.
class FakeState : public ISchedulerState {
 public:
  DWORD environment = 0;
  DWORD cpu = 0;
  bool hasRebootCount = true;
  LONGLONG rebootCount = 0;
  std::map<std::wstring, int> settings;
  std::map<std::wstring, DWORD> flags;
  HANDLE stopEvent = nullptr;

  int SetConfig(std::shared_ptr<ISchedulerConfig>) override { return 0; }
  int GetRebootCount(LONGLONG& count) override {
    if (!hasRebootCount) return ERROR_CANTREAD;
    count = rebootCount;
    return 0;
  }
  void IncrementRebootCount() override { ++rebootCount; }
  int RefreshSchedulerEnvironment(DWORD) override { return 0; }
  int GetEnvironment(DWORD& flagsOut) override {
    flagsOut = environment;
    return 0;
  }
  int GetCpu(DWORD& percent) override {
    percent = cpu;
    return 0;
  }
  int GetFlag(const std::wstring& name, DWORD& value) override {
    auto it = flags.find(name);
    if (it == flags.end()) return ERROR_CANTREAD;
    value = it->second;
    return 0;
  }
  int SetFlag(const std::wstring& name, DWORD value) override {
    flags[name] = value;
    return 0;
  }
  int GetSetting(const std::wstring& name, int& value) override {
    auto it = settings.find(name);
    value = it == settings.end() ? 0 : it->second;
    return 0;
  }
  HANDLE StopEvent() override { return stopEvent; }
};

// Task records in memory, as programs without administrator rights leave
// them in the store. A name in unreadable is listed but cannot be read.
// Counts its calls by kind: reads of one record, of all, and changes.
class MemoryTaskStore : public IPersistenceScheduleTask {
 public:
  struct Calls {
    int readOne = 0;
    int readAll = 0;
    int changes = 0;
  };
  // Runs at the start of every read of all records, outside the store's
  // lock (a test holds the reader there).
  std::function<void()> onReadAll;

  void Put(const std::wstring& name, const StoreRecord& record) {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_[name] = record;
  }
  void PutUnreadable(const std::wstring& name) {
    std::lock_guard<std::mutex> hold(lock_);
    unreadable_.push_back(name);
  }
  bool Has(const std::wstring& name) const {
    std::lock_guard<std::mutex> hold(lock_);
    return tasks_.count(name) != 0 || std::find(unreadable_.begin(), unreadable_.end(), name) != unreadable_.end();
  }
  size_t Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tasks_.size() + unreadable_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.clear();
    unreadable_.clear();
  }

  Calls CallCounts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

  int AddTask(const std::wstring& name, const StoreRecord& record) override {
    Put(name, record);
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.changes;
    return 0;
  }
  int GetTask(const std::wstring& name, StoreRecord& record) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.readOne;
    if (std::find(unreadable_.begin(), unreadable_.end(), name) != unreadable_.end()) return ERROR_CANTREAD;
    auto it = tasks_.find(name);
    if (it == tasks_.end()) return ERROR_NOT_FOUND;
    record = it->second;
    return 0;
  }
  int GetTaskNames(std::vector<std::wstring>& names) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.readOne;
    for (const auto& task : tasks_) names.push_back(task.first);
    names.insert(names.end(), unreadable_.begin(), unreadable_.end());
    return 0;
  }
  int DeleteTask(const std::wstring& name) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.changes;
    tasks_.erase(name);
    return 0;
  }
  int ClearTasks() override {
    Clear();
    return 0;
  }
  int GetAllTasks(StoreTaskList& tasks) override {
    if (onReadAll) onReadAll();
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.readAll;
    for (const auto& task : tasks_) tasks.emplace_back(task.first, task.second);
    return 0;
  }
  int DeleteTasks(const StoreTaskList& tasks) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_.changes;
    for (const auto& task : tasks) {
      auto it = tasks_.find(task.first);
      if (it != tasks_.end() && it->second == task.second) tasks_.erase(it);
    }
    return 0;
  }

 private:
  mutable std::mutex lock_;
  Calls calls_;
  std::map<std::wstring, StoreRecord> tasks_;
  std::vector<std::wstring> unreadable_;
};

// A task record (periodic unless type says otherwise); values not given are
// left out. Type is written last, as the record writer does.
struct SchedulerRecord {
  std::wstring name;
  std::wstring param;
  DWORD type = TaskTypePeriodic;
  DWORD interval = 300;
  DWORD settings = 0;
  DWORD launchMode = TaskLaunchSchedulerContext;
  DWORD envWait = 60;
  DWORD rebootWaitCount = 0;
  DWORD waitForComplete = 0;
  LONGLONG lastRun = 0;  // 0: not written
  LONGLONG nextRun = 0;  // 0: not written
  bool withType = true;
  std::wstring path;  // empty: the program the writer is given
};

// Task records and the scheduler's own values under the framework tree of
// root: a scratch root, or HKEY_LOCAL_MACHINE for the machine's own.
void WriteSchedulerRecord(HKEY root, const SchedulerRecord& record, const std::wstring& defaultProgram);
bool HasSchedulerTask(HKEY root, const std::wstring& name);
// A number of a task key, or -1 when missing.
LONGLONG ReadTaskNumber(HKEY root, const std::wstring& name, const wchar_t* valueName);
// A number on the SCHEDULER key itself, or -1 when missing.
LONGLONG ReadSchedulerNumber(HKEY root, const wchar_t* valueName);

// A scratch SOFTWARE\Ombrix Security\ZYR tree (its root is Root()) whose
// CoreInstallDir is a fresh folder C:\ProgramData\ZyrSched_<unique> (a form
// the task path rule accepts) holding the signed test child as "zyrtask.exe"
// and the signed helper stand-in as "ZyrHelper.exe".
class SchedulerScratch {
 public:
  SchedulerScratch();
  ~SchedulerScratch();
  SchedulerScratch(const SchedulerScratch&) = delete;
  SchedulerScratch& operator=(const SchedulerScratch&) = delete;

  HKEY Root() const { return key_.Get(); }
  const std::wstring& CoreFolder() const { return coreFolder_; }
  std::wstring TaskProgram() const { return coreFolder_ + L"\\zyrtask.exe"; }
  // Where a task started with OutParam(file) writes its record.
  std::wstring OutFile(const std::wstring& name) const { return coreFolder_ + L"\\" + name; }
  std::wstring OutParam(const std::wstring& name) const { return L"/out:" + OutFile(name); }

  // The helper stand-in's answer: its exit code and how long it takes.
  void SetHelperAnswer(int exitCode, DWORD sleepMs = 0) const;
  // The helper replaced by the unsigned stand-in, or removed.
  void UseUnsignedHelper() const;
  void UseSignedHelper() const;
  void RemoveHelper() const;
  // How often the helper was started.
  int HelperCalls() const;

  using Record = SchedulerRecord;
  void WriteRecord(const Record& record) const;
  bool HasTask(const std::wstring& name) const;
  // A QWORD of a task key, or -1 when missing.
  LONGLONG TaskTime(const std::wstring& name, const wchar_t* valueName) const;
  // A value on the SCHEDULER key itself; -1 when missing.
  LONGLONG SchedulerValue(const wchar_t* valueName) const;
  // A partner setting (text) in CORE; null deletes it.
  void SetSetting(const wchar_t* name, const wchar_t* value) const;

 private:
  ScratchRegKey key_;
  std::wstring coreFolder_;
};

}  // namespace ZyrTest
