#pragma once
// CZYRSchedulerApp: the scheduler app, the second normal app of the service
// module. PreStart builds the configuration, the factory and the scheduler,
// moves the store's task records into SCHEDULER and loads the tasks
// (counting this service start); Start runs the scheduler thread; connected
// standby halts it, and leaving standby reloads the task list and runs it
// again; Stop halts it. No thread of its own: every operation runs on the
// module thread.

#include <windows.h>

#include <memory>
#include <string>

#include "IZYRServiceApp.h"
#include "scheduler/IScheduler.h"
#include "scheduler/ISchedulerConfig.h"
#include "scheduler/ISchedulerFactory.h"
#include "scheduler/SchedulerProbes.h"
#include "store/IPersistenceScheduleTask.h"
#include "sync/SyncConstants.h"

class CZYRSchedulerApp : public IZYRServiceApp {
 public:
  // Where the scheduler finds its configuration, store, task-update event and
  // probes. The defaults are the machine's; tests use a scratch registry
  // root, an in-memory store and an event of their own.
  struct Options {
    HKEY registryRoot = HKEY_LOCAL_MACHINE;
    IPersistenceScheduleTask* store = nullptr;
    std::wstring notifyEventName = Zyr::SchedulerNotifyEvent;
    SchedulerProbes probes = SchedulerProbes::System();
    DWORD fullScreenCheckBoundMs = 0;  // 0: the built-in bound
  };

  CZYRSchedulerApp();
  explicit CZYRSchedulerApp(Options options);
  ~CZYRSchedulerApp() override;

  DWORD PreStart() override;
  DWORD Start() override;
  DWORD InStandby() override;
  DWORD OutofStandby() override;
  DWORD Stop() override;

 private:
  Options options_;
  std::shared_ptr<IScheduler> scheduler_;
  std::shared_ptr<ISchedulerFactory> factory_;
  std::shared_ptr<ISchedulerConfig> configuration_;
};
