/*
 * Reads the suite's registry values to tell whether its automatic download has finished or run out
 * of attempts, and starts the suite's updater when the scheduler task is absent. The task's stored
 * parameters decide its presence, and both the attempt check and the start depend on that answer.
 * No state is kept between calls, so the answers follow the registry as it is at that moment. The
 * two status queries zero their output before reading, so a failed read leaves 0 there.
 */
#include "VekAutoDownload.h"

#include <shlobj.h>

#include <cwchar>
#include <cwctype>

#include "registry/RegistryConstants.h"
#include "system/FormatString.h"
#include "log/Log.h"
#include "registry/ProtectedRegValue.h"
#include "SuiteIntegrationConstants.h"
#include "launch/Task.h"
#include "config/VekRegistry.h"

namespace {

// A plain REG_DWORD of the suite. Anything but 4 bytes of REG_DWORD is a
// type error: the plain read hands other types over as they are, and a
// text "1" would otherwise read as 49.
LONG ReadSuiteDword(const wchar_t* subKey, const wchar_t* valueName, DWORD* value) {
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD bytes = sizeof(data);
  const LONG result = ReadProtectedRegValue(subKey, valueName, &type, &data, &bytes, 0);
  if (result != ERROR_SUCCESS) return result;
  // The caller's variable is written only after this check, so it keeps its earlier content on
  // failure.
  if (type != REG_DWORD || bytes != sizeof(data)) return ERROR_INVALID_DATA;
  *value = data;
  return ERROR_SUCCESS;
}

}  // namespace

int CVekAutoDownload::IsVekAutoDownloadCompleted(int* completed) {
  if (completed == nullptr) return ERROR_INVALID_PARAMETER;
  *completed = 0;
  DWORD value = 0;
  const LONG result = ReadSuiteDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueAutoDownloadComplete, &value);
  if (result != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_NORMAL,
            L"CVekAutoDownload::IsVekAutoDownloadCompleted - Reg entry autodownloadcomplete is not available "
            L"(Autodownload not yet started...)");
    // The output is already 0 here, so a caller has to look at the result to tell "not completed"
    // from "could not be read".
    return result;
  }
  *completed = value == 1 ? 1 : 0;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CVekAutoDownload::IsVekAutoDownloadCompleted - AutodownloadCompleted status = %d.",
            *completed);
  return ERROR_SUCCESS;
}

int CVekAutoDownload::IsAutodownloadMaxAttemptOver(int* maxAttemptOver) {
  if (maxAttemptOver == nullptr) return ERROR_INVALID_PARAMETER;
  *maxAttemptOver = 0;

  DWORD maxRetry = 0;
  // The override key wins, the settings key is read only when that fails, and the default of 3
  // comes last. Neither failure reaches the caller, because result is reused for the trial count
  // below.
  LONG result = ReadSuiteDword(Vek::kAutoDownloadOverrideKeyPath, Vek::kValueMaxRetry, &maxRetry);
  if (result != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to read autodownload trial count from override, error:%d",
              static_cast<int>(result));
    result = ReadSuiteDword(Vek::kAutoDownloadSettingsKeyPath, Vek::kValueMaxRetry, &maxRetry);
    if (result != ERROR_SUCCESS) {
      ZYR_LOGF1(LOG_LEVEL_ERROR,
                L"Failed to read autodownload trial count from core registry so assiging default value, error:%d",
                static_cast<int>(result));
      maxRetry = SuiteIntegration::kDefaultAutoDownloadMaxRetry;
    }
  }

  DWORD trialCount = 0;
  result = ReadSuiteDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, &trialCount);
  if (result != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to read autodownload trial count, error:%d", static_cast<int>(result));
    return result;
  }
  // With a limit of 3, counts 0, 1 and 2 return here with the output still 0, and 3 goes on to the
  // task check. Both values are unsigned, so a limit of 0 counts as reached even before the first
  // attempt.
  if (trialCount < maxRetry) return ERROR_SUCCESS;

  ZYR_LOG(LOG_LEVEL_NORMAL,
          L"Autodownload max rerty already reached, now making sure autodownload task is not present in schduler.");
  // Reaching the limit is not enough: while the task is still in the scheduler the output stays 0
  // and the call still succeeds.
  if (IsAutoDownloadExistInPlatform()) {
    ZYR_LOG(LOG_LEVEL_INFORMATION,
            L"Autodownload max retry reached but autodownload task is STILL present in the scheduler.");
    return ERROR_SUCCESS;
  }
  ZYR_LOG(LOG_LEVEL_INFORMATION,
          L"Autodownload max retry reached and autodownload task is not present in the scheduler as well.");
  *maxAttemptOver = 1;
  return ERROR_SUCCESS;
}

