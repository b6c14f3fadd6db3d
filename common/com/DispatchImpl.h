#pragma once
// IDispatch of a dual interface Itf, served by the type description of Itf
// in the module's own type library (ITypeInfo::Invoke calls the interface's
// methods through its function table):
//
//   class CX : public Zyr::DispatchImpl<IX> { ...IUnknown and IX methods... };
//
// Itf must be declared with its IID (__uuidof), as widl's headers do.

#include <windows.h>
#include <oaidl.h>

#include "com/ComPtr.h"
#include "com/TypeInfoCache.h"

namespace Zyr {

template <typename Itf>
class DispatchImpl : public Itf {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return TypeInfoCache::Get(__uuidof(Itf), out);
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> info;
    const HRESULT hr = TypeInfoCache::Get(__uuidof(Itf), info.Put());
    if (FAILED(hr)) return hr;
    return info->GetIDsOfNames(names, count, ids);
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> info;
    const HRESULT hr = TypeInfoCache::Get(__uuidof(Itf), info.Put());
    if (FAILED(hr)) return hr;
    return info->Invoke(static_cast<Itf*>(this), id, flags, parameters, result, exception, argumentError);
  }
};

}  // namespace Zyr
