#pragma once
// CZYRAutoDownload: the job of "/context=4". Once the configured time has
// passed since the end of OOBE, a pass asks the suite (through
// ZyrVekIntegrate) whether its automatic-download attempts are used up,
// runs the suite's automatic download, asks whether it completed, counts the
// attempt, and on success records the completion and removes the
// "AutoDownload" task. Every step is an instrumentation event "AutoDownload".

#include <windows.h>

#include <ctime>
#include <memory>
#include <string>

#include "ICBJobs.h"
#include "ZyrVekIntegrate.h"
#include "store/ZyrPersistenceData.h"
#include "tasks/TaskRecord.h"

class CZYRSettings;

class CZYRAutoDownload : public ICBJobs {
 public:
  // programFolder holds the suite integration library and the program the
  // task record names; empty: the running program's folder.
  explicit CZYRAutoDownload(const std::wstring& programFolder = std::wstring());
  // Frees the suite integration library when it was loaded.
  ~CZYRAutoDownload() override;
  CZYRAutoDownload(const CZYRAutoDownload&) = delete;
  CZYRAutoDownload& operator=(const CZYRAutoDownload&) = delete;

  // 0 after a pass; the pre-check's result when it stopped the pass.
  int ProcessJob() override;

  int RegisterScheduleAutoDownloadTask();
  int DeleteAutoDownloadTask();
  // True when some package of the store has "AutoDownLoadFlag" exactly "1".
  bool IsAutoDownloadEnabled();

  // Whether waitSeconds have passed at now since the end of OOBE, stored as
  // completedTime (decimal seconds since 1970; a text that does not start
  // with a number reads as 0). A missing ("" or "0") time or a wait of 0
  // counts as passed.
  static bool InitialLaunchWaitElapsed(const std::wstring& completedTime, int waitSeconds, time_t now);

  // The "AutoDownload" record for the jobs program of programFolder.
  static TaskRecord AutoDownloadTaskRecord(const std::wstring& programFolder, DWORD intervalInSec);

 private:
  // 0 go on; 50 the pass stops.
  int preAutodownloadCheck();
  bool isInitialLaunchWaitElapsed();
  void InitiateAutoDownload();
  int IsAutoDownloadCompleted();
  void OnAutoDownloadSuccess();
  void OnAutoDownloadFailure();
  int updateAutoDownloadCounter();
  int ReadAutoDownloadCount();
  std::wstring ProgramFolder() const;

  std::wstring programFolder_;
  std::shared_ptr<CZYRSettings> settings_;
  CZyrPersistenceData store_;
  CZYRVekIntegrate vekIntegrate_;
};
