/*
 * Prepares the store and the app factory on the starting thread, then leaves the apps to a thread
 * of its own that turns events into app calls. The audit reaction either signals normal start
 * itself, when the app's phase is already over, or gives that event's handle to the audit app and
 * starts it. Normal start creates the remaining apps, the standby events are passed on to them,
 * and stop ends the apps and the loop. The app list and the standby flag are used by these
 * reactions alone; only the audit app's pointer is shared with the control-handler thread.
 */
#include "ZYRServiceModule.h"

#include <new>
#include <string>

#include "log/Log.h"
#include "system/MutexHold.h"
#include "ServiceConstants.h"
#include "trust/SignerChecks.h"
#include "config/YXReg.h"
#include "store/YxCryptKeyGenerate.h"
#include "config/ZYRConfig.h"
#include "ZYRServiceAppFactory.h"
#include "config/ZYRSettings.h"
#include "store/ZyrPersistenceData.h"

namespace {

// Index into ThreadProc's handle table and priority at once. A new event needs a place before
// kWaitCount, a handle in the table and a case in the switch. An enter and a leave that both
// arrive during a long reaction are handled as 3, then 4, so the flag ends at 0.
enum WaitIndex : DWORD { kStop, kAudit, kNormalStart, kInStandby, kOutOfStandby, kWaitCount };

}  // namespace

CZYRServiceModule::CZYRServiceModule() : CZYRServiceModule(Options()) {}

// The mutex is created without an owner; were it owned by the constructing thread, the module
// thread would wait for it in vain.
CZYRServiceModule::CZYRServiceModule(Options options)
    : CThread(true), options_(std::move(options)), moduleMutex_(CreateMutexW(nullptr, FALSE, nullptr)) {}

// Needed when OnStart failed after opening the store file, as with a missing factory: no thread
// ran then to release it. After a normal run this is a second release.
CZYRServiceModule::~CZYRServiceModule() { release(); }

// The order matters: the reactions rely on the store and on factory_, so the thread starts last
// and not at all after a failure. The mutex is held until the return, and the new thread takes it
// before it reads its event handles, so no reaction overlaps the setup.
DWORD CZYRServiceModule::OnStart() {
  CMutexHold hold(moduleMutex_.Get());
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Module start");
  DWORD result = databaseInit();
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to initalize Database");
    return result;
  }
  result = loadFactory();
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to load factory ");
    return result;
  }
  Start(Zyr::Service::kModuleThreadName);
  return 0;
}

DWORD CZYRServiceModule::OnStop() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OnStop");
  return stopThread();
}

DWORD CZYRServiceModule::OnShutdown() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OnShutdown");
  return stopThread();
}

// Takes no module mutex, since the module thread may hold it for the whole of a reaction and the
// stop must be signalled meanwhile. The result is 0 even if the thread outlives the bounded stop;
// CZYRServiceImpl waits for such threads afterwards.
DWORD CZYRServiceModule::stopThread() {
  CThread::Stop();
  return 0;
}

// ThreadProc does not reset this event, so a stop that arrives during a reaction is still there
// for the next wait.
void CZYRServiceModule::TriggerThreadProcExit() { stopEvent_.Set(); }

DWORD CZYRServiceModule::OnConnectedStandby(DWORD which) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OnConnectedStandby");
  // Setting a manual-reset event needs no lock; taking the module mutex here
  // would hold the control-handler thread for as long as a reaction runs.
  if (which == Zyr::Service::kStandbyEntered) {
    inStandbyEvent_.Set();
  } else if (which == Zyr::Service::kStandbyLeft) {
    outOfStandbyEvent_.Set();
  }
  return 0;
}

DWORD CZYRServiceModule::OnSafeMode(bool* safeMode) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"OnSafeMode");
  if (safeMode != nullptr) *safeMode = false;
  return 0;
}

DWORD CZYRServiceModule::OnSessionChange() { return userSessionChange(); }

DWORD CZYRServiceModule::userSessionChange() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: User session change- START");
  // Without an audit app, as before the audit reaction has run, the session change is only logged.
  std::shared_ptr<IZYRServiceAuditApp> app = auditApp();
  if (app) app->UserSessionChange();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: User session change- END");
  return 0;
}

// Returns a copy, so that the caller's reference keeps the app alive and the app is called without
// the lock held.
std::shared_ptr<IZYRServiceAuditApp> CZYRServiceModule::auditApp() const {
  CCriticalSectionGrabber grab(&auditAppLock_);
  return auditApp_;
}

