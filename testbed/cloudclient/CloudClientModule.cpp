// The exports of the cloud-client stand-in: one class, ThreadingModel Both,
// registered for the machine.
#include <windows.h>

#include <iterator>

#include "com/ClassFactory.h"
#include "CloudClientObject.h"
#include "com/ComServer.h"
#include "instru/InstruConstants.h"

namespace {

// Ties the class id to the factory getter for CCloudClientObject. The two nulls before the getter
// stand where a type library and its version would go, so the class names neither.
const Zyr::ComClassEntry kClasses[] = {
    {{&Zyr::kCloudClientClsid, L"RUQ cloud client (test stand-in)", L"Both", nullptr, nullptr, false, nullptr,
      nullptr},
     &Zyr::ClassFactory<CCloudClientObject>::GetClassObject},
};

// Has to stay below the table, as globals are set up in the order they are defined in a file.
const Zyr::ComServer g_server(kClasses, std::size(kClasses), false);

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }
