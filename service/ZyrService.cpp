// ZyrService: the framework's Windows service program.

#include <windows.h>

#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "ServiceConstants.h"
#include "ServiceEntry.h"
#include "sync/Thread.h"
#include "ZYRServiceImpl.h"

int wmain(int argc, wchar_t** argv) {
  Halden::RestrictDllSearchPath();
  SetLoggingNames(nullptr, Zyr::Service::kLogGroupName, nullptr, nullptr, 0);
  ZYR_LOG(LOG_LEVEL_INFORMATION, L"Starting ZyrService...");
  ZYR_LOG(LOG_LEVEL_NORMAL, L"[Task Execution]---- START ---------");
  ZYR_LOG(LOG_LEVEL_ERROR, L"Process Started");

  int exitCode = 0;
  {
    CZYRServiceImpl service;
    SetServiceObject(&service);
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<LPWSTR>(Zyr::Service::kServiceName), ServiceMain},
        {nullptr, nullptr},
    };
    // Blocks until the service has stopped.
    if (!StartServiceCtrlDispatcherW(table)) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Process Exit - ERROR_FAIL");
      exitCode = -1;
    } else {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Service Application End");
      ZYR_LOG(LOG_LEVEL_ERROR, L"Process Exit- ERROR_SUCCESS");
    }
    SetServiceObject(nullptr);
  }

  // A worker thread that outlived the stop bound may still use what the
  // runtime tears down after wmain returns; ending the process here stops
  // every thread before any of that teardown runs.
  if (CThread::RunningThreadCount() > 0) ExitProcess(static_cast<UINT>(exitCode));
  return exitCode;
}
