#include "ZYRCbHelper.h"

#include <windows.h>

#include "FileHelpers.h"
#include "JobsConstants.h"
#include "Log.h"
#include "ZYRUtils.h"
#include "ZyrConstants.h"
#include "ZyrSchedulerTaskMgr.h"

int CZYRCbHelper::UninstallZyr() {
  const int result = ZYR::UninstallZYR(Jobs::kZyrAppId);
  if (result == 0) {
    // Log calls write their record before they return, so this line is kept
    // although no destructor runs after it.
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextUninstallerLaunched);
    ::ExitProcess(0);
  }
  ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextUninstallerFailed, result);
  AddUninstallerScheduler();
  return result;
}

int CZYRCbHelper::AddUninstallerScheduler() {
  std::wstring folder;
  if (!Halden::GetModuleDirectory(&folder, false)) folder.clear();
  CZyrScheduleTaskMgr taskMgr;
  return AddUninstallerScheduler(taskMgr, folder);
}

int CZYRCbHelper::AddUninstallerScheduler(CZyrScheduleTaskMgr& taskMgr, const std::wstring& programFolder) {
  const int result = taskMgr.AddTask(UninstallTaskRecord(programFolder));
  if (result != 0) ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextUninstallTaskFailed, static_cast<long>(result));
  return result;
}

TaskRecord CZYRCbHelper::UninstallTaskRecord(const std::wstring& programFolder) {
  TaskRecord task = CZyrScheduleTaskMgr::NewTaskRecord();
  task.Name = Zyr::kTaskNameZyrUninstall;
  task.Description = Jobs::kUninstallTaskDescription;
  // Without a known folder the path stays empty, which the task manager refuses.
  if (!programFolder.empty()) task.Path = programFolder + Zyr::kKeySeparator + Zyr::kJobsProgramFileName;
  task.Param = Zyr::kJobParamZyrUninstall;
  task.Type = TaskTypePeriodic;
  task.LaunchMode = TaskLaunchSchedulerContext;
  task.IntervalInSec = Jobs::kUninstallTaskIntervalInSec;
  task.RebootWaitCount = 0;
  task.Settings = 0;
  task.EnvWaitIntervalInSec = Jobs::kDefaultEnvWaitIntervalInSec;
  task.WaitForComplete = 0;
  return task;
}
