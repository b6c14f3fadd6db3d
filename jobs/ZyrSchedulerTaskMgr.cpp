/*
 * Adding and deleting follow one course: check the input, probe the scheduler's key once, take the
 * registry or the store branch, and signal the scheduler when that branch returned 0. The probe's
 * answer also tells the notification whether to wait first. The notification's own result is
 * dropped, so a change counts as made even when no scheduler could be signalled. A delete through
 * the store is itself an added record and has to pass the same validation as a new task, which is
 * why the old record is read back before it is marked.
 */
#include "system/LastError.h"
#include "ZyrSchedulerTaskMgr.h"

#include "JobsConstants.h"
#include "log/Log.h"
#include "system/UniqueHandle.h"
#include "config/ConfigConstants.h"
#include "sync/SyncConstants.h"
#include "tasks/TaskConstants.h"
#include "tasks/ZyrScheduleTaskConfig.h"

CZyrScheduleTaskMgr::Options::Options() : userModeNotifyDelayMs(Jobs::kUserModeNotifyDelayMs) {}

CZyrScheduleTaskMgr::CZyrScheduleTaskMgr() : CZyrScheduleTaskMgr(Options()) {}

// The same registry object serves the access probe, the record writer and the cleanup after a
// failed write, so a root given in the options redirects them together.
CZyrScheduleTaskMgr::CZyrScheduleTaskMgr(const Options& options)
    : reg_(options.reg ? options.reg : std::make_shared<CYXReg>()),
      notifyEventName_(options.notifyEventName.empty() ? std::wstring(Zyr::SchedulerNotifyEvent)
                                                       : options.notifyEventName),
      userModeNotifyDelayMs_(options.userModeNotifyDelayMs) {}

CZyrScheduleTaskMgr::~CZyrScheduleTaskMgr() = default;

TaskRecord CZyrScheduleTaskMgr::NewTaskRecord() {
  TaskRecord task;
  task.EnvWaitIntervalInSec = Jobs::kDefaultEnvWaitIntervalInSec;
  return task;
}

// Applies the reader's corrections to a copy and compares it with the original, so one changed
// field is enough to refuse the record. With a minimum interval of 300 s, a value of 120 becomes 0
// in the copy, the two differ and the result is false.
bool CZyrScheduleTaskMgr::ReadsBackWhole(const TaskRecord& task) {
  TaskRecord read = task;
  CheckForbiddenCharacters(read.Name, L"");
  CheckForbiddenCharacters(read.Description, L"");
  if (read.Type < TaskTypeInvalid || read.Type > TaskTypeReboot) read.Type = TaskTypeInvalid;
  if (read.LaunchMode != TaskLaunchUserSession && read.LaunchMode != TaskLaunchSchedulerContext) read.LaunchMode = 0;
  if (read.WaitForComplete != 0 && read.WaitForComplete != 1) read.WaitForComplete = 0;
  if (read.RebootWaitCount > Zyr::kTaskMaxRebootWaitCount) read.RebootWaitCount = 0;
  // An interval of 0 is below the minimum too, but setting it to 0 changes nothing, so it passes
  // here. Whether 0 is allowed depends on the type and is decided in IsValidTask.
  if (read.IntervalInSec < Zyr::kTaskMinIntervalInSec || read.IntervalInSec > Zyr::kTaskMaxIntervalInSec) {
    read.IntervalInSec = 0;
  }
  if (read.EnvWaitIntervalInSec < Zyr::kTaskMinEnvWaitIntervalInSec ||
      read.EnvWaitIntervalInSec > Zyr::kTaskMaxEnvWaitIntervalInSec) {
    read.EnvWaitIntervalInSec = 0;
  }
  IsValidExecutablePath(read.Path, L"");
  // Refused parameters cost the copy its path, so a record that has a path then fails the
  // comparison on that field as well.
  if (!CheckForbiddenCharacters(read.Param, L"")) read.Path.clear();
  return read == task;
}

bool CZyrScheduleTaskMgr::IsValidTask(const TaskRecord& task) {
  // Empty texts would pass the comparison below unchanged, so they have to be refused here.
  if (task.Name.empty() || task.Path.empty()) return false;
  if (!ReadsBackWhole(task)) return false;
  switch (task.Type) {
    case TaskTypeInvalid:
      return false;
    case TaskTypePeriodic:
      // The lower bound is tested again because ReadsBackWhole lets 0 through; the upper bound is
      // already covered there.
      return task.IntervalInSec >= Zyr::kTaskMinIntervalInSec && task.RebootWaitCount == 0;
    case TaskTypeReboot:
      return task.IntervalInSec == 0;
    case TaskTypePostOobe:
      return task.RebootWaitCount == 0;
    // Deletion records end up here: they keep the interval and reboot count of the task they
    // delete, so no rule of a type may be applied to them.
    default:
      return true;
  }
}

int CZyrScheduleTaskMgr::AddTask(const TaskRecord& task) {
  if (!IsValidTask(task)) return ERROR_INVALID_PARAMETER;
  // Probed once and kept, so that the route of the write and the wait before the notification
  // cannot disagree.
  const bool administrator = isAdmin();
  const int result = administrator ? addTaskToRegistry(task) : addTaskToDatabase(task);
  if (result == 0) notifyScheduler(administrator);
  return result;
}

