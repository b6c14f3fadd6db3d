#include "scheduler/ZyrSchedulerConfig.h"

#include <algorithm>
#include <cwctype>

#include "config/ConfigConstants.h"
#include "config/ZYRConfig.h"
#include "launch/Task.h"
#include "log/Log.h"
#include "tasks/TaskConstants.h"
#include "tasks/ZyrScheduleTaskConfig.h"

namespace {

// Separators folded to "\" and runs of them to one, so that two spellings of
// the same path compare equal.
std::wstring NormalisedPath(const std::wstring& path) {
  std::wstring result;
  result.reserve(path.size());
  for (wchar_t c : path) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !result.empty() && result.back() == L'\\') continue;
    result.push_back(c);
  }
  return result;
}

// The jobs program of the core folder, in the one spelling that is written.
std::wstring JobsProgramPath(const std::wstring& coreInstallDir) {
  return NormalisedPath(coreInstallDir + L"\\" + Zyr::kJobsProgramFileName);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

CZyrSchedulerConfig::CZyrSchedulerConfig() : CZyrSchedulerConfig(Options()) {}

CZyrSchedulerConfig::CZyrSchedulerConfig(Options options)
    : options_(options), reg_(std::make_shared<CYXReg>()), store_(options.store) {
  reg_->SetRoot(options_.registryRoot);
  settings_ = std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg_));
  if (store_ == nullptr) {
    ownedStore_.emplace();
    store_ = &*ownedStore_;
  }
}

CZyrSchedulerConfig::~CZyrSchedulerConfig() = default;

int CZyrSchedulerConfig::GetTasks(std::vector<std::shared_ptr<ISchedulerTaskConfig>>& tasks) {
  if (!reg_) return ERROR_INVALID_STATE;
  std::vector<std::wstring> names;
  if (reg_->EnumRegKeys(Zyr::kSchedulerKeyPath, names) != 0) return 0;
  for (const std::wstring& name : names) tasks.push_back(std::make_shared<CZyrScheduleTaskConfig>(name, reg_));
  return 0;
}

