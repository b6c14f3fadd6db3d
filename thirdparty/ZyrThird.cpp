// ZyrThird.dll: tells the suite-download job whether another vendor's
// anti-virus or firewall product is installed.

#include <windows.h>
#include <objbase.h>

#include "system/ScopeExit.h"
#include "ThirdPartyLog.h"
#include "WMIProductDetection.h"
#include "WindowsFirewallManager.h"
#include "WmiSecurityCenter.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" bool __stdcall IsAnyThirdPartyProductInstalled() {
  // COM is left only when this call's entry succeeded: a caller's thread
  // that is already in the multithreaded apartment (RPC_E_CHANGED_MODE)
  // keeps its own COM entry.
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto leave = Halden::MakeScopeExit([entered] {
    if (SUCCEEDED(entered)) CoUninitialize();
  });
  try {
    // The WMI connections and the firewall object live only inside this
    // call and are released before COM is left: the jobs program frees the
    // library after each call, and proxies kept past CoUninitialize would be
    // released under the loader lock into a dead apartment.
    ZyrThird::CWmiSecurityCenter securityCenter;
    ZyrThird::CWindowsFirewallManager firewall;
    ZyrThird::ProductSources sources;
    sources.securityCenter = &securityCenter;
    sources.firewall = &firewall;
    return ZyrThird::DetectThirdPartyProduct(sources);
  } catch (...) {
    THIRD_LOG(LOG_LEVEL_ERROR, L"IsAnyThirdPartyProductInstalled failed with an exception");
    return false;
  }
}
