/*
 * Obtains the class object through one of two factory interface identifiers and lets it create the
 * requested object.
 */
#include "CreateInstanceThroughVqFactory.h"

#include "com/ComConstants.h"
#include "com/ComPtr.h"
#include "com/VqClassFactory.h"

HRESULT CreateInstanceThroughVqFactory(REFCLSID clsid, DWORD context, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Both interfaces share one function table, so either is used through
  // IVqClassFactory.
  Zyr::ComPtr<IVqClassFactory> factory;
  HRESULT hr = ::CoGetClassObject(clsid, context, nullptr, Zyr::IID_IVqClassFactory, factory.PutVoid());
  if (FAILED(hr)) {
    // Tried after any failure of the first request, and its result replaces the first error.
    hr = ::CoGetClassObject(clsid, context, nullptr, Zyr::IID_IVqClassFactory_PreComponentization,
                            factory.PutVoid());
  }
  if (FAILED(hr)) return hr;
  // Guards the call below against a success code that came without a pointer.
  if (!factory) return E_NOINTERFACE;
  return factory->CreateInstance(iid, out);
}
