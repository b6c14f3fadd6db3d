#pragma once
// The update manager's interfaces as the updater uses them. The manager is
// an outside component; only the operations below are called, each at its
// fixed place in the interface's function table. The other entries are
// operations of the manager that the updater never calls.

#include <objbase.h>
#include <oleauto.h>

// Entries 1-3 IUnknown, 8 CheckUpdate, 11 Install.
struct IVqUpdateMgrCore : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  // manual: 1 for a manual check, 0 for a scheduled one. Negative: failure;
  // 1: another update manager instance is running.
  virtual HRESULT STDMETHODCALLTYPE CheckUpdate(LONG manual, BSTR packageClassText) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  // components: names each closed by ";". Results as CheckUpdate's.
  virtual HRESULT STDMETHODCALLTYPE Install(BSTR packageClassText, BSTR components) = 0;
};

// Entries 1-3 IUnknown, 14 the registration of an update setting.
struct IUpdateAgent : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
  // Negative: the agent refused the setting.
  virtual HRESULT STDMETHODCALLTYPE RegisterUpdateSetting(BSTR packageClass, BSTR updateSettingXml) = 0;
};
