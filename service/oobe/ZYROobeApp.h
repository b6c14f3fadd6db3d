#pragma once
// CZYROobeApp: the service's audit app. On its thread "ZYROObeThread" it
// waits, in OEM mode, for three things in turn: Windows reports OOBE complete
// (an OOBE detector), an interactive user session exists, and the OOBE idle
// monitor has run (CZYRAutoTune). It then records the OOBE phase as complete
// in the store (oobestate 2 with its completion time), sends the "Oobe" event
// and sets the module's normal-start event. Outside OEM mode the phase is
// recorded as complete at once. A stop while the idle monitor runs leaves the
// phase open (oobestate stays 1, no event).
//
// The control-handler thread never waits here: UserSessionChange only sets an
// event, and the session is looked at on the OOBE thread. Nothing slow (the
// idle monitor, the event send) runs under the app mutex, which the module
// thread takes to stop the app.
//
// Own it through a std::shared_ptr (std::make_shared): its thread keeps it
// alive while it runs (CThread).

#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "IZYRServiceAuditApp.h"
#include "OwnedEvent.h"
#include "oobe/IZyrOobeInterface.h"
#include "oobe/OobeConstants.h"
#include "oobe/ZYRAutoTune.h"
#include "store/IPersistenceOobeEula.h"
#include "store/ZyrPersistenceData.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"

class CVqWin32API;
class CZYRRegConfig;

class CZYROobeApp : public IZYRServiceAuditApp, public CThread {
 public:
  // Where the app finds its store, configuration, session and detector. The
  // defaults are the machine's; tests give their own.
  struct Options {
    // Null: the machine's store. Must outlive the app.
    IPersistenceOobeEula* store = nullptr;
    // Null: the machine's configuration.
    std::shared_ptr<CZYRRegConfig> config;
    // The entry points used to find the active user session and to start
    // the idle monitor in it; null: the system's.
    std::shared_ptr<CVqWin32API> win32;
    // Null: CZyrOobeWin10 on Windows 10 and later, else CZyrOobePreWin10.
    std::function<std::shared_ptr<IZyrOobeInterface>(bool windows10)> createDetector;
    // After a detector failed to start, how long until it is started again.
    DWORD detectorRetryMs = Zyr::Service::kOobeDetectorRetryMs;
  };

  CZYROobeApp();
  explicit CZYROobeApp(Options options);
  ~CZYROobeApp() override;

  DWORD Start() override;
  DWORD Stop() override;
  DWORD GetState(DWORD* state) override;
  DWORD RegisterNotifier(HANDLE* notifier) override;
  DWORD UserSessionChange() override;

 protected:
  virtual DWORD CreateOobeObject(std::shared_ptr<IZyrOobeInterface>& detector);
  virtual bool isOOBECompleteSetInZYRDB();
  virtual bool oemmode();
  virtual bool interactiveSession();
  virtual bool isWindows10();
  // Writes oobestate; for 2 also completedtime and, in OEM mode, sends the
  // "Oobe" event. Runs on the OOBE thread without the app mutex.
  virtual DWORD updateOOBEState(DWORD state);
  virtual DWORD cleanUp();
  virtual DWORD notifyParent();
  virtual DWORD beforeStart();

  void ThreadProc() override;
  void TriggerThreadProcExit() override;

 private:
  void sendOobeEvent();
  void setAppState(DWORD state);
  std::shared_ptr<CZYRRegConfig> config();
  // Reactions of the OOBE thread.
  bool onStartCheck();
  void onProcessCheck();
  void onInteractiveUser();
  void onSessionChange();

  Options options_;
  std::optional<CZyrPersistenceData> ownedStore_;
  IPersistenceOobeEula* store_;
  COwnedEvent startCheckEvent_{true};
  COwnedEvent exitEvent_{false};
  COwnedEvent processCheckEvent_{false};
  COwnedEvent interactiveUserEvent_{false};
  // Set by UserSessionChange on the control-handler thread.
  COwnedEvent sessionChangeEvent_{false};
  std::shared_ptr<IZyrOobeInterface> detector_;
  Halden::UniqueHandle appMutex_;
  DWORD windows10_ = 0;
  // Read and written on the OOBE thread only.
  DWORD interactive_ = 0;
  CZYRAutoTune autoTune_;
  HANDLE notifier_ = nullptr;
  DWORD appState_ = 0;
};