int CVekAutoDownload::GetAutoDownloadCmdParam(std::wstring& parameters) {
  wchar_t buffer[SuiteIntegration::kTaskParamsChars] = {};
  DWORD type = REG_NONE;
  // The size is in bytes, not characters: 260 wide characters make 520 bytes.
  DWORD bytes = sizeof(buffer);
  LONG result = ReadProtectedRegValue(Vek::kAutoDownloadTaskKeyPath, Vek::kValueTaskParams, &type, buffer, &bytes,
                                      Halden::kProtectedFlagContainer);
  // Data of another type is turned into an error, so its bytes are not taken for text below.
  if (result == ERROR_SUCCESS && type != REG_SZ) result = ERROR_INVALID_DATA;
  if (result != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"CVekAutoDownload::GetAutoDownloadCmdParam - %s not found in VEK platform scheduler.",
              SuiteIntegration::kAutoDownloadTaskName);
    return result;
  }
  // The bounded count stops at the end of the buffer, so text that fills it without a terminator
  // is not read past.
  const size_t length = wcsnlen(buffer, SuiteIntegration::kTaskParamsChars);
  if (length != 0) parameters.assign(buffer, length);
  return ERROR_SUCCESS;
}

// The whole text has to match after lower-casing: "/AddFeature" counts as present, "/addfeature
// /x" does not. A failed read also gives false, so an unreadable task makes
// pfSchedulerSetAutoDownload go on to start the updater and lets IsAutodownloadMaxAttemptOver
// report the attempts as used up.
bool CVekAutoDownload::IsAutoDownloadExistInPlatform() {
  std::wstring parameters;
  if (GetAutoDownloadCmdParam(parameters) == ERROR_SUCCESS) {
    for (wchar_t& c : parameters) c = static_cast<wchar_t>(std::towlower(c));
    if (parameters == SuiteIntegration::kAutoDownloadTaskParams) return true;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL,
          L"CVekAutoDownload::IsAutoDownloadExistInPlatform - Autodownload task does not exist in platform scheduler.");
  return false;
}

int CVekAutoDownload::pfSchedulerSetAutoDownload(DWORD waitLimitMs) {
  if (IsAutoDownloadExistInPlatform()) {
    ZYR_LOG(LOG_LEVEL_NORMAL,
            L"CVekAutoDownload::pfSchedulerSetAutoDownload - auto download task already exists in Platform scheduler. "
            L"So no need to add the task again.\n");
    return ERROR_SUCCESS;
  }

  // No updater path is formed without the Program Files folder: a bare
  // "\TarselOnline\..." would name a file at the root of the current drive.
  wchar_t folder[MAX_PATH] = {};
  const HRESULT folderResult = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
  if (FAILED(folderResult) || folder[0] == L'\0') {
    // A Win32 error wrapped in an HRESULT is unwrapped, so 0x80070005 is returned as 5. Other
    // failures, and a success that gave an empty folder, become ERROR_PATH_NOT_FOUND (3), so this
    // branch does not return 0.
    const int error = (FAILED(folderResult) && HRESULT_FACILITY(folderResult) == FACILITY_WIN32)
                          ? static_cast<int>(HRESULT_CODE(folderResult))
                          : ERROR_PATH_NOT_FOUND;
    ZYR_LOGF1(LOG_LEVEL_ERROR,
              L"CVekAutoDownload::pfSchedulerSetAutoDownload - Program Files folder not known. Error code : %d", error);
    return error;
  }
  // The 8.3 form replaces the folder only when it fits; else the long form
  // stays, which names the same folder.
  wchar_t shortFolder[MAX_PATH] = {};
  // On success the returned length leaves out the terminator; when the buffer is too small it is
  // the size needed. Below MAX_PATH therefore means that the short path and its terminator fit,
  // and the copy into folder, which has the same size, cannot overrun.
  const DWORD shortLength = GetShortPathNameW(folder, shortFolder, MAX_PATH);
  if (shortLength != 0 && shortLength < MAX_PATH) wcscpy(folder, shortFolder);

  const std::wstring updater = Halden::FormatString(Vek::kSuiteUpdaterPathFormat, folder);
  CTaskExe task(updater, Vek::kSuiteUpdaterAutoDownloadArg);
  // These options have to be set before Run, which starts the updater under them and gives back
  // the result judged below.
  task.SetRunInUserSession(0);
  task.SetVerifySignature(1);
  task.SetWaitForCompletion(waitLimitMs);
  const int result = task.Run();
  // The exit code 259 is also what a process still running reports.
  const HANDLE process = task.GetProcessHandle();
  // The zero-length wait asks for the process state without blocking, and WAIT_TIMEOUT means it is
  // still running. An updater that ended with exit code 259 of its own fails this test and is
  // logged as a failure below; the caller gets 259 either way.
  if (result == STILL_ACTIVE && process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            Halden::FormatString(L"CVekAutoDownload::pfSchedulerSetAutoDownload - %s %s still runs after %u ms, "
                                 L"no longer waiting for it",
                                 updater.c_str(), Vek::kSuiteUpdaterAutoDownloadArg, waitLimitMs)
                .c_str());
    return STILL_ACTIVE;
  }
  if (result != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            Halden::FormatString(L"CVekAutoDownload::pfSchedulerSetAutoDownload - Failed while executing %s with cmdln "
                                 L"%s. Error code : %d",
                                 updater.c_str(), Vek::kSuiteUpdaterAutoDownloadArg, result)
                .c_str());
    return result;
  }
  // Success rests on the updater's exit code 0; the scheduler's task is not read again here.
  ZYR_LOG(LOG_LEVEL_NORMAL,
          L"CVekAutoDownload::pfSchedulerSetAutoDownload - Successfully attached autodownload task with platform "
          L"scheduler");
  return ERROR_SUCCESS;
}
