/*
 * Keeps one scheduled task in one registry subkey, whose path is put together once at construction
 * and shared by the getters, setters and Write. Most getters read one value and then reduce text
 * or a number that fails its check to empty or zero, so that a hand-edited key does not reach the
 * scheduler unchecked. Read fills a record through those getters, while Write checks the record's
 * name alone and stores the other fields as given. Results are Win32 codes, joined with a bitwise
 * OR where several values are involved.
 */
#include "tasks/ZyrScheduleTaskConfig.h"

#include "log/Log.h"
#include "config/ConfigConstants.h"
#include "tasks/TaskConstants.h"

// The name is taken unchecked here; Write and Delete refuse an unusable one before they touch the
// registry.
CZyrScheduleTaskConfig::CZyrScheduleTaskConfig(const std::wstring& taskName, std::shared_ptr<CYXReg> reg)
    : taskName_(taskName),
      keyPath_(std::wstring(Zyr::kSchedulerKeyPath) + Zyr::kKeySeparator + taskName),
      reg_(reg ? std::move(reg) : std::make_shared<CYXReg>()) {}

bool CZyrScheduleTaskConfig::IsUsableTaskName(const std::wstring& name) {
  if (name.empty() || name.find(L'\\') != std::wstring::npos) return false;
  // The check takes a string it may change, so it works on a copy and the caller's name stays as
  // it was.
  std::wstring checked(name);
  return CheckForbiddenCharacters(checked, L"");
}

int CZyrScheduleTaskConfig::GetName(std::wstring& name) {
  // Comes from the constructor, not from the stored Name value, so it works for a key that does
  // not exist yet.
  name = taskName_;
  CheckForbiddenCharacters(name, L"");
  return ERROR_SUCCESS;
}

int CZyrScheduleTaskConfig::GetDescription(std::wstring& description) {
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueDescription, description);
  // Runs after a failed read too, so text the caller left in description is also checked.
  CheckForbiddenCharacters(description, L"");
  return result;
}

int CZyrScheduleTaskConfig::GetType(int& type) {
  DWORD value = 0;
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueType, value);
  const int read = static_cast<int>(value);
  // The signed copy makes both bounds count: a stored 0xFFFFFFFF becomes -1, fails the lower bound
  // and reads as TaskTypeInvalid.
  type = (read >= TaskTypeInvalid && read <= TaskTypeReboot) ? read : TaskTypeInvalid;
  return result;
}

int CZyrScheduleTaskConfig::GetSettings(DWORD& settings) {
  return reg_->Read(keyPath_, Zyr::kTaskValueSettings, settings);
}

int CZyrScheduleTaskConfig::SetSettings(DWORD settings) {
  return reg_->Write(keyPath_, Zyr::kTaskValueSettings, settings);
}

int CZyrScheduleTaskConfig::GetRebootWaitCount(DWORD& count) {
  reg_->Read(keyPath_, Zyr::kTaskValueRebootWaitCount, count);
  // The read result is dropped, so with a missing value this tests the caller's own preset: 100
  // stays, 101 becomes 0.
  if (count > Zyr::kTaskMaxRebootWaitCount) count = 0;
  return ERROR_SUCCESS;
}

int CZyrScheduleTaskConfig::GetPath(std::wstring& path, std::wstring& param) {
  const int result = reg_->Read(keyPath_, Zyr::kTaskValuePath, path);
  // This result is not passed on: a task without parameters is still a readable task.
  reg_->Read(keyPath_, Zyr::kTaskValueParam, param);
  IsValidExecutablePath(path, L"");
  // A task whose parameters fail the check must not start at all.
  if (!CheckForbiddenCharacters(param, L"")) path.clear();
  return result;
}

int CZyrScheduleTaskConfig::GetLaunchMode(int& launchMode) {
  DWORD value = 0;
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueLaunchMode, value);
  launchMode = (value == TaskLaunchUserSession || value == TaskLaunchSchedulerContext) ? static_cast<int>(value)
                                                                                       : TaskLaunchUserSession;
  return result;
}

int CZyrScheduleTaskConfig::GetIntervalInSec(DWORD& seconds) {
  reg_->Read(keyPath_, Zyr::kTaskValueIntervalInSec, seconds);
  // Both limits are valid values: 300 and 2,764,800 (32 days) stay, 299 becomes 0. A preset left
  // by a missing value goes through the same test.
  if (seconds < Zyr::kTaskMinIntervalInSec || seconds > Zyr::kTaskMaxIntervalInSec) seconds = 0;
  return ERROR_SUCCESS;
}

int CZyrScheduleTaskConfig::GetNextRun(LONGLONG& seconds) {
  ULONGLONG value = 0;
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueNextRun, value);
  // Assigned on success alone, so a failed read leaves the caller's time. The cast undoes the one
  // in SetNextRun, and a negative time survives the round trip.
  if (result == ERROR_SUCCESS) seconds = static_cast<LONGLONG>(value);
  return result;
}

