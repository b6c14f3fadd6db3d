/*
 * Identifies Windows with a new proxy per call, turning kWindowsOther into kWindowsVersionUnknown.
 */
#include "system/WindowsVersion.h"

#include "system/OSInfoProxy.h"

namespace Halden {

int GetWindowsVersionCode() {
  internal::OSInfoProxy<WinOSVersionAPI> proxy;
  const int code = proxy.GetVersionCode();
  return code == kWindowsOther ? kWindowsVersionUnknown : code;
}

}  // namespace Halden
