/*
 * Supplies class objects whose visible creation interfaces depend on flag bits fixed at
 * construction. Create builds one, QueryInterface tests the bits, and both CreateInstance
 * overloads lead to CComProbeObject::CreateInstance.
 */
#include "ProbeClassObject.h"

#include <new>

#include "ComProbeObject.h"
#include "com/ComConstants.h"

HRESULT CProbeClassObject::Create(unsigned offers, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CProbeClassObject* object = new (std::nothrow) CProbeClassObject(offers);
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(iid, out);
  // Drops the construction reference, so a refused interface deletes the object at once and a
  // granted one leaves a single reference with the caller.
  object->Release();
  return hr;
}

HRESULT CProbeClassObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // IUnknown is answered whatever the flags are. It goes through the IClassFactory base each time,
  // because the class has several IUnknown bases and COM requires one stable identity pointer.
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = static_cast<IClassFactory*>(this);
  } else if (IsEqualIID(iid, IID_IClassFactory) && (offers_ & kStandard) != 0) {
    *out = static_cast<IClassFactory*>(this);
  } else if (IsEqualIID(iid, Zyr::IID_IVqClassFactory) && (offers_ & kTrusted) != 0) {
    *out = static_cast<IVqClassFactory*>(this);
  } else if (IsEqualIID(iid, Zyr::IID_IVqClassFactory_PreComponentization) && (offers_ & kTrustedOlder) != 0) {
    *out = static_cast<IVqClassFactory_PreComponentization*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CProbeClassObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CProbeClassObject::Release() {
  const LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CProbeClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return CComProbeObject::CreateInstance(outer, iid, out);
}

// Locks are counted on the module rather than on this object, so each TRUE call needs a matching
// FALSE call.
HRESULT CProbeClassObject::LockServer(BOOL lock) {
  if (lock) {
    Zyr::ComModule::Instance().Lock();
  } else {
    Zyr::ComModule::Instance().Unlock();
  }
  return S_OK;
}

// This one override serves both trusted interfaces, as their methods share a signature. They have
// no outer parameter, so null is passed and aggregation never arises.
HRESULT CProbeClassObject::CreateInstance(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return CComProbeObject::CreateInstance(nullptr, iid, out);
}
