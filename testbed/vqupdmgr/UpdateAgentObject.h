#pragma once
// The update agent stand-in's object, served in process by vqupdagent.dll
// and out of process by VqUpdMgr.exe: it records every registration of an
// update setting and answers it as configured (UpdateStandIn.h).
//
// Lifetime is a member type of the server's choice that counts the live
// objects of its module (made with the object, destroyed with it).

#include <windows.h>
#include <objbase.h>

#include <string>

#include "UpdateStandIn.h"
#include "VqUpdateManager.h"

namespace UpdateStandIn {

template <typename Lifetime>
class CUpdateAgent final : public IUpdateAgent {
 public:
  // The new object's interface iid (one reference, the caller's).
  static HRESULT Create(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CUpdateAgent* agent = new CUpdateAgent();
    const HRESULT hr = agent->QueryInterface(iid, out);
    agent->Release();
    return hr;
  }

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
    Record({kRecordRegisterUpdateSetting, Text(packageClass), Text(updateSettingXml)});
    return static_cast<HRESULT>(ReadNumber(kValueRegisterResult, S_OK));
  }

 private:
  CUpdateAgent() = default;
  ~CUpdateAgent() = default;
  static std::wstring Text(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

  volatile LONG references_ = 1;
  Lifetime lifetime_;
};

}  // namespace UpdateStandIn
