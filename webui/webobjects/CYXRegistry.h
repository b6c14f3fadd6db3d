#pragma once
// The page's registry object: tests, reads, writes and deletes keys and
// values given as "ROOT\subkey" texts, in the host process's registry view.
// Keeps no state; every call opens and closes its own key.

#include <windows.h>

#include "WebObject.h"
#include "ZyrWebObjects.h"

class CYXRegistry final : public WebObject<CYXRegistry, IYXRegistry> {
 public:
  // E_ACCESSDENIED unless the host program is trusted.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE IsRegKeyPresent(BSTR key, VARIANT_BOOL* pbResult) override;
  // (The Win32 headers rename these three; the vtable slots stay the same.)
  HRESULT STDMETHODCALLTYPE RegDeleteKey(BSTR key, VARIANT_BOOL bRecurse, VARIANT_BOOL* pbResult) override;
  HRESULT STDMETHODCALLTYPE RegSetValue(BSTR key, BSTR valueName, VARIANT value, VARIANT_BOOL* pbResult) override;
  HRESULT STDMETHODCALLTYPE RegDeleteValue(BSTR key, BSTR valueName, VARIANT_BOOL* pbResult) override;
  HRESULT STDMETHODCALLTYPE RegGetValue(BSTR key, BSTR valueName, VARIANT* pValue) override;

 private:
  friend class WebObject<CYXRegistry, IYXRegistry>;
  CYXRegistry() = default;
  ~CYXRegistry() override = default;
};
