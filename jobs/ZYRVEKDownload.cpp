/*
 * Runs one pass of the product download: checks whether it is still needed and allowed, starts the
 * updater, waits for the install to signal an event, counts the attempt and then looks at the
 * installed state. An installed product leads to the success steps, which delete the scheduled
 * task; otherwise the task is written again for a later pass. The attempt count and the completion
 * flag are kept in the store, so one pass can see what an earlier one recorded.
 */
#include "ZYRVEKDownload.h"

#include "JobEvent.h"
#include "ZYRCbHelper.h"
#include "ZyrSchedulerTaskMgr.h"
#include "config/ConfigConstants.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "launch/Task.h"
#include "log/Log.h"
#include "store/StoreConstants.h"
#include "sync/SyncConstants.h"
#include "system/FileHelpers.h"
#include "system/LastError.h"
#include "system/LibraryLoading.h"
#include "tasks/TaskConstants.h"
#include "util/ZYRUtils.h"

namespace {

using IsAnyThirdPartyProductInstalledFn = unsigned char(WINAPI*)();

// A folder that already ends in a backslash gets no second separator. An empty folder still gets
// one, so the result then starts with the separator and names no drive.
std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + Zyr::kKeySeparator + name;
}

void SendVekDownloadEvent(const wchar_t* state, const wchar_t* data = L"") {
  SendJobEvent(Jobs::kEventVekDownload, state, data);
}

}  // namespace

// vekIntegrate_ gets the folder exactly as passed, even when it is empty; ProgramFolder resolves
// an empty one for the paths this class builds itself.
CZYRVEKDownload::CZYRVEKDownload(DWORD updaterWaitMs, DWORD postInstallWaitMs, DWORD helperWaitMs,
                                 const std::wstring& programFolder)
    : updaterWaitMs_(updaterWaitMs),
      postInstallWaitMs_(postInstallWaitMs),
      helperWaitMs_(helperWaitMs),
      programFolder_(programFolder),
      settings_(std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(std::make_shared<CYXReg>()))),
      vekIntegrate_(programFolder) {}

CZYRVEKDownload::~CZYRVEKDownload() { vekIntegrate_.FreeDLL(); }

std::wstring CZYRVEKDownload::ProgramFolder() const {
  std::wstring folder = programFolder_;
  if (folder.empty() && !Halden::GetModuleDirectory(&folder, false)) folder.clear();
  return folder;
}

// Returns 0 however the pass ended; a stopped or failed pass shows only in the log and the events.
int CZYRVEKDownload::ProcessJob() {
  InitiateVEKDownload();
  return 0;
}

void CZYRVEKDownload::InitiateVEKDownload() {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextInitiateVekDownload);
  // A stop is not always a problem: a product that is already installed also ends here, after its
  // success steps have run.
  if (preVekdownloadCheck() != 0) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextPreVekDownloadFailed);
    SendVekDownloadEvent(Jobs::kStateAborted, Jobs::kDataPreVekDownloadCheckFailed);
    return;
  }
  SendVekDownloadEvent(Jobs::kStateStarted);
  // Created before the updater starts, so that a signal sent while the updater is still running is
  // not lost before the wait begins.
  const Halden::UniqueHandle postInstallEvent = CreatePostInstallEvent();
  // Any result but 0, including a core folder that cannot be read, ends the pass here: the attempt
  // is not counted and the scheduled task stays as it is.
  if (LaunchZYRUpdater() != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextUpdaterFailed);
    return;
  }
  WaitforVekInstallComplete(postInstallEvent.Get());
  SendVekDownloadEvent(Jobs::kStateComplete);
  // Counted before the installed state is checked, so a successful attempt counts too.
  updateVekDownloadCounter();
  if (IsVEKInstalled() == 1) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextVekDownloadCompleted);
    OnSuccessfulVEKDownload();
    return;
  }
  // The 0 asks for the configured interval. Nothing is written when the download is switched off
  // in the settings.
  AddVEKDownloadTask(0);
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextVekDownloadReattached);
}

