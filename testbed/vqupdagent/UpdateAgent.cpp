// Stand-in of the maker's update agent: an in-process COM server whose class
// object answers only IVqClassFactory and makes IUpdateAgent objects. Its
// DllMain records every load, so a test can tell whether any of its code
// ran in a process. What it is asked and how it answers: UpdateStandIn.h.

#include <windows.h>
#include <objbase.h>

#include <iterator>
#include <string>

#include "InstallUpdateConstants.h"
#include "UpdateStandIn.h"
#include "VqUpdateManager.h"
#include "com/ComModule.h"
#include "com/ComServer.h"

namespace {

class CUpdateAgent final : public IUpdateAgent {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IUpdateAgent)) return E_NOINTERFACE;
    *out = static_cast<IUpdateAgent*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused13() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE RegisterUpdateSetting(BSTR packageClass, BSTR updateSettingXml) override {
    UpdateStandIn::Record({UpdateStandIn::kRecordRegisterUpdateSetting, Text(packageClass), Text(updateSettingXml)});
    return static_cast<HRESULT>(UpdateStandIn::ReadNumber(UpdateStandIn::kValueRegisterResult, S_OK));
  }

 private:
  ~CUpdateAgent() = default;
  static std::wstring Text(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};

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
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CUpdateAgent* agent = new CUpdateAgent();
    const HRESULT hr = agent->QueryInterface(iid, out);
    agent->Release();
    return hr;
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
