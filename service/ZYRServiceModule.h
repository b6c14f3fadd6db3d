#pragma once
// CZYRServiceModule: the heart of the service. OnStart checks the store's
// path and key, keeps a read-only handle on the store file, makes the app
// factory and starts the module thread "CZYRServiceModule" (multithreaded
// COM apartment). That thread reacts to five manual-reset events, the first
// signalled one winning: stop, audit (created signalled, so the first
// reaction of every start), normal start, in standby, out of standby. Every
// reaction runs under the module mutex, so no two overlap.
//
// The control-handler thread only sets events and waits with a bound:
// OnStop and OnShutdown end the module thread (at most four waits of
// 2000 ms), OnConnectedStandby sets its event, and OnSessionChange goes
// straight to the audit app, whose pointer has a lock of its own.
//
// Own it through a std::shared_ptr (std::make_shared): its thread keeps it
// alive while it runs (CThread).

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "sync/CSLock.h"
#include "IZYRServiceAppFactory.h"
#include "IZYRServiceModule.h"
#include "OwnedEvent.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"

class CZYRServiceModule : public IZYRServiceModule, public CThread {
 public:
  // Where the module finds its configuration and its apps. The defaults are
  // the framework's; tests point them at a scratch registry root and at
  // apps of their own.
  struct Options {
    // The root under which SOFTWARE\Ombrix Security\ZYR is read.
    HKEY registryRoot = HKEY_LOCAL_MACHINE;
    // Null: CreateDatabaseKey.
    std::function<int(HKEY registryRoot)> createDatabaseKey;
    // Null: a CZYRServiceAppFactory.
    std::function<std::shared_ptr<IZYRServiceAppFactory>()> createFactory;
  };

  CZYRServiceModule();
  explicit CZYRServiceModule(Options options);
  ~CZYRServiceModule() override;

  DWORD OnStart() override;
  DWORD OnStop() override;
  DWORD OnShutdown() override;
  DWORD OnConnectedStandby(DWORD which) override;
  DWORD OnSafeMode(bool* safeMode) override;
  DWORD OnSessionChange() override;

 protected:
  virtual DWORD loadFactory();
  virtual DWORD startAuditApp();
  virtual DWORD startNormalApps();
  virtual DWORD stopApps();
  virtual DWORD inStandby();
  virtual DWORD outOfStandby();
  virtual DWORD stopThread();
  virtual DWORD databaseInit();
  virtual DWORD release();
  virtual DWORD userSessionChange();

  void ThreadProc() override;
  void TriggerThreadProcExit() override;

 private:
  std::shared_ptr<IZYRServiceAuditApp> auditApp() const;

  Options options_;
  std::vector<std::shared_ptr<IZYRServiceApp>> normalApps_;
  // Read on the control-handler thread too; guarded by its own lock, which
  // is held only to copy the pointer.
  std::shared_ptr<IZYRServiceAuditApp> auditApp_;
  mutable CCSLock auditAppLock_;
  std::shared_ptr<IZYRServiceAppFactory> factory_;
  COwnedEvent auditEvent_{true};
  COwnedEvent normalStartEvent_{false};
  COwnedEvent inStandbyEvent_{false};
  COwnedEvent outOfStandbyEvent_{false};
  COwnedEvent stopEvent_{false};
  Halden::UniqueFile storeFile_;
  Halden::UniqueHandle moduleMutex_;
  DWORD inStandby_ = 0;
};