// The order matters: an installed product is looked for first, so its success steps still run when
// the attempts are used up. Each stop has done its own follow-up before it returns, and the caller
// only reports it.
int CZYRVEKDownload::preVekdownloadCheck() {
  if (IsVEKInstalled() == 1) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextVekAlreadyInstalled);
    // Reached, for example, when an install finished only after an earlier pass had stopped
    // waiting for it.
    OnSuccessfulVEKDownload();
    return Jobs::kPreCheckStop;
  }
  if (IsAny3rdPartyProductInstalled()) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextThirdPartyInstalled);
    // Sent before the reaction, because an uninstaller that starts ends this process and nothing
    // after it would run.
    SendVekDownloadEvent(Jobs::kStateAborted, Jobs::kDataThirdPartyDetected);
    actionOn3rdPartyDetection();
    return Jobs::kPreCheckStop;
  }
  if (IsVekDownloadMaxAttemptReached()) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextVekDownloadMaxAttempt);
    SendVekDownloadEvent(Jobs::kStateFailure, Jobs::kDataMaxVekDownloadAttempt);
    // Without this the periodic task would keep starting passes that stop at this same check.
    DeleteVEKDownloadTask();
    return Jobs::kPreCheckStop;
  }
  return 0;
}

int CZYRVEKDownload::IsVEKInstalled() {
  std::wstring displayName;
  const int installed = GetVekDisplayName(displayName) ? 1 : 0;
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextVekInstallStatus, installed);
  return installed;
}

// Loads the detection library for this one question and frees it again. When the library cannot be
// loaded or lacks the export the answer is false, so the download goes on as if no other product
// had been found.
bool CZYRVEKDownload::IsAny3rdPartyProductInstalled() {
  const std::wstring path = JoinPath(ProgramFolder(), Jobs::kThirdPartyLibraryName);
  HMODULE library = Halden::LoadLibraryByFullPath(path.c_str());
  if (library == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextThirdPartyLoadFailed);
    return false;
  }
  const auto detect = reinterpret_cast<IsAnyThirdPartyProductInstalledFn>(
      ::GetProcAddress(library, Jobs::kExportIsAnyThirdPartyProductInstalled));
  if (detect == nullptr) {
    // Logged before the library is freed, since FreeLibrary could change the last error.
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextThirdPartyNoExport, static_cast<int>(::GetLastError()));
    ::FreeLibrary(library);
    return false;
  }
  // The export answers one byte; only 1 means "installed".
  const bool installed = detect() == 1;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextThirdPartyStatus, installed ? 1 : 0);
  ::FreeLibrary(library);
  return installed;
}

void CZYRVEKDownload::actionOn3rdPartyDetection() {
  int uninstall = 0;
  settings_->GetUninstallOnTPSoftwareDetection(uninstall);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextThirdPartyAction, uninstall);
  // Only a setting of exactly 1 removes the framework. The call returns only when the uninstaller
  // could not be started.
  if (uninstall == 1) CZYRCbHelper::UninstallZyr();
}

int CZYRVEKDownload::ReadVekDownloadCount() {
  std::wstring count;
  // A count that cannot be read is replaced by the zero text; _wtoi also gives 0 for text that
  // does not start with a number.
  if (store_.GetStoreValue(Zyr::kStoreParamVekDownloadCount, count) != 0) count = Jobs::kStoreTextZero;
  return _wtoi(count.c_str());
}

bool CZYRVEKDownload::IsVekDownloadMaxAttemptReached() {
  int maxAttempts = Zyr::kDefaultMaxVekDownloadAttempts;
  settings_->GetMaxVekDownloadAttempts(maxAttempts);
  // With a limit of 3, counts 0 to 2 go on and 3 stops; a limit of 0 stops at once. Compared as
  // unsigned, a limit of -1 becomes 4294967295 and so hardly limits anything, while a negative
  // count is above any ordinary limit.
  return static_cast<unsigned>(ReadVekDownloadCount()) >= static_cast<unsigned>(maxAttempts);
}

int CZYRVEKDownload::updateVekDownloadCounter() {
  // Read and written in one store change: a store that cannot be read now
  // keeps its count rather than having it start again from 0.
  int count = 0;
  const int result = store_.IncrementStoreValue(Zyr::kStoreParamVekDownloadCount, count);
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextVekDownloadCountFailed, result);
    return result;
  }
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextVekDownloadCount, count);
  return 0;
}

