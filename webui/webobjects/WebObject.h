#pragma once
// IUnknown of the scriptable objects over Zyr::DispatchImpl<Itf>: a
// free-threaded reference count, IUnknown / IDispatch / Itf / IDispatchEx /
// IObjectWithSite, a module lock, and creation that runs
// Derived::FinalConstruct (the host check) before the object is handed out.
// Not aggregatable.
//
// Every object serves one page (CPageSite): its operations begin with
// ServeCaller() and do nothing else when it fails. Script engines call
// through IDispatchEx::InvokeEx and name the calling script's host there; a
// call from a document of another site (a frame inside the start page) is
// refused before the operation runs.

#include <windows.h>
#include <dispex.h>
#include <ocidl.h>

#include <memory>
#include <new>
#include <utility>

#include "com/ComModule.h"
#include "com/DispatchImpl.h"
#include "PageSite.h"

template <typename Derived, typename Itf>
class WebObject : public Zyr::DispatchImpl<Itf>, public IDispatchEx, public IObjectWithSite {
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
    if (IsEqualIID(iid, __uuidof(IDispatchEx))) {
      *out = static_cast<IDispatchEx*>(this);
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

  // IDispatch, one for Itf and IDispatchEx.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return Dispatch::GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override {
    return Dispatch::GetTypeInfo(index, lcid, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    return Dispatch::GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    return Dispatch::Invoke(id, iid, lcid, flags, parameters, result, exception, argumentError);
  }

  // IDispatchEx: the operations of Itf, no members added or removed.
  HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD, DISPID* id) override {
    if (id == nullptr) return E_POINTER;
    LPOLESTR names[] = {name};
    return GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
  }
  HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO* exception, IServiceProvider* caller) override {
    if (caller != nullptr) {
      const HRESULT served = CPageSite::CheckCallingDocument(caller);
      if (FAILED(served)) return served;
    }
    UINT argumentError = 0;
    return Invoke(id, IID_NULL, lcid, flags, parameters, result, exception, &argumentError);
  }
  HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }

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
  using Dispatch = Zyr::DispatchImpl<Itf>;

  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
  std::shared_ptr<CPageSite> page_;
};
