#pragma once
// Class objects of the test COM server that answer a chosen set of creation
// interfaces: IClassFactory, IVqClassFactory and its older form. Unlike the
// framework's servers, the trusted-factory interfaces here check no caller.

#include <windows.h>
#include <unknwn.h>

#include "com/ComModule.h"
#include "com/VqClassFactory.h"

class CProbeClassObject final : public IClassFactory,
                                public IVqClassFactory,
                                public IVqClassFactory_PreComponentization {
 public:
  enum Offers : unsigned { kStandard = 1, kTrusted = 2, kTrustedOlder = 4 };

  static HRESULT Create(unsigned offers, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
  // IVqClassFactory and IVqClassFactory_PreComponentization
  HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** out) override;

 private:
  explicit CProbeClassObject(unsigned offers) : offers_(offers) {}
  ~CProbeClassObject() = default;

  const unsigned offers_;
  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};
