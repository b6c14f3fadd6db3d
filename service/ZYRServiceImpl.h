#pragma once
// CZYRServiceImpl: the framework's service object. Each control is logged and
// forwarded to the service module. A stop or shutdown also waits, bounded,
// for the worker threads that the module's own bounded stop left running,
// reporting progress meanwhile, so that stopped is reported only once no
// worker runs (or the bound has passed).

#include <windows.h>

#include <memory>

#include "IZYRServiceModule.h"
#include "WinServiceBase.h"

class CZYRServiceImpl : public CWinServiceBase {
 public:
  // "ZyrService", can stop and shut down, cannot pause; with a
  // CZYRServiceModule.
  CZYRServiceImpl();
  CZYRServiceImpl(std::shared_ptr<IZYRServiceModule> module, SystemApi api);
  ~CZYRServiceImpl() override;

  DWORD QuerySafeMode(bool* safeMode);

 protected:
  void OnStart(DWORD argc, LPWSTR* argv) override;
  void OnStop() override;
  void OnPause() override;
  void OnContinue() override;
  void OnShutdown() override;
  void InConnectedStandBy() override;
  void OutOfConnectedStandBy() override;
  void OnSessionChange() override;

 private:
  void waitForWorkerThreads(ULONGLONG controlArrived);

  std::shared_ptr<IZYRServiceModule> module_;
};
