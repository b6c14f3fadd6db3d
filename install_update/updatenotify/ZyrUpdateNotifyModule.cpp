// The exports of the update-notification COM server.
#include <windows.h>
#include <objbase.h>

#include <iterator>

#include "com/ComServer.h"
#include "InstallUpdateConstants.h"
#include "com/SecureClassFactory.h"
#include "UpdateMgrNotifyImpl.h"
#include "ZyrUpdateNotify.h"

namespace {

Lodestar::CSecureClassFactory<CVqSecureClassFactory> g_updateMgrNotifyFactory(&CUpdateMgrNotifyImpl::CreateInstance);

// The class table holds plain function pointers, so this function leads from its entry to the
// global factory.
HRESULT GetUpdateMgrNotifyFactory(REFIID iid, void** out) { return g_updateMgrNotifyFactory.GetClassObject(iid, out); }

// No ThreadingModel value: the update manager's object lives in its main
// single-threaded apartment.
const Zyr::ComClassEntry kClasses[] = {
    {{&Zyr::UpdateNotify::CLSID_CoUpdateMgrNotifyImpl, Zyr::UpdateNotify::kClassDescription, nullptr, nullptr,
      nullptr, true, &Zyr::UpdateNotify::LIBID_ZyrUpdateNotifyLib, Zyr::UpdateNotify::kTypeLibraryVersion},
     &GetUpdateMgrNotifyFactory},
};

// The COM exports below forward to this object. The entry count is taken from kClasses itself, so
// it follows when a class is added there.
const Zyr::ComServer g_server(kClasses, std::size(kClasses), true);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Turns off the DLL's thread attach and detach notifications, which nothing in DllMain uses.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

// COM asks this before it unloads the DLL; S_FALSE keeps it loaded.
STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }

// regsvr32 calls this for its /i switch, with install FALSE when /u is given too and commandLine
// holding the text after "/i:".
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  return g_server.Install(install, commandLine);
}
