/*
 * Decides from the current partner's settings whether an event is sent, and sends it if so.
 * SendInstrumentation reads the application id, then the switch, and only then calls sendRUQEvents
 * with the current time.
 */
#include "instru/ZYRInstru.h"

#include <windows.h>

#include "com/ComApartment.h"
#include "instru/InstruRegistry.h"
#include "log/Log.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"
#include "instru/InstruConstants.h"

CZYRInstru::CZYRInstru() : CZYRInstru(nullptr) {}

// A null config is replaced by one over the instrumentation registry, so config_ is never null and
// the methods use it unchecked.
CZYRInstru::CZYRInstru(std::shared_ptr<CZYRRegConfig> config)
    : config_(config ? std::move(config) : std::make_shared<CZYRRegConfig>(MakeInstruRegistry())) {}

CZYRInstru::~CZYRInstru() = default;

int CZYRInstru::SendInstrumentation(const InstruFields& fields) {
  if (fields.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  std::wstring appId;
  // The id comes before the switch: without one the result is ERROR_CANTREAD even when the partner
  // has events turned off.
  if (getRUQAppID(appId) != 0) return ERROR_CANTREAD;
  if (!isRUQEventRequired()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"RUQ is not required");
    return 0;
  }
  // The result is dropped because a failed send is logged inside and must not change the 0
  // returned here.
  sendRUQEvents(appId, Zyr::kInstruComponent, Zyr::kInstruMethodName, GetInstruTimestamp(), fields);
  return 0;
}

bool CZYRInstru::isRUQEventRequired() {
  std::wstring value;
  if (config_->GetPartnerSetting(Zyr::kValueRuqInstru, value) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Can't get RUQ value from registry");
    return false;
  }
  if (CZYRSettings::TextToNumber(value) == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"RUQ event not required");
    return false;
  }
  return true;
}

int CZYRInstru::sendRUQEvents(const std::wstring& appId, const std::wstring& component,
                              const std::wstring& methodName, const std::wstring& timestamp,
                              const InstruFields& fields) {
  // Stays in force until the return, by which time SendData has released its client, so no
  // interface pointer outlives the apartment.
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CRUQInstru ruq;
  if (ruq.SendData(appId, component, methodName, timestamp, fields) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when sending instrument data to the RUQ cloud");
  }
  return 0;
}

int CZYRInstru::getRUQAppID(std::wstring& appId) {
  if (config_->GetPartnerSetting(Zyr::kValueRuqInstruAppID, appId) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cannot get a valid RUQ appID for ZYR");
    return ERROR_CANTREAD;
  }
  return 0;
}