void CZYRServiceModule::ThreadProc() {
  const std::wstring name = GetName();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Thread Started,Name:%s", name.c_str());

  HANDLE events[kWaitCount] = {};
  {
    CMutexHold hold(moduleMutex_.Get());
    events[kStop] = stopEvent_.Get();
    events[kAudit] = auditEvent_.Get();
    events[kNormalStart] = normalStartEvent_.Get();
    events[kInStandby] = inStandbyEvent_.Get();
    events[kOutOfStandby] = outOfStandbyEvent_.Get();
  }
  bool ready = true;
  // One event that could not be created is enough to skip the loop: no app is started and the
  // thread goes straight to the release.
  for (HANDLE event : events) ready = ready && event != nullptr;
  if (!ready) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Service Module : Event Initialization failed Exit the tread ,Name:%s", name.c_str());
  }

  bool running = ready;
  while (running) {
    // The lowest signalled index wins: stop > audit > normal start > in
    // standby > out of standby.
    const DWORD wait = WaitForMultipleObjectsEx(kWaitCount, events, FALSE, INFINITE, FALSE);
    if (wait == WAIT_FAILED) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Wait failed on registered events.");
      break;
    }
    // A result of 2 above WAIT_OBJECT_0 is kNormalStart. The wait has no timeout and is not
    // alertable, so neither of those results needs a case.
    switch (wait - WAIT_OBJECT_0) {
      case kStop: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- ZYRMODULE EVENT - STOP ----------->");
        CMutexHold hold(moduleMutex_.Get());
        stopApps();
        // The break below leaves only the switch; this flag ends the loop.
        running = false;
        break;
      }
      case kAudit: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- ZYRMODULE EVENT - AUDIT MODE ----------->");
        CMutexHold hold(moduleMutex_.Get());
        // The event is manual-reset: left signalled, it would win each wait over the three events
        // behind it, and normal start would never get its turn.
        auditEvent_.Reset();
        startAuditApp();
        break;
      }
      case kNormalStart: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- ZYRMODULE EVENT - NORMAL START ----------->");
        CMutexHold hold(moduleMutex_.Get());
        normalStartEvent_.Reset();
        startNormalApps();
        break;
      }
      case kInStandby: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- ZYRMODULE EVENT - INSTANDBY ----------->");
        CMutexHold hold(moduleMutex_.Get());
        // Reset before the reaction, so that a signal set while it runs survives and causes
        // another round. A reset afterwards would wipe it out.
        inStandbyEvent_.Reset();
        inStandby();
        break;
      }
      case kOutOfStandby: {
        ZYR_LOG(LOG_LEVEL_NORMAL, L"<----------- ZYRMODULE EVENT - OUTOFSTANDBY ----------->");
        CMutexHold hold(moduleMutex_.Get());
        outOfStandbyEvent_.Reset();
        outOfStandby();
        break;
      }
      default:
        ZYR_LOG(LOG_LEVEL_ERROR, L"Module unregisterd wait");
        // Ends through the stop reaction on the next wait, so that the apps are stopped before the
        // thread leaves.
        stopEvent_.Set();
        break;
    }
  }

  release();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Thread Stopped ,Name:%s", name.c_str());
}

DWORD CZYRServiceModule::startAuditApp() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Starting AuditMode apps");
  if (!factory_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L" Factory is not initialized");
    return ERROR_INTERNAL_ERROR;
  }
  std::shared_ptr<IZYRServiceAuditApp> app;
  if (factory_->CreateAuditApp(app) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to load applications in factory- cant continue");
    return ERROR_INTERNAL_ERROR;
  }
  if (!app) {
    ZYR_LOG(LOG_LEVEL_ERROR, L" application audit is not initialized");
    return ERROR_INTERNAL_ERROR;
  }
  {
    // Published before the app is asked for its state or started, so that a session change reaches
    // it from then on. The lock covers only the assignment.
    CCriticalSectionGrabber grab(&auditAppLock_);
    auditApp_ = app;
  }

  DWORD state = 0;
  app->GetState(&state);
  if (state == IZYRServiceAuditApp::kOobePhaseOver) {
    // The audit app is not started in this case; the next wait picks up normal start unless a stop
    // is also signalled.
    normalStartEvent_.Set();
    return 0;
  }
  HANDLE notifier = normalStartEvent_.Get();
  // Registered before Start, so that the app has the event's handle before its work begins.
  app->RegisterNotifier(&notifier);
  app->Start();
  return 0;
}

DWORD CZYRServiceModule::startNormalApps() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Starting Normal apps");
  if (!factory_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L" Factory is not initialized");
    return ERROR_INTERNAL_ERROR;
  }
  // Made apart from the list, so that a failure releases only what this
  // reaction made.
  std::vector<std::shared_ptr<IZYRServiceApp>> created;
  if (factory_->Create(created) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to load applications from factory - No functionality");
    return ERROR_INTERNAL_ERROR;
  }
  // A pass of its own: every new app has had PreStart before the first one is started.
  for (const auto& app : created) {
    if (app) app->PreStart();
  }
  // In standby the new apps are prepared and listed but not started. The later leave reaches them
  // through OutofStandby, because the list already holds them.
  if (inStandby_ == 0) {
    for (const auto& app : created) {
      if (app) app->Start();
    }
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Cant start applications in connected standby... should wait for complete");
  }
  normalApps_.insert(normalApps_.end(), created.begin(), created.end());
  return 0;
}

