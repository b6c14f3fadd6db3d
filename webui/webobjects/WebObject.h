#pragma once
// IUnknown of the scriptable objects over Zyr::DispatchImpl<Itf>: a
// free-threaded reference count, IUnknown / IDispatch / Itf /
// IObjectWithSite, a module lock, and creation that runs
// Derived::FinalConstruct (the host check) before the object is handed out.
// Not aggregatable.
//
// Every object serves one page (CPageSite): its operations begin with
// ServeCaller() and do nothing else when it fails.

#include <windows.h>
#include <ocidl.h>

#include <memory>
#include <new>
#include <utility>

#include "com/ComModule.h"
#include "com/DispatchImpl.h"
#include "PageSite.h"

template <typename Derived, typename Itf>
class WebObject : public Zyr::DispatchImpl<Itf>, public IObjectWithSite {
 public:
  // The signature of Zyr::ClassFactory's T::CreateInstance: an object with
  // a page of its own, served once its container hands it a site.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    std::shared_ptr<CPageSite> page;
    try {
      page = std::make_shared<CPageSite>();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return CreateForPage(std::move(page), iid, out);
  }

  // An object that serves the given page (the objects a root hands out).
  static HRESULT CreateForPage(std::shared_ptr<CPageSite> page, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!page) return E_INVALIDARG;
    Derived* object = new (std::nothrow) Derived();
    if (object == nullptr) return E_OUTOFMEMORY;
    object->page_ = std::move(page);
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
    if (IsEqualIID(iid, IID_IObjectWithSite)) {
      *out = static_cast<IObjectWithSite*>(this);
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

  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override {
    page_->Set(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override { return page_->Get(iid, out); }

 protected:
  WebObject() = default;
  virtual ~WebObject() = default;

  // S_OK when the calling page is served; otherwise E_ACCESSDENIED, and the
  // operation returns it at once.
  HRESULT ServeCaller() { return page_->CheckCaller(); }
  const std::shared_ptr<CPageSite>& Page() const { return page_; }

 private:
  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
  std::shared_ptr<CPageSite> page_;
};
