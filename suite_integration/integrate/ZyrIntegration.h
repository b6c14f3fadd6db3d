#pragma once
// CZyrIntegration: the object of the integration server. It keeps no state
// besides its reference count: each call reads the framework's store or
// starts the maker's installer. It can be made stand-alone or aggregated;
// its life holds the process's store object (made by the first object,
// reset and freed by each object's release, made again on the next use).

#include <windows.h>

#include "com/ComModule.h"
#include "ZyrIntegrate.h"

class CZyrIntegration final : public IZyrIntegration {
 public:
  // outer: the controlling object when aggregated (iid must then be
  // IID_IUnknown, and *out is the inner unknown).
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // S_OK; E_INVALIDARG for a null pointer; E_FAIL when the store cannot
  // answer (out untouched).
  HRESULT STDMETHODCALLTYPE GetOobeState(LONG* oobeState) override;
  HRESULT STDMETHODCALLTYPE GetEulaState(LONG* eulaState) override;
  HRESULT STDMETHODCALLTYPE Reserved() override;
  // S_OK when the installer was started (no wait); E_INVALIDARG for a null
  // id or one that cannot name an application key; E_FAIL otherwise.
  HRESULT STDMETHODCALLTYPE UninstallZYR(BSTR appID) override;

 private:
  // The object's own identity, which an aggregating object holds.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(CZyrIntegration* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CZyrIntegration* owner_;
  };

  explicit CZyrIntegration(IUnknown* outer);
  ~CZyrIntegration();
  HRESULT FinalConstruct();
  void FinalRelease();

  volatile LONG references_ = 1;
  InnerUnknown inner_;
  IUnknown* controlling_;  // the outer object, or the inner unknown
  Zyr::ComModule::LockHolder moduleLock_;
};
