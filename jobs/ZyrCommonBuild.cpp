// ZyrCommonBuild: the framework's jobs program. The scheduler starts it with
// "/context=N"; it runs that one job and ends with 0.

#include <windows.h>

#include "JobsConstants.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "ZyrCommonBuildMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  Halden::RestrictDllSearchPath();
  SetLoggingNames(nullptr, Jobs::kLogGroupName, nullptr, nullptr, 0);
  return ZyrCommonBuildMain(commandLine);
}
