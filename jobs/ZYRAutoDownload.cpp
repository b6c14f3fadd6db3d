/*
 * Runs one automatic-download pass and keeps its scheduler task in step with the outcome.
 * ProcessJob starts with the pre-check, which may put the pass off and register the task again, or
 * give up and delete the task. Otherwise InitiateAutoDownload has the suite-integration library
 * run the download, asks it whether the download completed, counts the attempt, and then either
 * stores the completion and deletes the task or leaves the task for another pass. The store
 * carries the progress from pass to pass, as the factory makes a new job object each time.
 */
#include "ZYRAutoDownload.h"

#include <climits>
#include <ctime>
#include <vector>

#include "JobEvent.h"
#include "JobsConstants.h"
#include "ZyrSchedulerTaskMgr.h"
#include "config/ConfigConstants.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "log/Log.h"
#include "store/StoreConstants.h"
#include "system/FileHelpers.h"
#include "tasks/TaskConstants.h"

namespace {

void SendAutoDownloadEvent(const wchar_t* state, const wchar_t* data = L"") {
  SendJobEvent(Jobs::kEventAutoDownload, state, data);
}

}  // namespace

CZYRAutoDownload::CZYRAutoDownload(const std::wstring& programFolder)
    : programFolder_(programFolder),
      settings_(std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(std::make_shared<CYXReg>()))),
      vekIntegrate_(programFolder) {}

// One pass calls the library several times, so it is let go only with the job object.
CZYRAutoDownload::~CZYRAutoDownload() { vekIntegrate_.FreeDLL(); }

// Empty means an unknown folder: a failed lookup is cleared too, because AutoDownloadTaskRecord
// tests for empty before it builds a path.
std::wstring CZYRAutoDownload::ProgramFolder() const {
  std::wstring folder = programFolder_;
  if (folder.empty() && !Halden::GetModuleDirectory(&folder, false)) folder.clear();
  return folder;
}

int CZYRAutoDownload::ProcessJob() {
  const int result = preAutodownloadCheck();
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextPreAutoDownloadFailed);
    return result;
  }
  // A failed download also ends in 0; only events, log and store tell how the pass went.
  InitiateAutoDownload();
  return 0;
}

int CZYRAutoDownload::preAutodownloadCheck() {
  if (!isInitialLaunchWaitElapsed()) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextInitialWaitNotElapsed);
    SendAutoDownloadEvent(Jobs::kStateAborted, Jobs::kDataInitialLaunchTimeNotElapsed);
    RegisterScheduleAutoDownloadTask();
    return Jobs::kPreCheckStop;
  }
  // A missing library leaves this at 0: attempts not over.
  int over = 0;
  vekIntegrate_.IsAutodownloadMaxAttemptOver(&over);
  // Any value but 0 counts as over.
  if (over == 0) return 0;
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextAutoDownloadMaxAttempt);
  SendAutoDownloadEvent(Jobs::kStateFailure, Jobs::kDataMaxAutoDownloadAttempt);
  DeleteAutoDownloadTask();
  return Jobs::kPreCheckStop;
}

bool CZYRAutoDownload::isInitialLaunchWaitElapsed() {
  std::wstring completedTime;
  // A time that cannot be read counts as "0", so a missing completion time lets the pass go ahead
  // rather than wait.
  if (store_.GetOobeParameter(Zyr::kStoreKeyCompletedTime, completedTime) != 0) completedTime = Jobs::kStoreTextZero;
  if (completedTime.empty() || completedTime == Jobs::kStoreTextZero) return true;
  int wait = Zyr::kDefaultFirstAutoDownloadCheckWait;
  settings_->GetFirstAutoDownloadCheckWait(wait);
  if (wait == 0) return true;
  if (!InitialLaunchWaitElapsed(completedTime, wait, std::time(nullptr))) return false;
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextInitialWaitElapsed);
  return true;
}

// With completedTime "1000" and a wait of 600, a now of 1599 gives 599 and false, and 1600 gives
// 600 and true. A completed time later than now gives a negative number, so a positive wait has
// not elapsed.
bool CZYRAutoDownload::InitialLaunchWaitElapsed(const std::wstring& completedTime, int waitSeconds, time_t now) {
  if (completedTime.empty() || completedTime == Jobs::kStoreTextZero) return true;
  if (waitSeconds == 0) return true;
  const long long completed = _wcstoi64(completedTime.c_str(), nullptr, 10);
  const double difference = std::difftime(now, static_cast<time_t>(completed));
  // A time far off either way must not overflow the 32-bit count of seconds.
  const int elapsed = difference >= INT_MAX ? INT_MAX : difference <= INT_MIN ? INT_MIN : static_cast<int>(difference);
  return elapsed >= waitSeconds;
}

