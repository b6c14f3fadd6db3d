#pragma once
// The standard class object of a COM class T, for DllGetClassObject:
//
//   HRESULT T::CreateInstance(IUnknown* outer, REFIID iid, void** out);
//
// creates one object (T decides whether it can be aggregated) and answers
// iid; CreateInstance here has already checked out and cleared *out. Each
// class object is made on request, holds a module lock while it lives, and
// LockServer adds or removes one.

#include <objbase.h>
#include <unknwn.h>

#include <new>

#include "com/ComModule.h"

namespace Zyr {

template <typename T>
class ClassFactory final : public IClassFactory {
 public:
  // Makes a class object and asks it for iid (the signature of
  // ComClassEntry::getClassObject).
  static HRESULT GetClassObject(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    ClassFactory* factory = new (std::nothrow) ClassFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = ::InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return T::CreateInstance(outer, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ComModule::Instance().Lock();
    } else {
      ComModule::Instance().Unlock();
    }
    return S_OK;
  }

 private:
  ClassFactory() = default;
  ~ClassFactory() = default;

  volatile LONG references_ = 1;
  ComModule::LockHolder moduleLock_;
};

}  // namespace Zyr
