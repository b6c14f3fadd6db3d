#include "ZYRServiceAppFactory.h"

#include "log/Log.h"
#include "eula/ZYREulaApp.h"
#include "scheduler/ZYRSchedulerApp.h"

std::shared_ptr<IZYRServiceApp> CZYRServiceAppFactory::newEulaApp() { return std::make_shared<CZYREulaApp>(); }

std::shared_ptr<IZYRServiceApp> CZYRServiceAppFactory::newSchedulerApp() { return std::make_shared<CZYRSchedulerApp>(); }

// The OOBE app is not part of this build yet: until it is, it counts as an
// app that could not be created, and the service runs without it.
std::shared_ptr<IZYRServiceAuditApp> CZYRServiceAppFactory::newOobeApp() { return nullptr; }

DWORD CZYRServiceAppFactory::Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) {
  std::shared_ptr<IZYRServiceApp> eula = newEulaApp();
  if (!eula) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to create eula application");
    return ERROR_INTERNAL_ERROR;
  }
  apps.push_back(std::move(eula));

  std::shared_ptr<IZYRServiceApp> scheduler = newSchedulerApp();
  if (!scheduler) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to create scheduler application");
    return ERROR_INTERNAL_ERROR;
  }
  apps.push_back(std::move(scheduler));
  return 0;
}

DWORD CZYRServiceAppFactory::CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) {
  std::shared_ptr<IZYRServiceAuditApp> oobe = newOobeApp();
  if (!oobe) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to create oobe application");
    return ERROR_INTERNAL_ERROR;
  }
  app = std::move(oobe);
  return 0;
}
