// ZyrUpdater: drives the maker's update manager for the framework's package
// class with the commands of its command line (see ZyrUpdateCommandline.h)
// and ends with the OR of their results. A windowless GUI-subsystem program.

#include <windows.h>

#include "InstallUpdateConstants.h"
#include "ZyrUpdateCommandline.h"
#include "log/Log.h"
#include "system/LibraryLoading.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  Halden::RestrictDllSearchPath();
  SetLoggingNames(nullptr, Zyr::Updater::kLogGroupName, nullptr, nullptr, 0);
  ZYR_LOG(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextStarting);
  ZYR_LOG(LOG_LEVEL_NORMAL, Zyr::Updater::kTextStart);

  int result = 0;
  try {
    CZyrUpdateCommandline commands;
    result = commands.ExecuteCmds(CYxCommandLine::ArgumentsOf(::GetCommandLineW()));
  } catch (...) {
    // Out of memory for a text, or any other failure no handler expected.
    ZYR_LOG(LOG_LEVEL_ERROR, Zyr::Updater::kTextUnexpectedFailure);
    result = Zyr::Updater::kExceptionExitCode;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Zyr::Updater::kTextEnd);
  return result;
}
