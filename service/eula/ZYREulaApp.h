#pragma once
// CZYREulaApp: records once, in the store's "eula" section, that the EULA was
// accepted through the partner's joint EULA (partner value jeula = 1), and
// sends the "Activation" event. Runs on the module thread only.

#include <memory>
#include <optional>
#include <string>

#include "store/IPersistenceOobeEula.h"
#include "IZYRServiceApp.h"
#include "store/ZyrPersistenceData.h"

class CZYRRegConfig;

class CZYREulaApp : public IZYRServiceApp {
 public:
  // The machine's store and configuration.
  CZYREulaApp();
  // The given store and configuration (both outlive the app; the config is
  // asked afresh at every start).
  CZYREulaApp(IPersistenceOobeEula* store, std::shared_ptr<CZYRRegConfig> config);
  ~CZYREulaApp() override;

  DWORD PreStart() override;
  DWORD Start() override;
  DWORD InStandby() override;
  DWORD OutofStandby() override;
  DWORD Stop() override;

 protected:
  virtual bool isEulaAlreadyAccepted();
  virtual bool isJointEulaEnabled();
  // The store's result of writing the state (0 success).
  virtual int setEulaStatus(DWORD state, const std::wstring& acceptanceType);
  virtual void sendActivationEvent();

 private:
  std::optional<CZyrPersistenceData> ownedStore_;
  IPersistenceOobeEula* store_;
  std::shared_ptr<CZYRRegConfig> config_;
};
