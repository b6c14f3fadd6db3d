#pragma once
// The page's system object: service tag, device id, application id and the
// system drive.

#include <windows.h>

#include "WebObject.h"
#include "ZyrWebObjects.h"

class CYXSystem final : public WebObject<CYXSystem, IYXSystem> {
 public:
  // E_ACCESSDENIED unless the host program is trusted.
  HRESULT FinalConstruct();

  // Each sets its result (a null text when there is none).
  HRESULT STDMETHODCALLTYPE GetServiceTag(BSTR* pValue) override;
  HRESULT STDMETHODCALLTYPE GetDeviceID(BSTR* pValue) override;
  HRESULT STDMETHODCALLTYPE GetApplicationID(BSTR* pValue) override;
  HRESULT STDMETHODCALLTYPE GetSystemDrive(BSTR* pValue) override;

 private:
  friend class WebObject<CYXSystem, IYXSystem>;
  CYXSystem() = default;
  ~CYXSystem() override = default;
};
