#pragma once
// CUpdateMgrNotifyImpl: the object that the maker's update manager calls
// back while it updates or installs the framework's packages. Every callback
// is logged and answered with S_OK; the object holds no state.

#include <windows.h>

#include "com/ComModule.h"
#include "com/DispatchImpl.h"
#include "ZyrUpdateNotify.h"

class CUpdateMgrNotifyImpl final : public Zyr::DispatchImpl<IUpdateMgrNotifyImpl>,
                                   public Zyr::DispatchImpl<IVqUpdateClient> {
 public:
  // Objects come only from the secure class factory, which passes no outer
  // object; an outer object is refused.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IVqUpdateClient; the arguments are the update manager's and are not read.
  HRESULT STDMETHODCALLTYPE Initialize(BSTR bsVqUpdateSettingsXml) override;
  HRESULT STDMETHODCALLTYPE PreUpdateHandler(BSTR pbstrContext) override;
  HRESULT STDMETHODCALLTYPE PostUpdateHandler(BSTR pbstrContext) override;
  HRESULT STDMETHODCALLTYPE EndUpdate(BSTR bsVqUpdateSettingsXml) override;
  HRESULT STDMETHODCALLTYPE PreInstallHandler(LONG bContentOnlyUpdate) override;
  HRESULT STDMETHODCALLTYPE PostInstallHandler(LONG bRestartRequired) override;

 private:
  CUpdateMgrNotifyImpl() = default;
  ~CUpdateMgrNotifyImpl() = default;

  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};
