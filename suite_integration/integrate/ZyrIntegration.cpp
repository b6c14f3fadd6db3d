/*
 * Serves state queries and uninstall requests through a COM object that works alone or inside an
 * outer object. CreateInstance builds it and hands out its first pointer through the inner
 * unknown, which owns the reference count. The object's own IUnknown methods forward to the
 * controlling unknown, so an aggregated object shares the outer one's identity and lifetime. The
 * state getters open the persistence store for the call and reduce a nonzero store result to
 * E_FAIL.
 */
#include "ZyrIntegration.h"

#include <new>
#include <string>

#include "util/ZYRUtils.h"
#include "store/ZyrPersistenceData.h"

HRESULT CZyrIntegration::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  CZyrIntegration* object = new (std::nothrow) CZyrIntegration(outer);
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->FinalConstruct();
  // The new object starts with a count of 1 that belongs to this function. A successful query
  // raises it to 2 and the Release below leaves 1 for the caller; after a failure the same Release
  // takes it from 1 to 0 and deletes the object.
  if (SUCCEEDED(hr)) hr = object->inner_.QueryInterface(iid, out);
  object->inner_.Release();
  return hr;
}

CZyrIntegration::CZyrIntegration(IUnknown* outer)
    : inner_(this), controlling_(outer != nullptr ? outer : &inner_) {}

CZyrIntegration::~CZyrIntegration() { FinalRelease(); }

HRESULT CZyrIntegration::FinalConstruct() {
  // A failure to make the store object is not the creation's failure: each
  // call makes it again when it is missing.
  CZyrPersistenceData::CreateStore();
  return S_OK;
}

void CZyrIntegration::FinalRelease() { CZyrPersistenceData::ReleaseStore(); }

HRESULT CZyrIntegration::InnerUnknown::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(iid, IID_IZyrIntegration)) {
    *out = static_cast<IZyrIntegration*>(owner_);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count taken depends on the pointer just stored: the inner unknown counts this object,
  // while IZyrIntegration goes through controlling_ and so counts the outer object when
  // aggregated.
  static_cast<IUnknown*>(*out)->AddRef();
  return S_OK;
}

ULONG CZyrIntegration::InnerUnknown::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&owner_->references_));
}

ULONG CZyrIntegration::InnerUnknown::Release() {
  const LONG count = ::InterlockedDecrement(&owner_->references_);
  if (count == 0) delete owner_;
  return static_cast<ULONG>(count);
}

HRESULT CZyrIntegration::QueryInterface(REFIID iid, void** out) { return controlling_->QueryInterface(iid, out); }

ULONG CZyrIntegration::AddRef() { return controlling_->AddRef(); }

ULONG CZyrIntegration::Release() { return controlling_->Release(); }

HRESULT CZyrIntegration::GetOobeState(LONG* oobeState) {
  if (oobeState == nullptr) return E_INVALIDARG;
  CZyrPersistenceData store;
  int state = 0;
  if (store.GetOobeState(state) != 0) return E_FAIL;
  *oobeState = state;
  return S_OK;
}

HRESULT CZyrIntegration::GetEulaState(LONG* eulaState) {
  if (eulaState == nullptr) return E_INVALIDARG;
  CZyrPersistenceData store;
  int state = 0;
  if (store.GetEulaState(state) != 0) return E_FAIL;
  *eulaState = state;
  return S_OK;
}

HRESULT CZyrIntegration::Reserved() { return E_NOTIMPL; }

HRESULT CZyrIntegration::UninstallZYR(BSTR appID) {
  if (appID == nullptr) return E_INVALIDARG;
  // The id names a key under the framework's applications key; a separator
  // would reach into other keys, so the caller would choose which
  // uninstall file the installer gets.
  const std::wstring application(appID, ::SysStringLen(appID));
  // A BSTR carries its length and may hold a null inside, where the c_str() passed on below would
  // end early and name a different application.
  if (application.find(L'\\') != std::wstring::npos ||
      application.find(L'\0') != std::wstring::npos) {
    return E_INVALIDARG;
  }
  return ZYR::UninstallZYR(WideToMultiByte(application).c_str()) == 0 ? S_OK : E_FAIL;
}
