/*
 * Connects the status sequences of CWinServiceBase to the service module: each hook logs, and all
 * but pause and continue pass the event on to module_. Stop and shutdown return to the base class
 * only after polling for worker threads, because the base reports stopped as soon as the hook is
 * back.
 */
#include "ZYRServiceImpl.h"

#include "log/Log.h"
#include "ServiceConstants.h"
#include "sync/Thread.h"
#include "ZYRServiceModule.h"

CZYRServiceImpl::CZYRServiceImpl()
    : CZYRServiceImpl(std::make_shared<CZYRServiceModule>(), SystemApi::Windows()) {}

CZYRServiceImpl::CZYRServiceImpl(std::shared_ptr<IZYRServiceModule> module, SystemApi api)
    : CWinServiceBase(Zyr::Service::kServiceName, true, true, false, std::move(api)), module_(std::move(module)) {}

CZYRServiceImpl::~CZYRServiceImpl() = default;

DWORD CZYRServiceImpl::QuerySafeMode(bool* safeMode) { return module_->OnSafeMode(safeMode); }

void CZYRServiceImpl::OnStart(DWORD argc, LPWSTR* argv) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService -  Service is started ");
  // The module's result is not passed on: when its database or factory setup fails, running is
  // still reported and the service idles without a module thread.
  module_->OnStart();
}

void CZYRServiceImpl::OnStop() {
  // Taken before the module's stop, so that the time spent there counts against the bound: a
  // module stop of 8000 ms leaves 8000 ms less for the wait.
  const ULONGLONG arrived = GetTickCount64();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService -  Service is stopping ");
  module_->OnStop();
  waitForWorkerThreads(arrived);
}

void CZYRServiceImpl::OnPause() { ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - ONPAUSE"); }

void CZYRServiceImpl::OnContinue() { ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - ONCONTINUE"); }

void CZYRServiceImpl::OnShutdown() {
  const ULONGLONG arrived = GetTickCount64();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - Service is shuting down , os shutdown");
  module_->OnShutdown();
  waitForWorkerThreads(arrived);
}

void CZYRServiceImpl::InConnectedStandBy() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - In Connected standby");
  module_->OnConnectedStandby(Zyr::Service::kStandbyEntered);
}

void CZYRServiceImpl::OutOfConnectedStandBy() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - Out of Connected standby");
  module_->OnConnectedStandby(Zyr::Service::kStandbyLeft);
}

void CZYRServiceImpl::OnSessionChange() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"ZyrService - On Session Change");
  module_->OnSessionChange();
}

void CZYRServiceImpl::waitForWorkerThreads(ULONGLONG controlArrived) {
  // The module thread, or an app thread it stopped, may outlive the module's
  // bounded stop. Reporting stopped then would let the process end under a
  // running thread; so progress is reported while one runs, up to the bound.
  ULONGLONG lastReport = GetTickCount64();
  // Without a running thread this returns at once, with no sleep and no extra report.
  while (CThread::RunningThreadCount() > 0) {
    const ULONGLONG now = GetTickCount64();
    if (now - controlArrived >= Zyr::Service::kStopCompletionBoundMs) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Worker threads still running after the stop bound: %d",
                static_cast<int>(CThread::RunningThreadCount()));
      return;
    }
    if (now - lastReport >= Zyr::Service::kStopProgressIntervalMs) {
      // Each report carries a new checkpoint, which shows the SCM that the stop still advances.
      ReportStatus(SERVICE_STOP_PENDING, 0, Zyr::Service::kStopPendingWaitHintMs);
      lastReport = now;
    }
    // The bound is checked once per round, so the wait can overrun it by about one sleep.
    Sleep(50);
  }
}