int CZyrScheduleTaskConfig::SetNextRun(LONGLONG seconds) {
  return reg_->Write(keyPath_, Zyr::kTaskValueNextRun, static_cast<ULONGLONG>(seconds));
}

int CZyrScheduleTaskConfig::GetLastRun(LONGLONG& seconds) {
  ULONGLONG value = 0;
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueLastRun, value);
  if (result == ERROR_SUCCESS) seconds = static_cast<LONGLONG>(value);
  return result;
}

int CZyrScheduleTaskConfig::SetLastRun(LONGLONG seconds) {
  return reg_->Write(keyPath_, Zyr::kTaskValueLastRun, static_cast<ULONGLONG>(seconds));
}

int CZyrScheduleTaskConfig::GetEnvWaitIntervalInSec(DWORD& seconds) {
  const int result = reg_->Read(keyPath_, Zyr::kTaskValueEnvWaitIntervalInSec, seconds);
  // Unlike GetIntervalInSec, a failed read is reported as well, whatever the range test makes of
  // seconds.
  if (seconds < Zyr::kTaskMinEnvWaitIntervalInSec || seconds > Zyr::kTaskMaxEnvWaitIntervalInSec) seconds = 0;
  return result;
}

int CZyrScheduleTaskConfig::GetWaitForComplete(int& waitForComplete) {
  DWORD value = 0;
  reg_->Read(keyPath_, Zyr::kTaskValueWaitForComplete, value);
  waitForComplete = value == 1 ? 1 : 0;
  return ERROR_SUCCESS;
}

int CZyrScheduleTaskConfig::Write(const TaskRecord& record) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"addTaskIntoReg - writing to reg %s", record.Name.c_str());
  // The record's Name names the subkey: an empty Name would write onto the
  // SCHEDULER key itself, a "\" would nest a key that the scheduler never
  // enumerates or deletes, and another name than this task's would write one
  // key while Delete removes another.
  if (!IsUsableTaskName(record.Name) || _wcsicmp(record.Name.c_str(), taskName_.c_str()) != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Task record name not usable for task %s", taskName_.c_str());
    return ERROR_INVALID_PARAMETER;
  }
  int result = ERROR_SUCCESS;
  // The OR tells success from failure but is no error code of its own: 2 and 5 together give 7.
  // Callers can rely on zero or nonzero alone.
  result |= reg_->Write(keyPath_, Zyr::kTaskValueName, record.Name);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueDescription, record.Description);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueIntervalInSec, record.IntervalInSec);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueRebootWaitCount, record.RebootWaitCount);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueSettings, record.Settings);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueParam, record.Param);
  result |= reg_->Write(keyPath_, Zyr::kTaskValuePath, record.Path);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueLaunchMode, static_cast<DWORD>(record.LaunchMode));
  result |= reg_->Write(keyPath_, Zyr::kTaskValueEnvWaitIntervalInSec, record.EnvWaitIntervalInSec);
  result |= reg_->Write(keyPath_, Zyr::kTaskValueWaitForComplete, static_cast<DWORD>(record.WaitForComplete));
  // Last: the scheduler keeps a key without Type (a record still being
  // written) and deletes one whose Type reads invalid.
  result |= reg_->Write(keyPath_, Zyr::kTaskValueType, static_cast<DWORD>(record.Type));
  return result;
}

// The caller presets the record, since several getters leave their field alone when the value is
// missing. A nonzero result can come with a largely filled record, for example when Description
// alone is absent. NextRun and LastRun are not part of it.
int CZyrScheduleTaskConfig::Read(TaskRecord& record) {
  int result = ERROR_SUCCESS;
  result |= GetName(record.Name);
  result |= GetType(record.Type);
  result |= GetDescription(record.Description);
  result |= GetPath(record.Path, record.Param);
  result |= GetIntervalInSec(record.IntervalInSec);
  result |= GetLaunchMode(record.LaunchMode);
  result |= GetRebootWaitCount(record.RebootWaitCount);
  result |= GetSettings(record.Settings);
  result |= GetEnvWaitIntervalInSec(record.EnvWaitIntervalInSec);
  result |= GetWaitForComplete(record.WaitForComplete);
  return result;
}

int CZyrScheduleTaskConfig::Delete() {
  // An empty name would delete the SCHEDULER key itself.
  if (!IsUsableTaskName(taskName_)) return ERROR_INVALID_PARAMETER;
  // Takes the parent key and the name separately instead of keyPath_, which is why the name has to
  // be exactly one key level.
  return reg_->DeleteSubKey(Zyr::kSchedulerKeyPath, taskName_);
}
