#pragma once
// CZYRServiceAppFactory: creates the service's apps (the OOBE app as audit
// app; the EULA app and the scheduler app as normal apps).

#include "IZYRServiceAppFactory.h"

class CZYRServiceAppFactory : public IZYRServiceAppFactory {
 public:
  CZYRServiceAppFactory() = default;
  ~CZYRServiceAppFactory() override = default;

  DWORD Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) override;
  DWORD CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) override;

 private:
  // Null when the app could not be created.
  static std::shared_ptr<IZYRServiceApp> newEulaApp();
  static std::shared_ptr<IZYRServiceApp> newSchedulerApp();
  static std::shared_ptr<IZYRServiceAuditApp> newOobeApp();
};
