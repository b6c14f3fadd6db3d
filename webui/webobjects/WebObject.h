#pragma once
// IUnknown of the scriptable objects over Zyr::DispatchImpl<Itf>: a
// free-threaded reference count, IUnknown / IDispatch / Itf, a module lock,
// and creation that runs Derived::FinalConstruct (the host check) before the
// object is handed out. Not aggregatable.

#include <windows.h>

#include <new>

#include "com/ComModule.h"
#include "com/DispatchImpl.h"

template <typename Derived, typename Itf>
class WebObject : public Zyr::DispatchImpl<Itf> {
 public:
  // The signature of Zyr::ClassFactory's T::CreateInstance.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Derived* object = new (std::nothrow) Derived();
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(Itf))) {
      *out = static_cast<Itf*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = ::InterlockedDecrement(&references_);
    if (count == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(count);
  }

 protected:
  WebObject() = default;
  virtual ~WebObject() = default;

 private:
  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};
