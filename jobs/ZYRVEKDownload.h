#pragma once
// CZYRVEKDownload: the job of "/context=2". One pass installs the maker's
// security suite through ZyrUpdater, unless the suite is already there,
// another vendor's security product is installed or the attempts are used
// up; it waits for the suite installer's post-install signal, counts the
// attempt and then completes the integration with the suite (its settings,
// the uninstall registration, the framework's pages) or re-registers the
// "VEKDownload" task for another pass. Every step is an instrumentation
// event "VekDownload".

#include <windows.h>

#include <memory>
#include <string>

#include "ICBJobs.h"
#include "JobsConstants.h"
#include "ZyrVekIntegrate.h"
#include "store/ZyrPersistenceData.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskRecord.h"

class CZYRSettings;

class CZYRVEKDownload : public ICBJobs {
 public:
  // The waits for the updater, for the post-install signal and for
  // ZyrHelper's uninstall registration. programFolder holds the suite
  // integration and detection libraries, the UI container and the program
  // the task records name; empty: the running program's folder.
  explicit CZYRVEKDownload(DWORD updaterWaitMs = Jobs::kUpdaterWaitMs,
                           DWORD postInstallWaitMs = Jobs::kPostInstallWaitMs,
                           DWORD helperWaitMs = Jobs::kRegisterHelperWaitMs,
                           const std::wstring& programFolder = std::wstring());
  // Frees the suite integration library when it was loaded.
  ~CZYRVEKDownload() override;
  CZYRVEKDownload(const CZYRVEKDownload&) = delete;
  CZYRVEKDownload& operator=(const CZYRVEKDownload&) = delete;

  // One pass; always 0.
  int ProcessJob() override;

  // Adds or replaces the "VEKDownload" task running every interval seconds
  // (0: DownloadZyrVekFrequency). 1610 when the suite download is not
  // enabled (nothing written); else the task manager's result.
  int AddVEKDownloadTask(DWORD intervalInSec);
  int DeleteVEKDownloadTask();

  // The "VEKDownload" record for the jobs program of programFolder.
  static TaskRecord VekDownloadTaskRecord(const std::wstring& programFolder, DWORD intervalInSec);

 private:
  void InitiateVEKDownload();
  // 0 go on; 50 the pass stops.
  int preVekdownloadCheck();
  void OnSuccessfulVEKDownload();
  bool IsAny3rdPartyProductInstalled();
  void actionOn3rdPartyDetection();
  int RegisterZyrWithVekUninstall();
  int LaunchZYRUpdater();
  int IsVEKInstalled();
  // Created, and reset, before the updater starts: the suite's installer
  // may signal it while the updater still runs. Empty when it cannot be
  // created (logged).
  Halden::UniqueHandle CreatePostInstallEvent();
  void WaitforVekInstallComplete(HANDLE postInstallEvent);
  int updateVekDownloadCounter();
  int ReadVekDownloadCount();
  bool IsVekDownloadMaxAttemptReached();
  void ShowFrameworkPages();
  // The core folder; its lookup error (1012 for an empty value) when it
  // has none, logged: no program path is formed from an empty folder.
  int GetCoreFolder(std::wstring& folder);
  std::wstring ProgramFolder() const;

  DWORD updaterWaitMs_;
  DWORD postInstallWaitMs_;
  DWORD helperWaitMs_;
  std::wstring programFolder_;
  std::shared_ptr<CZYRSettings> settings_;
  CZyrPersistenceData store_;
  CZYRVekIntegrate vekIntegrate_;
};
