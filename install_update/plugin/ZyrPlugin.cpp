#include "system/LastError.h"
#include "ZyrPlugin.h"

#include <string>

#include "DefaultInstaller.h"
#include "system/FormatString.h"
#include "InstallUpdateConstants.h"
#include "log/Log.h"
#include "launch/LaunchConstants.h"
#include "launch/Task.h"
#include "config/VekRegistry.h"
#include "com/VqValidateAddress.h"

namespace {

const wchar_t* TextOrEmpty(const wchar_t* text) { return text != nullptr ? text : L""; }

bool IsMissing(const wchar_t* text) { return text == nullptr || *text == L'\0'; }

using Halden::LastErrorOrInternal;

// The module that holds the caller's code must carry a trusted signature.
DWORD ValidateCaller(const void* returnAddress) {
  const int result = VqValidateAddress(returnAddress);
  if (result != 0) ZYR_LOGF1(LOG_LEVEL_ERROR, L"VqValidateAddress() failed. ReturnCode: %d", result);
  return static_cast<DWORD>(result);
}

DWORD InvalidParameters() {
  ZYR_LOG(LOG_LEVEL_ERROR, L"Pass in parameters is invalid");
  return ERROR_INVALID_PARAMETER;
}

// The host is foreign code: no exception may leave an export.
DWORD ExceptionAtExport() {
  ZYR_LOG(LOG_LEVEL_ERROR, L"Unexpected failure in the installer plug-in");
  return ERROR_NOT_ENOUGH_MEMORY;
}

// Runs the package's installer and waits for it: 0 when it ended with exit
// code 0; else the start's error or the installer's exit code.
DWORD RunInstaller(const wchar_t* folder) {
  CopyDefaultInstallerToPath(Vek::kInstallerFileName, folder);

  const std::wstring commandLine = Halden::FormatString(Zyr::Plugin::kCommandLineFormat, folder,
                                                        Vek::kInstallerFileName, Zyr::Plugin::kInstallerArguments);
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"Running installer: %s.", commandLine.c_str());

  // The installer comes with a downloaded package: it is started only after
  // its signature check, from its full path, with the package folder as its
  // working folder, and it inherits none of the host's handles. It shows its
  // windows on the interactive desktop, not on the desktop of the host (a
  // service's, when the update manager runs as one).
  CTaskExe task(std::wstring(folder) + L"\\" + Vek::kInstallerFileName, Zyr::Plugin::kInstallerArguments);
  task.SetDesktop(Zyr::kInteractiveDesktop);
  const int started = task.Run();
  HANDLE process = task.GetProcessHandle();
  if (started != 0 || process == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to launch product installer.");
    return started != 0 ? static_cast<DWORD>(started) : static_cast<DWORD>(ERROR_INTERNAL_ERROR);
  }
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    const DWORD error = LastErrorOrInternal();
    ZYR_LOG(LOG_LEVEL_ERROR, L"Wait failed on product installer process.");
    return error;
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) {
    const DWORD error = LastErrorOrInternal();
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to GetExitCodeProcess of product installer.");
    return error;
  }
  if (exitCode != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Product installer ended with exit code %d.", static_cast<int>(exitCode));
  }
  return exitCode;
}

DWORD InstallAppFrom(const void* caller, const wchar_t* application, const wchar_t* folder, int* done) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"InstallApp %s", TextOrEmpty(folder));
  if (done == nullptr) return InvalidParameters();
  *done = 0;
  const DWORD check = ValidateCaller(caller);
  if (check != 0) return check;
  if (IsMissing(application) || IsMissing(folder)) return InvalidParameters();

  const DWORD result = RunInstaller(folder);
  // Done only when the installer ran to success: the post-install steps
  // depend on it, and a failed installation must not be reported as one.
  if (result == 0) *done = 1;
  return result;
}

DWORD PostInstallAppFrom(const void* caller, const wchar_t* application, const wchar_t* folder, int installed) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"PostInstallApp %s", TextOrEmpty(folder));
  const DWORD check = ValidateCaller(caller);
  if (check != 0) return check;
  if (IsMissing(application) || IsMissing(folder)) return InvalidParameters();
  if (installed != 0) return 0;
  ZYR_LOGF1(LOG_LEVEL_ERROR, L"Installation for %s was failed. We don't call post-install steps", application);
  return ERROR_INVALID_DATA;
}

DWORD AddNewFeatureFrom(const void* caller, const wchar_t* application, const wchar_t* folder, int* done) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"AddNewFeature %s", TextOrEmpty(folder));
  if (done == nullptr) return InvalidParameters();
  *done = 0;
  const DWORD check = ValidateCaller(caller);
  if (check != 0) return check;

  // Through the exports themselves: their caller checks examine this module.
  PreInstallApp(application, folder);
  int installed = 0;
  const DWORD installResult = InstallApp(application, folder, &installed);
  const DWORD postResult = PostInstallApp(application, folder, installed);
  // The one-call form reports what the installation did, as the three calls
  // would have: a refused, invalid or failed installation is no success.
  *done = installed;
  return installResult != 0 ? installResult : postResult;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Each checked export takes its own return address first; none of them may
// be inlined into a caller, or the address would be another function's.

DWORD WINAPI PrepareInstallation(const wchar_t* text) {
  try {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"PrepareInstallation %s", TextOrEmpty(text));
    return 0;
  } catch (...) {
    return ExceptionAtExport();
  }
}

DWORD WINAPI PreInstallApp(const wchar_t*, const wchar_t* folder) {
  try {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"PreInstallApp %s", TextOrEmpty(folder));
    return 0;
  } catch (...) {
    return ExceptionAtExport();
  }
}

__attribute__((noinline)) DWORD WINAPI InstallApp(const wchar_t* application, const wchar_t* folder, int* done) {
  const void* caller = __builtin_return_address(0);
  try {
    return InstallAppFrom(caller, application, folder, done);
  } catch (...) {
    return ExceptionAtExport();
  }
}

__attribute__((noinline)) DWORD WINAPI PostInstallApp(const wchar_t* application, const wchar_t* folder,
                                                      int installed) {
  const void* caller = __builtin_return_address(0);
  try {
    return PostInstallAppFrom(caller, application, folder, installed);
  } catch (...) {
    return ExceptionAtExport();
  }
}

__attribute__((noinline)) DWORD WINAPI AddNewFeature(const wchar_t* application, const wchar_t* folder, int* done) {
  const void* caller = __builtin_return_address(0);
  try {
    return AddNewFeatureFrom(caller, application, folder, done);
  } catch (...) {
    return ExceptionAtExport();
  }
}

DWORD WINAPI FinalizeInstallation() {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"FinalizeInstallation ");
    return 0;
  } catch (...) {
    return ExceptionAtExport();
  }
}
