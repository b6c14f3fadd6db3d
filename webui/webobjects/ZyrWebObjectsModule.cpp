// The exports of ZyrWebObjects.dll: plain class factories for the four
// scriptable classes (each object checks its host while it is made),
// self-registration of the classes and the type library.
#include <windows.h>
#include <objbase.h>

#include <iterator>

#include "CYXRegistry.h"
#include "CYXSystem.h"
#include "CZyrFileDisp.h"
#include "CZyrWebObjects.h"
#include "com/ClassFactory.h"
#include "com/ComServer.h"
#include "WebUiConstants.h"
#include "ZyrWebObjects.h"

namespace {

// Each row pairs a class's registration data with the function that gives out its class factory.
// The rows share the threading model, type library and version, so a change to one of those
// constants affects all four classes.
const Zyr::ComClassEntry kClasses[] = {
    {{&CLSID_ZyrWebObjects, WebUi::kWebObjectsClassText, WebUi::kThreadingModel, nullptr, nullptr, true,
      &LIBID_ZyrWebObjectsLib, WebUi::kTypeLibraryVersion},
     &Zyr::ClassFactory<CZyrWebObjects>::GetClassObject},
    {{&CLSID_YXRegistry, WebUi::kRegistryClassText, WebUi::kThreadingModel, nullptr, nullptr, true,
      &LIBID_ZyrWebObjectsLib, WebUi::kTypeLibraryVersion},
     &Zyr::ClassFactory<CYXRegistry>::GetClassObject},
    {{&CLSID_ZYRFile, WebUi::kFileClassText, WebUi::kThreadingModel, nullptr, nullptr, true,
      &LIBID_ZyrWebObjectsLib, WebUi::kTypeLibraryVersion},
     &Zyr::ClassFactory<CZyrFileDisp>::GetClassObject},
    {{&CLSID_YXSystem, WebUi::kSystemClassText, WebUi::kThreadingModel, nullptr, nullptr, true,
      &LIBID_ZyrWebObjectsLib, WebUi::kTypeLibraryVersion},
     &Zyr::ClassFactory<CYXSystem>::GetClassObject},
};

// Defined after kClasses because objects in one source file are initialized in order of
// definition. The count comes from the table itself, so an added row is included without another
// edit.
const Zyr::ComServer g_server(kClasses, std::size(kClasses), true);

}  // namespace

// Turns off the thread attach and detach calls, which this function has no use for. It runs under
// the loader lock, so work that loads libraries or waits for threads must stay out of it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

// COM asks this before it unloads the library: S_OK permits that, S_FALSE keeps it loaded.
STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }

// regsvr32 calls this for its /i switch and passes the text after the colon as commandLine; with
// /u as well, install is FALSE.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  return g_server.Install(install, commandLine);
}