// Gives 0 only together with a folder that is not empty: an empty value becomes ERROR_CANTREAD,
// and folder is empty after any failure. Callers therefore need to check the result only.
int CZYRVEKDownload::GetCoreFolder(std::wstring& folder) {
  folder.clear();
  int result = settings_->GetCoreInstallDir(folder);
  if (result == 0 && folder.empty()) result = ERROR_CANTREAD;
  if (result != 0) {
    folder.clear();
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextNoCoreFolder, result);
  }
  return result;
}

int CZYRVEKDownload::LaunchZYRUpdater() {
  std::wstring core;
  const int folderResult = GetCoreFolder(core);
  if (folderResult != 0) return folderResult;
  CTaskExe updater(JoinPath(core, Jobs::kUpdaterFileName), Jobs::kUpdaterInstallArgument);
  updater.SetVerifySignature(1);
  // 0 starts the updater in this process's own context, not in the signed-in user's session.
  updater.SetRunInUserSession(0);
  updater.SetWaitForCompletion(updaterWaitMs_);
  const int result = updater.Run();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextUpdaterResult, result);
  return result;
}

Halden::UniqueHandle CZYRVEKDownload::CreatePostInstallEvent() {
  // Manual-reset, so a signal stays set until it is reset. When an event of this name already
  // exists, CreateEventW opens it and ignores the initial state asked for here.
  Halden::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, Zyr::EVENT_ZYRVEK_POSTINSTALL));
  if (!event) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, Jobs::kTextPostInstallCreateFailed);
    return event;
  }
  // An event that outlived an earlier pass may still be set.
  ::ResetEvent(event.Get());
  return event;
}

void CZYRVEKDownload::WaitforVekInstallComplete(HANDLE postInstallEvent) {
  // Without an event there is nothing to wait for: the pass goes straight on to the count and the
  // installed check.
  if (postInstallEvent == nullptr) return;
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextWaitingForVekInstall);
  // A timeout is only logged, not treated as a failure, because the caller decides by the
  // installed state and not by this result.
  const DWORD waited = ::WaitForSingleObject(postInstallEvent, postInstallWaitMs_);
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextPostInstallWaitResult, static_cast<int>(waited));
  ::ResetEvent(postInstallEvent);
}

// May run in more than one pass. A step that fails does not hold up the later ones, and the task
// is deleted only after the others, so a process that ends midway leaves the task in place to
// repeat them.
void CZYRVEKDownload::OnSuccessfulVEKDownload() {
  SendVekDownloadEvent(Jobs::kStateSuccess);
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextOnSuccessfulVekDownload);
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextUpdatingVekDownloadComplete);
  // The pages are shown by the pass that first records the completion.
  std::wstring complete;
  // Has to be read before the flag is written below, or the completion would look recorded
  // already. A flag that cannot be read counts as not recorded, so the pages are shown.
  const bool recordedBefore = store_.GetStoreValue(Zyr::kStoreParamVekDownloadComplete, complete) == 0 &&
                              complete == Jobs::kStoreFlagSet;
  if (store_.SetStoreValue(Zyr::kStoreParamVekDownloadComplete, Jobs::kStoreFlagSet) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextVekDownloadCompleteWriteFailed);
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextAddingZyrQueryParam);
  vekIntegrate_.AddZyrIntoYomQueryparam();
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextUpdatingOobeDone);
  vekIntegrate_.UpdateOobeDoneState();
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextUpdatingJEula);
  int jeula = 0;
  const int jeulaResult = settings_->GetJEula(jeula);
  // A missing value is the setting's default, not a failed lookup.
  if (jeulaResult != 0 && jeulaResult != ERROR_CANTREAD) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextJEulaReadFailed);
  } else {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextJEulaState, jeula);
    if (jeula == 1) vekIntegrate_.UpdateJEulaAcceptance();
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextRegisteringWithVekUninstall);
  RegisterZyrWithVekUninstall();
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextSuccessStepsDone);
  DeleteVEKDownloadTask();
  // Comes last because the start of the pages can wait for minutes; by then the other steps are
  // done and the task no longer depends on it.
  if (!recordedBefore) ShowFrameworkPages();
}

