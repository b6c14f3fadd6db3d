// ZyrHelper: runs the commands of its command line (see
// ZyrHelperCmdLineHandler.h) and ends with the OR of their results.

#include <windows.h>

#include "HelperConstants.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "util/YxCommandLine.h"
#include "ZyrHelperCmdLineHandler.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  Halden::RestrictDllSearchPath();
  SetLoggingNames(nullptr, Helper::kLogGroupName, nullptr, nullptr, 0);
  ZYR_LOG(LOG_LEVEL_INFORMATION, Helper::kTextStarting);

  int result = 0;
  {
    CZyrHelperCmdLineHandler handler;
    result = handler.ExecuteCmds(CYxCommandLine::ArgumentsOf(::GetCommandLineW()));
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextEnd);
  return result;
}
