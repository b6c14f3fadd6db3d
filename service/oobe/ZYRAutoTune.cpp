#include "ZYRAutoTune.h"

#include "config/ConfigConstants.h"
#include "launch/Task.h"
#include "launch/VqWin32API.h"
#include "log/Log.h"
#include "oobe/OobeConstants.h"

using namespace Zyr::Service;

namespace {

// The launcher with the user-session entry points of the caller's choice.
class IdleMonitorTask : public CTaskExe {
 public:
  IdleMonitorTask(const std::wstring& path, CVqWin32API* win32) : CTaskExe(path, L""), win32_(win32) {}

 protected:
  CVqWin32API* Win32Api() override { return win32_; }

 private:
  CVqWin32API* win32_;
};

}  // namespace

CZYRAutoTune::CZYRAutoTune(std::shared_ptr<CZYRRegConfig> config, std::shared_ptr<CVqWin32API> win32)
    : settings_(config ? std::move(config) : std::make_shared<CZYRRegConfig>()), win32_(std::move(win32)) {}

CZYRAutoTune::~CZYRAutoTune() = default;

DWORD CZYRAutoTune::runAutoTune(HANDLE exitEvent) {
  const DWORD result = canRunAutoTune() ? waitForAutoTuneComplete(exitEvent) : 0;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Autotune complete. ");
  return result;
}

bool CZYRAutoTune::canRunAutoTune() {
  std::wstring text;
  settings_.GetPartnerString(Zyr::kValueAutoTune, text);
  if (text == kAutoTuneDisabled) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Skipping Autotune");
    return false;
  }
  return true;
}

DWORD CZYRAutoTune::waitForAutoTuneComplete(HANDLE exitEvent) {
  std::wstring folder;
  if (settings_.GetCoreInstallDir(folder) != 0 || folder.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error encountered when reading the path.");
    return ERROR_BAD_ARGUMENTS;
  }
  const std::wstring path = folder + L"\\" + kOobeSentryFileName;

  // The launcher checks the signature with the file held open until the
  // process exists, and owns (and closes) the process handle.
  IdleMonitorTask task(path, win32_.get());
  task.SetRunInUserSession(1);
  const int error = task.Execute();
  HANDLE process = task.GetProcessHandle();
  // A refused signature is logged by the launcher.
  if (error == ERROR_INVALID_PARAMETER) return ERROR_INVALID_PARAMETER;
  if (error != 0 || process == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to launch auto tune process. Errorcode:%d", error);
    return error != 0 ? static_cast<DWORD>(error) : ERROR_INTERNAL_ERROR;
  }

  // The monitor's own answer (idle or time-out) does not matter, only that
  // it ended; a stop of the service ends the wait at once. The caller is told
  // a stop apart from the monitor's end: a stop is not the end of the idle
  // period.
  HANDLE handles[] = {exitEvent, process};
  const DWORD wait = WaitForMultipleObjectsEx(2, handles, FALSE, INFINITE, FALSE);
  if (wait == WAIT_FAILED) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Wait failed for autotune , errorcode:%d", static_cast<int>(GetLastError()));
    return 0xFFFFFFFF;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OOBE and Autotune complete. ");
  return wait == WAIT_OBJECT_0 ? ERROR_SHUTDOWN_IN_PROGRESS : 0;
}
