#pragma once
// Constants of the suite integration deliverables. The suite's registry
// places and program paths are in common/VekRegistry.h.

#include <windows.h>

namespace SuiteIntegration {

// Logging group of ZyrVekIntegrate (its module is the library itself).
constexpr wchar_t kLogGroupName[] = L"ZYR";

// "TaskParams" of the suite scheduler's automatic-download task, lower-cased,
// when the task is present.
constexpr wchar_t kAutoDownloadTaskParams[] = L"/addfeature";
// The task's name as the log messages give it.
constexpr wchar_t kAutoDownloadTaskName[] = L"autodownloadtask";
// Wide characters of the buffer "TaskParams" is read into.
constexpr DWORD kTaskParamsChars = 260;

// How long the suite's updater may run in automatic-download mode before the
// caller stops waiting (it is left running): the jobs program holds its
// single-instance mutex meanwhile. The same bound as the suite download's
// wait for ZyrUpdater.
constexpr DWORD kSuiteUpdaterWaitMs = 7200000;

// Attempts of the suite's automatic download when neither key sets "MaxRetry".
constexpr DWORD kDefaultAutoDownloadMaxRetry = 3;

// ERROR_UNHANDLED_EXCEPTION, which the MinGW headers lack: an export's
// result when its work threw.
constexpr int kErrorException = 574;

}  // namespace SuiteIntegration