// Tests the access that the write needs, not membership in a group. Any failure to open the key, a
// missing key included, gives false and sends the caller to the store; the handle is closed on
// return.
bool CZyrScheduleTaskMgr::isAdmin() {
  // The view the records are written to: a 32-bit process would otherwise
  // test a key of the 32-bit view that the installer never made, and take the
  // store path although it may write the scheduler's key.
  const std::wstring path = std::wstring(Zyr::kSchedulerKeyPath) + Zyr::kKeySeparator;
  Halden::UniqueRegKey key;
  const LONG result =
      ::RegOpenKeyExW(reg_->GetRoot(), path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.Put());
  if (result != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextErrorOpeningKey, static_cast<int>(result));
    return false;
  }
  return true;
}

int CZyrScheduleTaskMgr::GetTaskConfig(const std::wstring& taskName, std::unique_ptr<ISchedulerTaskConfig>& config) {
  // The name becomes part of a registry path, so it is checked before an object is built on it;
  // config stays as the caller passed it when the name is refused.
  if (!CZyrScheduleTaskConfig::IsUsableTaskName(taskName)) return ERROR_INTERNAL_ERROR;
  config = std::make_unique<CZyrScheduleTaskConfig>(taskName, reg_);
  return config ? 0 : ERROR_INTERNAL_ERROR;
}

int CZyrScheduleTaskMgr::addTaskToRegistry(const TaskRecord& task) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAddTaskIntoReg);
  if (!IsValidTask(task)) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<ISchedulerTaskConfig> config;
  if (GetTaskConfig(task.Name, config) != 0) return ERROR_INTERNAL_ERROR;
  if (config->Write(task) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextErrorAddingTaskToReg);
    // No half-written record stays behind.
    reg_->DeleteSubKey(Zyr::kSchedulerKeyPath, task.Name);
    return ERROR_CANTWRITE;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAddedTaskToReg);
  return 0;
}

int CZyrScheduleTaskMgr::addTaskToDatabase(const TaskRecord& task) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAddingTaskToShared);
  if (!IsValidTask(task)) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextInvalidTaskShared);
    return ERROR_INVALID_PARAMETER;
  }
  TaskRecordMap map;
  // A failed conversion is logged as a warning and does not stop the call; the store's result
  // alone decides what is returned.
  if (TaskRecordToMap(task, map) != 0) ZYR_LOG(LOG_LEVEL_WARNING, Jobs::kTextToMapFailed);
  const int result = store_.AddTask(task.Name, map);
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAddedTaskToShared);
  } else {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextErrorAddingTaskToShared);
  }
  return result;
}

int CZyrScheduleTaskMgr::DeleteTask(const std::wstring& taskName) {
  if (taskName.empty()) return ERROR_INVALID_PARAMETER;
  const bool administrator = isAdmin();
  const int result = administrator ? deleteTaskFromRegistry(taskName) : deleteTaskInUserMode(taskName);
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextDeleteNotify);
    notifyScheduler(administrator);
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextDeleteReturning, result);
  return result;
}

int CZyrScheduleTaskMgr::deleteTaskFromRegistry(const std::wstring& taskName) {
  if (taskName.empty()) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<ISchedulerTaskConfig> config;
  if (GetTaskConfig(taskName, config) != 0) return ERROR_INTERNAL_ERROR;
  const int result = config->Delete();
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextDeletedTaskFromReg);
  } else {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextErrorDeletingReg, result);
  }
  return result;
}

// The deletion record starts from the existing one because addTaskToDatabase validates it, and a
// record with just a name would be refused for its empty path. The store is asked before the
// registry since it may hold a record the service has not copied yet. When neither has the task,
// the registry's error is returned and nothing is written.
int CZyrScheduleTaskMgr::deleteTaskInUserMode(const std::wstring& taskName) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextDeleteInUserMode);
  TaskRecord task = NewTaskRecord();
  if (readTaskFromDatabase(taskName, task) != 0) {
    const int result = readTaskFromRegistry(taskName, task);
    if (result != 0) {
      ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextReadNowhere);
      return result;
    }
  }
  // The name is also the store's key for the record, so it is set from the argument whatever the
  // read delivered.
  task.Name = taskName;
  task.Type = TaskTypeDeleted;
  return addTaskToDatabase(task);
}

int CZyrScheduleTaskMgr::readTaskFromRegistry(const std::wstring& taskName, TaskRecord& task) {
  std::unique_ptr<ISchedulerTaskConfig> config;
  if (GetTaskConfig(taskName, config) != 0) return ERROR_INTERNAL_ERROR;
  const int result = config->Read(task);
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextReadTaskFromReg);
  } else {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextErrorReadingTaskReg);
  }
  return result;
}

int CZyrScheduleTaskMgr::readTaskFromDatabase(const std::wstring& taskName, TaskRecord& task) {
  StoreRecord map;
  // Every store error becomes 1168, which makes the delete go on to the registry. A failed
  // conversion still returns 0; the validation before the write then judges the fields that were
  // filled.
  if (store_.GetTask(taskName, map) != 0) return ERROR_NOT_FOUND;
  if (TaskRecordFromMap(map, task) != 0) ZYR_LOG(LOG_LEVEL_WARNING, Jobs::kTextFromMapFailed);
  return 0;
}

int CZyrScheduleTaskMgr::notifyScheduler(bool administrator) {
  // Blocks the caller before the signal, because a record left in the store reaches the registry
  // through the service; a scheduler woken at once could still find the old state there.
  if (!administrator) ::Sleep(userModeNotifyDelayMs_);
  // The handle is not inheritable: it is set and closed at once, and no
  // program this process starts has a use for it.
  Halden::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, notifyEventName_.c_str()));
  if (!event) {
    // The error is fetched before logging, which could overwrite the thread's last error.
    const int error = Halden::LastErrorOrInternal();
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextNotifyFailed, error);
    return error;
  }
  ::SetEvent(event.Get());
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextNotifySuccess);
  return 0;
}
