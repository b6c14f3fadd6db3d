#pragma once
// IZYRServiceAppFactory: creates the service's apps. Create appends the normal
// apps in the order the module drives them (EULA app, then scheduler app);
// CreateAuditApp hands out the OOBE app. 0, or 1359 when an app could not be
// created.

#include <windows.h>

#include <memory>
#include <vector>

#include "IZYRServiceApp.h"
#include "IZYRServiceAuditApp.h"

class IZYRServiceAppFactory {
 public:
  virtual DWORD Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) = 0;
  virtual DWORD CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) = 0;
  virtual ~IZYRServiceAppFactory() = default;
};
