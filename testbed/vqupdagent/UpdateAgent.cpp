// Stand-in of the maker's update agent: an in-process COM server whose class
// object answers only IVqClassFactory and makes IUpdateAgent objects. Its
// DllMain records every load, so a test can tell whether any of its code
// ran in a process. What it is asked and how it answers: UpdateStandIn.h.

#include <windows.h>
#include <objbase.h>

#include <iterator>

#include "InstallUpdateConstants.h"
#include "UpdateAgentObject.h"
#include "VqUpdateManager.h"
#include "com/ComModule.h"
#include "com/ComServer.h"

namespace {

class CAgentClassObject final : public IVqUpdClassFactory {
 public:
  static HRESULT GetClassObject(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CAgentClassObject* object = new CAgentClassObject();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IVqUpdClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IVqUpdClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** out) override {
    return UpdateStandIn::CUpdateAgent<Zyr::ComModule::LockHolder>::Create(iid, out);
  }

 private:
  ~CAgentClassObject() = default;

  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};

const Zyr::ComClassEntry kClasses[] = {
    {{&Zyr::Updater::CLSID_UpdateAgent, L"Update agent (test stand-in)", L"Both", nullptr, nullptr, false, nullptr,
      nullptr},
     &CAgentClassObject::GetClassObject},
};

const Zyr::ComServer g_server(kClasses, std::size(kClasses), false);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(instance, path, MAX_PATH + 1);
    UpdateStandIn::Record({UpdateStandIn::kRecordAgentLoad, path});
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }
