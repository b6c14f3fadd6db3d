// The exports of the integration server and its module.
#include <windows.h>
#include <objbase.h>

#include <iterator>

#include "com/ComServer.h"
#include "com/SecureClassFactory.h"
#include "ZyrIntegrate.h"
#include "ZyrIntegration.h"

namespace {

// The module's own state beside the kit's lock count: a critical section made
// when the library is loaded; the library refuses to load without it.
class CZYRIntegrateModule {
 public:
  bool Init() {
    initialised_ = ::InitializeCriticalSectionAndSpinCount(&section_, 0) != FALSE;
    return initialised_;
  }
  void Term() {
    if (initialised_) ::DeleteCriticalSection(&section_);
    initialised_ = false;
  }

 private:
  CRITICAL_SECTION section_ = {};
  bool initialised_ = false;
};

CZYRIntegrateModule g_module;

// Cached for the life of the module; holds no module lock of its own.
Lodestar::CSecureClassFactory<CVqSecureClassFactory> g_integrationFactory(&CZyrIntegration::CreateInstance);

HRESULT GetIntegrationClassObject(REFIID iid, void** out) { return g_integrationFactory.GetClassObject(iid, out); }

const Zyr::ComClassEntry kClasses[] = {
    {{&CLSID_ZyrIntegration, L"ZyrIntegration Class", L"Both", nullptr, nullptr, false, &LIBID_ZYRIntegrateLib,
      L"1.0"},
     &GetIntegrationClassObject},
};

const Zyr::ComServer g_server(kClasses, std::size(kClasses), true);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    return g_module.Init() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) g_module.Term();
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  return g_server.Install(install, commandLine);
}