int CZyrSchedulerConfig::ReadSchedulerString(const std::wstring& name, std::wstring& value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Read(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::ReadSchedulerQword(const std::wstring& name, ULONGLONG& value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Read(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::ReadSchedulerDword(const std::wstring& name, DWORD& value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Read(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::WriteSchedulerString(const std::wstring& name, const std::wstring& value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Write(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::WriteSchedulerQword(const std::wstring& name, ULONGLONG value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Write(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::WriteSchedulerDword(const std::wstring& name, DWORD value) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Write(Zyr::kSchedulerKeyPath, name, value);
}

int CZyrSchedulerConfig::GetSetting(const std::wstring& name, int& value) {
  if (!settings_) return ERROR_INVALID_STATE;
  return settings_->GetPartnerNumber(name, value);
}

int CZyrSchedulerConfig::CoreInstallDir(std::wstring& dir) {
  if (!reg_) return ERROR_INVALID_STATE;
  return reg_->Read(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, dir);
}

void CZyrSchedulerConfig::SetStopEvent(HANDLE exitEvent) {
  stopEvent_.Reset();
  if (exitEvent == nullptr) return;
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), exitEvent, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
    stopEvent_.Reset(own);
  }
}

HANDLE CZyrSchedulerConfig::StopEvent() { return stopEvent_.Get(); }

bool CZyrSchedulerConfig::IsFullScreenMode() {
  std::wstring folder;
  // No path is formed from a missing core folder.
  if (CoreInstallDir(folder) != 0 || folder.empty()) return false;
  const std::wstring path = folder + L"\\" + Zyr::kHelperProgramFileName;

  // CTaskExe checks the signature while it holds the file against changes
  // until the process exists, and logs an untrusted file itself.
  CTaskExe helper(path, Zyr::Scheduler::kHelperCheckFullScreenParam);
  helper.SetRunInUserSession(1);
  helper.Run();
  HANDLE process = helper.GetProcessHandle();
  if (process == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Wait failed.");
    return false;
  }

  // Bounded, and a stop ends the wait: a helper that hangs must not hold the
  // scheduler thread, which holds the scheduler mutex, for ever.
  HANDLE waits[2] = {process, stopEvent_.Get()};
  const DWORD count = waits[1] != nullptr ? 2 : 1;
  const DWORD wait = WaitForMultipleObjectsEx(count, waits, FALSE, options_.fullScreenCheckBoundMs, FALSE);
  if (wait != WAIT_OBJECT_0) {
    if (wait == WAIT_FAILED) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Wait failed.");
    } else {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Full screen check ended before the helper answered, wait result %d",
                static_cast<int>(wait));
    }
    TerminateProcess(process, ERROR_TIMEOUT);
    return false;
  }

  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Reading return code failed.");
    return false;
  }
  if (exitCode == Zyr::Scheduler::kHelperFullScreenExitCode) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"In Full Screen mode.");
    return true;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Not in Full Screen mode.");
  return false;
}

bool CZyrSchedulerConfig::IsFrameworkJobRecord(const std::wstring& listName, const TaskRecord& record,
                                               const std::wstring& coreInstallDir) {
  struct Job {
    const wchar_t* name;
    const wchar_t* param;
  };
  static const Job kJobs[] = {
      {Zyr::kTaskNameVekDownload, Zyr::kJobParamVekDownload},
      {Zyr::kTaskNameAutoDownload, Zyr::kJobParamAutoDownload},
      {Zyr::kTaskNameZyrUninstall, Zyr::kJobParamZyrUninstall},
  };
  // The record names its own subkey: a Name other than the one it is listed
  // under would write one key and delete another.
  if (record.Name != listName) return false;
  const Job* job = nullptr;
  for (const Job& candidate : kJobs) {
    if (record.Name == candidate.name) job = &candidate;
  }
  if (job == nullptr || record.Param != job->param) return false;
  if (coreInstallDir.empty() || record.Path.size() > Zyr::kTaskMaxPathChars) return false;
  return EqualNoCase(NormalisedPath(record.Path), JobsProgramPath(coreInstallDir));
}

int CZyrSchedulerConfig::moveStoreRecord(const std::wstring& name, const TaskRecord& record) {
  CZyrScheduleTaskConfig task(name, reg_);
  if (record.Type != TaskTypeDeleted) return task.Write(record);
  // A delete request for a key that is already gone is done: left in the
  // store it would hold back every later record for good.
  int type = 0;
  if (task.GetType(type) == ERROR_CANTOPEN) return 0;
  return reg_->DeleteSubKey(Zyr::kSchedulerKeyPath, name);
}

int CZyrSchedulerConfig::SyncTaskConfig() {
  if (!reg_ || store_ == nullptr) return ERROR_INVALID_STATE;
  StoreTaskList tasks;
  const int listed = store_->GetAllTasks(tasks);
  if (listed != 0) return listed;
  if (tasks.empty()) return 0;

  std::wstring coreInstallDir;
  if (CoreInstallDir(coreInstallDir) != 0 || coreInstallDir.empty()) {
    // Without the core folder no record can be judged; they wait in the store.
    ZYR_LOG(LOG_LEVEL_ERROR, L"Core folder unknown, task records stay in the store");
    return ERROR_CANTREAD;
  }

  // Records moved or refused leave the store together, in one change.
  StoreTaskList done;
  int result = 0;
  for (const auto& task : tasks) {
    const std::wstring& name = task.first;
    TaskRecord record;
    record.EnvWaitIntervalInSec = Zyr::Scheduler::kDefaultEnvWaitIntervalInSec;
    TaskRecordFromMap(task.second, record);
    if (!IsFrameworkJobRecord(name, record, coreInstallDir)) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"Task record in the store is not a framework job, dropped: %s", name.c_str());
      done.push_back(task);
      continue;
    }
    // Written as the record's path rule reads it: another spelling of the
    // same program (forward slashes, doubled separators) would be refused
    // at load and never run.
    record.Path = JobsProgramPath(coreInstallDir);
    if (moveStoreRecord(name, record) != 0) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error adding task to reg.");
      reg_->DeleteSubKey(Zyr::kSchedulerKeyPath, name);
      result = ERROR_CANTWRITE;
      break;
    }
    done.push_back(task);
  }
  if (!done.empty()) store_->DeleteTasks(done);
  return result;
}
