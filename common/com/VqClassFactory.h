#pragma once
// The trusted-factory interfaces of the framework's COM servers. Their class
// objects answer these instead of IClassFactory; creation takes no outer
// object (no aggregation). The IIDs are Zyr::IID_IVqClassFactory and
// Zyr::IID_IVqClassFactory_PreComponentization (ZyrConstants.h).

#include <unknwn.h>

struct IVqClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** object) = 0;
};

// The older form of the same interface, with the same table.
struct IVqClassFactory_PreComponentization : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** object) = 0;
};
