#pragma once
// Halden::WinOSVersionAPI: the system's version test, behind a virtual call so
// that tests can answer it for any Windows version.

#include <windows.h>

namespace Halden {

class WinOSVersionAPI {
 public:
  virtual ~WinOSVersionAPI() = default;

  // VerifyVersionInfoW: true when the running system meets every condition.
  virtual bool VerifyVersion(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);
};

}  // namespace Halden