void CZYRVEKDownload::ShowFrameworkPages() {
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextShowingPages);
  CZYRCbHelper::WebConnectOptions options;
  // Passed on even when empty, which LaunchWebConnect takes as this program's own folder.
  options.folder = programFolder_;
  const int result = CZYRCbHelper::LaunchWebConnect(CZYRCbHelper::GetCommonQueryParams(), options);
  if (result != 0) ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextPagesFailed, result);
}

int CZYRVEKDownload::RegisterZyrWithVekUninstall() {
  int withVek = 0;
  settings_->GetUninstallWhenVekUninstalled(withVek);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextUninstallWithVek, withVek);
  // Only 0 means not configured; unlike the settings that are compared with 1, any other value
  // goes on to the registration.
  if (withVek == 0) return Jobs::kUninstallWithVekNotConfigured;
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextRegisteringCustomUninstall);
  std::wstring core;
  const int folderResult = GetCoreFolder(core);
  if (folderResult != 0) return folderResult;
  const std::wstring path = JoinPath(core, Zyr::kHelperProgramFileName);
  // Checked before the start so that a missing helper gets its own log text and a fixed error
  // code.
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextHelperMissing, path.c_str());
    return ERROR_FILE_NOT_FOUND;
  }
  CTaskExe helper(path, Jobs::kHelperRegisterArgument);
  helper.SetVerifySignature(1);
  helper.SetRunInUserSession(0);
  helper.SetWaitForCompletion(helperWaitMs_);
  const int result = helper.Run();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, Jobs::kTextHelperResult, result);
  return result;
}

// Starts from NewTaskRecord, so the fields that are not set here keep the values that call gives
// them.
TaskRecord CZYRVEKDownload::VekDownloadTaskRecord(const std::wstring& programFolder, DWORD intervalInSec) {
  TaskRecord task = CZyrScheduleTaskMgr::NewTaskRecord();
  task.Name = Zyr::kTaskNameVekDownload;
  task.Description = Jobs::kVekDownloadTaskDescription;
  // Without a known folder the path stays empty, which the task manager refuses.
  if (!programFolder.empty()) task.Path = JoinPath(programFolder, Zyr::kJobsProgramFileName);
  task.Param = Zyr::kJobParamVekDownload;
  task.Type = TaskTypePeriodic;
  task.LaunchMode = TaskLaunchSchedulerContext;
  task.IntervalInSec = intervalInSec;
  return task;
}

// Writes the task only when the download is enabled; otherwise it returns a code of its own and
// leaves an existing task alone. An interval of 3600 is used as given, while 0 is replaced by the
// configured frequency.
int CZYRVEKDownload::AddVEKDownloadTask(DWORD intervalInSec) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextEnableVekDownload);
  int enabled = 0;
  settings_->GetDownloadZyrVek(enabled);
  if (enabled == 0) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextVekDownloadNotEnabled);
    return Jobs::kVekDownloadNotEnabled;
  }
  if (intervalInSec == 0) {
    int frequency = Zyr::kDefaultDownloadZyrVekFrequency;
    settings_->GetDownloadZyrVekFrequency(frequency);
    intervalInSec = static_cast<DWORD>(frequency);
  }
  CZyrScheduleTaskMgr taskMgr;
  const int result = taskMgr.AddTask(VekDownloadTaskRecord(ProgramFolder(), intervalInSec));
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextAddVekDownloadTaskFailed, static_cast<long>(result));
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextVekDownloadTaskAdded);
  }
  return result;
}

// The callers in this class do not act on the result: a task that could not be deleted starts
// another pass, which goes through preVekdownloadCheck and tries the deletion again if it stops
// for the same reason.
int CZYRVEKDownload::DeleteVEKDownloadTask() {
  CZyrScheduleTaskMgr taskMgr;
  const int result = taskMgr.DeleteTask(Zyr::kTaskNameVekDownload);
  if (result == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextVekDownloadTaskDeleted);
  } else {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextDeleteVekDownloadTaskFailed, static_cast<long>(result));
  }
  return result;
}
