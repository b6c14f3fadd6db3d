#pragma once
// What the framework asks about the suite's automatic download: whether it
// has completed, whether it has used up its attempts, and starting the
// suite's updater in automatic-download mode when the suite's scheduler has
// no automatic-download task. Static behaviour only; every result is a Win32
// code.

#include <windows.h>

#include <string>

#include "SuiteIntegrationConstants.h"

class CVekAutoDownload {
 public:
  CVekAutoDownload() = delete;

  // out: 1 when the suite's "autodownloadcomplete" is exactly 1, else 0.
  // The read error when the value is missing (out 0); 13 when it is not a
  // 4-byte REG_DWORD.
  static int IsVekAutoDownloadCompleted(int* completed);

  // out: 1 only when the suite's "TrialCount" has reached "MaxRetry" (the
  // override key's, else the settings key's, else 3) and the suite's
  // scheduler no longer holds the automatic-download task. The "TrialCount"
  // read error when that value is missing (out 0).
  static int IsAutodownloadMaxAttemptOver(int* maxAttemptOver);

  // The suite scheduler's automatic-download task's parameters: 0 with the
  // text (left as it was when the stored text is empty), else the read error.
  static int GetAutoDownloadCmdParam(std::wstring& parameters);

  // True when that task is present: its parameters, lower-cased, are
  // exactly "/addfeature".
  static bool IsAutoDownloadExistInPlatform();

  // 0 when the task is present; else starts the suite's updater with
  // "/autodownload" after its signature check, waits for it at most
  // waitLimitMs and returns its exit code, or the start error (87 when the
  // signature check refuses it). An updater still running at the limit is
  // left running, and the result is 259 (still active): the download has
  // not completed.
  static int pfSchedulerSetAutoDownload(DWORD waitLimitMs = SuiteIntegration::kSuiteUpdaterWaitMs);
};
