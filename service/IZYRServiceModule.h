#pragma once
// IZYRServiceModule: what the service layer asks of the service module. Every
// operation returns a Win32 code. OnStart runs on the ServiceMain thread; the
// others on the SCM's control-handler thread, where nothing may wait without
// a bound.

#include <windows.h>

class IZYRServiceModule {
 public:
  virtual DWORD OnStart() = 0;
  virtual DWORD OnStop() = 0;
  virtual DWORD OnShutdown() = 0;
  // which: Zyr::Service::kStandbyEntered or kStandbyLeft.
  virtual DWORD OnConnectedStandby(DWORD which) = 0;
  virtual DWORD OnSafeMode(bool* safeMode) = 0;
  virtual DWORD OnSessionChange() = 0;

 protected:
  ~IZYRServiceModule() = default;
};