DWORD CZYRServiceModule::inStandby() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Posting In connected standby event to normal applications");
  // Set even when the list is empty, so that a normal start that follows sees the standby.
  inStandby_ = 1;
  for (const auto& app : normalApps_) {
    if (app) app->InStandby();
  }
  return 0;
}

DWORD CZYRServiceModule::outOfStandby() {
  // A monitor-on broadcast with no monitor-off before it ends here, and the apps do not hear of
  // it.
  if (inStandby_ == 0) {
    ZYR_LOG(LOG_LEVEL_WARNING, L"Connected Standby was not performed so not coming out of connected standby.");
    return ERROR_INVALID_STATE;
  }
  inStandby_ = 0;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Posting Out of connected standby event to normal applications");
  for (const auto& app : normalApps_) {
    if (app) app->OutofStandby();
  }
  return 0;
}

DWORD CZYRServiceModule::stopApps() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Stop all apps- START");
  // Works on a copy, so the audit app's lock is not held while the app stops, and a session change
  // does not have to wait for it.
  std::shared_ptr<IZYRServiceAuditApp> audit = auditApp();
  if (audit) audit->Stop();
  for (const auto& app : normalApps_) {
    if (app) app->Stop();
  }
  // An app whose thread did not end within its bounded stop stays alive
  // through that thread's own reference (CThread).
  normalApps_.clear();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Stop all apps - END");
  return 0;
}

DWORD CZYRServiceModule::loadFactory() {
  std::shared_ptr<IZYRServiceAppFactory> factory;
  // An allocation failure becomes an error code, which OnStart returns. Other exceptions pass
  // through to CWinServiceBase::_start, which reports stopped.
  try {
    factory = options_.createFactory ? options_.createFactory() : std::make_shared<CZYRServiceAppFactory>();
  } catch (const std::bad_alloc&) {
    factory.reset();
  }
  factory_ = factory;
  if (!factory_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to create factory to load applications");
    return ERROR_INTERNAL_ERROR;
  }
  return 0;
}

DWORD CZYRServiceModule::databaseInit() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"SERVICEMODULE: Database initialization ");

  auto reg = std::make_shared<CYXReg>();
  // The key is created under this same root, so the next start finds it where it looks.
  reg->SetRoot(options_.registryRoot);
  CZYRSettings settings(std::make_shared<CZYRRegConfig>(reg));
  // Without a DBPath naming a fully qualified folder there is no store path:
  // never a "\zyrdata.dat" at the root of the current drive, nor a path
  // relative to the service's current folder.
  std::wstring path;
  if (settings.GetDatabaseFilePath(path) != 0 || path.empty() || !IsFullyQualifiedPath(path.c_str())) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Database path cant be empty . Major issue");
    return ERROR_INTERNAL_ERROR;
  }

  // The blob is read only to learn whether a key exists; its content is not used here.
  CYXReg::ByteBuffer keyBlob;
  if (settings.GetDatabaseKeyBlob(keyBlob) != 0) {
    // A store encrypted under a lost key can never be read again.
    ZYR_LOG(LOG_LEVEL_WARNING, L"Database key is missing,deleting old db file and recreating the key / file.");
    // Reached only with a checked, fully qualified path. The result is not looked at, as on a
    // first start there may be no file to delete.
    DeleteFileW(path.c_str());
    const int keyResult = options_.createDatabaseKey ? options_.createDatabaseKey(options_.registryRoot)
                                                     : CreateDatabaseKey(options_.registryRoot);
    if (keyResult != 0) {
      // Every store access would fail without a key: the service runs idle
      // and the next start tries again.
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to create the database key, error %d", keyResult);
      return ERROR_INTERNAL_ERROR;
    }
  }

  // Delete sharing lets a store save replace the file while this handle is
  // open; without it every save would fail while the service runs.
  storeFile_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // OPEN_ALWAYS makes an empty file where none was, as after the deletion above, so a missing
  // handle means that the open itself failed.
  if (!storeFile_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"FAILED to load database read only handle . Major issue");
    return ERROR_INTERNAL_ERROR;
  }
  return 0;
}

// Runs at the end of the module thread and again in the destructor, so each step has to allow
// being repeated.
DWORD CZYRServiceModule::release() {
  storeFile_.Reset();
  // Under the process store lock: a store call still running on another
  // thread finishes first, and a later one makes a new store object.
  CZyrPersistenceData::ReleaseStore();
  return 0;
}
