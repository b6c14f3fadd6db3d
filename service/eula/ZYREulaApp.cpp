#include "eula/ZYREulaApp.h"

#include <cstdlib>
#include <ctime>

#include "instru/InstruFieldProviders.h"
#include "log/Log.h"
#include "eula/EulaConstants.h"
#include "instru/InstruConstants.h"
#include "config/ZYRConfig.h"
#include "instru/ZYRInstruAgent.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

using namespace Zyr::Service;

CZYREulaApp::CZYREulaApp() : ownedStore_(std::in_place), store_(&*ownedStore_) {}

CZYREulaApp::CZYREulaApp(IPersistenceOobeEula* store, std::shared_ptr<CZYRRegConfig> config)
    : store_(store), config_(std::move(config)) {}

CZYREulaApp::~CZYREulaApp() = default;

DWORD CZYREulaApp::PreStart() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: PreStart");
  return 0;
}

DWORD CZYREulaApp::Start() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: Start");
  if (isEulaAlreadyAccepted()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: Eula already set to accepted state.  Exiting...");
    return 0;
  }
  if (!isJointEulaEnabled()) return 0;
  // The acceptance is reported only once it is stored: a failed save is
  // tried again at the next start, and reporting it as done each time would
  // send an "Activation" event per try.
  if (setEulaStatus(1, kJointEulaAcceptance) != 0) return 0;
  sendActivationEvent();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"EULAAPP: Eula accepted updated silently in database to %d", 1);
  return 0;
}

DWORD CZYREulaApp::InStandby() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: InStandby");
  return 0;
}

DWORD CZYREulaApp::OutofStandby() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: OutofStandby");
  return Start();
}

DWORD CZYREulaApp::Stop() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"EULAAPP: Stop");
  return 0;
}

bool CZYREulaApp::isEulaAlreadyAccepted() {
  int state = 0;
  if (store_->GetEulaState(state) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"EULAAPP: Error when reading database");
    return false;
  }
  return state == 1;
}

bool CZYREulaApp::isJointEulaEnabled() {
  std::shared_ptr<CZYRRegConfig> config = config_ ? config_ : std::make_shared<CZYRRegConfig>();
  std::wstring text;
  if (config->GetPartnerSetting(Zyr::kValueJEula, text) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"EULAAPP: Failed to read JEULA configuration in DB");
    return false;
  }
  return _wtoi(text.c_str()) == 1;
}

int CZYREulaApp::setEulaStatus(DWORD state, const std::wstring& acceptanceType) {
  if (state == 1) {
    // The details are saved before the state: a state saved without them
    // would never be completed, while a failed save here leaves the state
    // unset, so the next start tries the whole acceptance again.
    const std::wstring now = std::to_wstring(static_cast<long long>(time(nullptr)));
    int result = store_->SetEulaParameter(Zyr::kStoreKeyAcceptedTime, now);
    if (result != 0) {
      ZYR_LOG(LOG_LEVEL_WARNING, L"Error when setting Eula accepted time");
      return result;
    }
    result = store_->SetEulaParameter(Zyr::kStoreKeyAcceptanceType, acceptanceType);
    if (result != 0) {
      ZYR_LOG(LOG_LEVEL_WARNING, L"Error when setting Eula acceptance type");
      return result;
    }
  }
  const int result = store_->SetEulaState(static_cast<int>(state));
  if (result != 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"EULAAPP: Failed to Set EULA state in DB state:%d", static_cast<int>(state));
    return result;
  }
  return 0;
}

void CZYREulaApp::sendActivationEvent() {
  CZYRInstruAgent agent(kActivationEventName);
  agent.SetField(Zyr::kFieldEventState, kActivationEventState);
  agent.SetField(Zyr::kFieldEventType, kActivationEventType);
  agent.SetField(Zyr::kFieldEventSource, kActivationEventSource);
  AddStandardFieldProviders(agent);
  agent.SendEvent();
}
