#pragma once
// IZYRServiceApp: a normal app of the service (EULA app, scheduler app). The
// module thread drives every app: PreStart and Start after the OOBE phase,
// InStandby and OutofStandby with connected standby, Stop at service stop.
// Results are Win32 codes; the module does not act on them.

#include <windows.h>

class IZYRServiceApp {
 public:
  virtual DWORD PreStart() = 0;
  virtual DWORD Start() = 0;
  virtual DWORD InStandby() = 0;
  virtual DWORD OutofStandby() = 0;
  virtual DWORD Stop() = 0;
  virtual ~IZYRServiceApp() = default;
};
