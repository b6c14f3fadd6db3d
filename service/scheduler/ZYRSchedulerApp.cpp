/*
 * Connects the service's app calls to the scheduler: PreStart builds and links the objects, and
 * the later calls act on them. Start, Stop and the standby calls return ERROR_INVALID_STATE while
 * there is no scheduler. Standby keeps the objects, so leaving it can reload through the same
 * factory.
 */
#include "scheduler/ZYRSchedulerApp.h"

#include <new>

#include "log/Log.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerFactory.h"
#include "scheduler/ZyrSchedulerConfig.h"

CZYRSchedulerApp::CZYRSchedulerApp() : CZYRSchedulerApp(Options()) {}

CZYRSchedulerApp::CZYRSchedulerApp(Options options) : options_(std::move(options)) {}

CZYRSchedulerApp::~CZYRSchedulerApp() {
  configuration_.reset();
  factory_.reset();
  scheduler_.reset();
}

DWORD CZYRSchedulerApp::PreStart() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Pre start called");
  std::shared_ptr<CScheduler> scheduler;
  std::shared_ptr<CZyrSchedulerConfig> configuration;
  std::shared_ptr<CSchedulerFactory> factory;
  try {
    scheduler = std::make_shared<CScheduler>(options_.notifyEventName);
    CZyrSchedulerConfig::Options configOptions;
    configOptions.registryRoot = options_.registryRoot;
    configOptions.store = options_.store;
    // A bound of 0 is not passed on, since it would end the helper wait at once; the configuration
    // keeps its own default.
    if (options_.fullScreenCheckBoundMs != 0) configOptions.fullScreenCheckBoundMs = options_.fullScreenCheckBoundMs;
    configuration = std::make_shared<CZyrSchedulerConfig>(configOptions);
    factory = std::make_shared<CSchedulerFactory>(options_.probes);
  } catch (const std::bad_alloc&) {
  }
  // After a failed allocation the pointers not yet made are null, and the test below turns that
  // into ERROR_INTERNAL_ERROR.
  scheduler_ = scheduler;
  configuration_ = configuration;
  factory_ = factory;
  if (!scheduler || !configuration || !factory) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"SCHEDULER: Pre start failed to created required objects.");
    return ERROR_INTERNAL_ERROR;
  }
  // Waits made for the scheduler end at its stop.
  configuration->SetStopEvent(scheduler->ExitEvent());
  // Runs before Init so that records waiting in the store are in the registry when the tasks are
  // loaded. A failure here does not stop the start; tasks already in the registry can still load.
  configuration->SyncTaskConfig();
  // Has to precede Init, because the factory can make neither state nor tasks without a
  // configuration.
  factory->SetConfig(configuration);
  return static_cast<DWORD>(scheduler->Init(factory));
}

DWORD CZYRSchedulerApp::Start() {
  if (!scheduler_) return ERROR_INVALID_STATE;
  return static_cast<DWORD>(scheduler_->Start());
}

DWORD CZYRSchedulerApp::InStandby() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: In standby Called");
  if (!scheduler_) return ERROR_INVALID_STATE;
  scheduler_->Stop();
  return 0;
}

// The thread is started only after a successful reload; any reload error reaches the caller as
// ERROR_INVALID_STATE, not as its own code.
DWORD CZYRSchedulerApp::OutofStandby() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Outof standby Called");
  if (!scheduler_ || !factory_) return ERROR_INVALID_STATE;
  if (scheduler_->Reload(factory_) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"OutofConnectedStandby: Failed to init scheduler task");
    return ERROR_INVALID_STATE;
  }
  return static_cast<DWORD>(scheduler_->Start());
}

// Halts the scheduler just as InStandby does; the objects stay until the app is destroyed or
// PreStart replaces them.
DWORD CZYRSchedulerApp::Stop() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SCHEDULER: Stop Called");
  if (!scheduler_) return ERROR_INVALID_STATE;
  scheduler_->Stop();
  return 0;
}
