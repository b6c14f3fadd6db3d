#pragma once
// IZYRServiceAuditApp: the service's audit app (the OOBE app). It runs first;
// when the OOBE phase is over it sets, once, the event registered with
// RegisterNotifier (the module's normal-start event, which stays the
// module's). GetState hands out kOobePhaseOver when that phase is over.

#include <windows.h>

class IZYRServiceAuditApp {
 public:
  static constexpr DWORD kOobePhaseOver = 2;

  virtual DWORD Start() = 0;
  virtual DWORD Stop() = 0;
  virtual DWORD GetState(DWORD* state) = 0;
  virtual DWORD RegisterNotifier(HANDLE* notifier) = 0;
  // Called on the service's control-handler thread: it must not block.
  virtual DWORD UserSessionChange() = 0;

 protected:
  ~IZYRServiceAuditApp() = default;
};