void CZYRAutoDownload::InitiateAutoDownload() {
  SendAutoDownloadEvent(Jobs::kStateStarted);
  vekIntegrate_.RunVekAutoDownload();
  const int completed = IsAutoDownloadCompleted();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextInitiateAutoDownloadStatus, completed);
  SendAutoDownloadEvent(Jobs::kStateComplete);
  // Each run counts, whether it completed or not, and a failed count is only logged, so it does
  // not hold back the steps that follow.
  updateAutoDownloadCounter();
  if (completed == 1) {
    OnAutoDownloadSuccess();
  } else {
    OnAutoDownloadFailure();
  }
}

int CZYRAutoDownload::IsAutoDownloadCompleted() {
  // Stays 0, and so takes the failure path, when the library sets no value.
  int completed = 0;
  vekIntegrate_.IsVekAutoDownloadCompleted(&completed);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextAutoDownloadCompletedStatus, completed);
  return completed;
}

void CZYRAutoDownload::OnAutoDownloadSuccess() {
  SendAutoDownloadEvent(Jobs::kStateSuccess);
  // The task goes only with a completion that reached the store file: the
  // next pass repeats these steps otherwise.
  if (store_.SetStoreValue(Zyr::kStoreParamAutoDownloadComplete, Jobs::kStoreFlagSet) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextAutoDownloadCompleteWriteFailed);
    return;
  }
  DeleteAutoDownloadTask();
}

void CZYRAutoDownload::OnAutoDownloadFailure() {
  SendAutoDownloadEvent(Jobs::kStateFailure);
  // The task is left alone, so that the scheduler can start another pass, until the attempt limit
  // in the pre-check deletes it.
  ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextAutoDownloadFailed);
}

int CZYRAutoDownload::ReadAutoDownloadCount() {
  std::wstring count;
  if (store_.GetStoreValue(Zyr::kStoreParamAutoDownloadCount, count) != 0) count = Jobs::kStoreTextZero;
  // _wtoi turns text without a leading number into 0, the same as an unreadable count.
  return _wtoi(count.c_str());
}

int CZYRAutoDownload::updateAutoDownloadCounter() {
  // Read and written in one store change: a store that cannot be read now
  // keeps its count rather than having it start again from 0.
  int count = 0;
  const int result = store_.IncrementStoreValue(Zyr::kStoreParamAutoDownloadCount, count);
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextAutoDownloadCountFailed, result);
    return result;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextAutoDownloadCount, count);
  return 0;
}

TaskRecord CZYRAutoDownload::AutoDownloadTaskRecord(const std::wstring& programFolder, DWORD intervalInSec) {
  TaskRecord task = CZyrScheduleTaskMgr::NewTaskRecord();
  // DeleteAutoDownloadTask removes the task by this same name, so the two must stay equal.
  task.Name = Zyr::kTaskNameAutoDownload;
  task.Description = Jobs::kAutoDownloadTaskDescription;
  // Without a known folder the path stays empty, which the task manager refuses.
  if (!programFolder.empty()) task.Path = programFolder + Zyr::kKeySeparator + Zyr::kJobsProgramFileName;
  task.Param = Zyr::kJobParamAutoDownload;
  task.Type = TaskTypePeriodic;
  task.LaunchMode = TaskLaunchSchedulerContext;
  task.IntervalInSec = intervalInSec;
  return task;
}

int CZYRAutoDownload::RegisterScheduleAutoDownloadTask() {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextRegisterAutoDownloadTask);
  // The default stands ready in case the settings give no value of their own.
  int frequency = Zyr::kDefaultAutoDownloadCheckFrequency;
  settings_->GetAutoDownloadCheckFrequency(frequency);
  CZyrScheduleTaskMgr taskMgr;
  const int result = taskMgr.AddTask(AutoDownloadTaskRecord(ProgramFolder(), static_cast<DWORD>(frequency)));
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextAddAutoDownloadTaskFailed, static_cast<long>(result));
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAutoDownloadTaskAdded);
  }
  return result;
}

int CZYRAutoDownload::DeleteAutoDownloadTask() {
  CZyrScheduleTaskMgr taskMgr;
  const int result = taskMgr.DeleteTask(Zyr::kTaskNameAutoDownload);
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAutoDownloadTaskDeleted);
  } else {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextDeleteAutoDownloadTaskFailed, static_cast<long>(result));
  }
  return result;
}

bool CZYRAutoDownload::IsAutoDownloadEnabled() {
  std::vector<std::wstring> packages;
  bool enabled = false;
  // An unreadable package list counts as not enabled; otherwise a single package with the flag "1"
  // is enough.
  if (store_.GetPackageList(packages) == 0) {
    for (const std::wstring& package : packages) {
      std::wstring flag;
      if (store_.GetPkgParameter(package, Zyr::kStoreKeyAutoDownLoadFlag, flag) == 0 && flag == Jobs::kStoreFlagSet) {
        enabled = true;
        break;
      }
    }
  }
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextAutoDownloadEnabled, enabled ? 1 : 0);
  return enabled;
}
