/*
 * Gives page script a few texts that identify the machine and the application. Each getter clears
 * its result, asks ServeCaller, takes a text from its own source and hands it over through
 * SetText.
 */
#include "CYXSystem.h"

#include <memory>
#include <string>

#include "probes/BiosInfo.h"
#include "log/Log.h"
#include "VerifyHostProcessSignature.h"
#include "WebUiConstants.h"
#include "config/YXReg.h"
#include "config/ZYRSettings.h"
#include "util/ZYRUtils.h"
#include "config/ConfigConstants.h"
#include "instru/ZyrRuqInterface.h"

namespace {

// The caller owns the returned BSTR. An empty text still yields an allocated string, so null here
// means that allocation failed.
HRESULT SetText(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CYXSystem::FinalConstruct() {
  if (VerifyHostProcessSignature() != 0) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, WebUi::kSystemRefused);
    return E_ACCESSDENIED;
  }
  return S_OK;
}

HRESULT CYXSystem::GetServiceTag(BSTR* pValue) {
  if (pValue == nullptr) return E_POINTER;
  *pValue = nullptr;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  if (IsTestMode()) {
    CYXReg reg;
    std::wstring tag;
    // In test mode a tag from the registry wins; a failed read or an empty tag falls through to
    // the BIOS instead of failing the call.
    if (reg.Read(Zyr::kRootKeyPath, WebUi::kServiceTagValue, tag) == 0 && !tag.empty()) {
      ZYR_LOGF1(LOG_LEVEL_INFORMATION, WebUi::kTestModeServiceTagFormat, tag.c_str());
      return SetText(tag, pValue);
    }
  }
  CBiosInfo bios;
  const std::wstring serial = bios.GetSerialNumber();
  // A missing serial number is no error: the page gets S_OK with a null text.
  if (serial.empty()) return S_OK;
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, WebUi::kBiosServiceTagFormat, serial.c_str());
  return SetText(serial, pValue);
}

HRESULT CYXSystem::GetDeviceID(BSTR* pValue) {
  if (pValue == nullptr) return E_POINTER;
  *pValue = nullptr;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  std::wstring deviceId;
  CZyrRuqInterface client;
  client.GetDeviceID(deviceId);
  // If the text is still empty, the page gets an allocated empty string, not null as for a missing
  // serial number.
  return SetText(deviceId, pValue);
}

HRESULT CYXSystem::GetApplicationID(BSTR* pValue) {
  if (pValue == nullptr) return E_POINTER;
  *pValue = nullptr;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  std::wstring appId;
  CZYRSettings settings(nullptr);
  settings.GetRuqInstruAppID(appId);
  return SetText(appId, pValue);
}

HRESULT CYXSystem::GetSystemDrive(BSTR* pValue) {
  if (pValue == nullptr) return E_POINTER;
  *pValue = nullptr;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  return SetText(WebUi::kSystemDrive, pValue);
}
