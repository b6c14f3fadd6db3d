/*
 * Sends service control codes through the free function ServiceControlHandler and checks both
 * ends: the calls that reach the module and the statuses that land in a SystemRecord. The handler
 * finds its target through SetServiceObject, so a test builds the service, registers it for the
 * scope and then calls the handler as the service manager would. Most tests put a recording fake
 * behind the service, while the last one runs a real module whose thread and apps write to a
 * journal. The stop tests rely on a thread count that the whole process shares, so a test must not
 * leave a CThread running behind it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IZYRServiceModule.h"
#include "ModuleTestDoubles.h"
#include "ServiceConstants.h"
#include "ServiceEntry.h"
#include "ServiceTestDoubles.h"
#include "TestSupport.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"
#include "ZYRServiceImpl.h"

namespace {

using ZyrTest::SystemRecord;

// Notes calls as text in the order they arrive and answers 0, except that OnStart answers
// startResult. The lock lets a test read the list while another thread appends to it.
class FakeModule : public IZYRServiceModule {
 public:
  // Read when OnStart runs, so a test has to set it before it calls _start.
  DWORD startResult = 0;

  DWORD OnStart() override { return Record("OnStart", startResult); }
  DWORD OnStop() override { return Record("OnStop", 0); }
  DWORD OnShutdown() override { return Record("OnShutdown", 0); }
  // The argument becomes part of the entry, so monitor off gives "OnConnectedStandby:0" and
  // monitor on gives "OnConnectedStandby:1", and a swapped value fails the comparison.
  DWORD OnConnectedStandby(DWORD which) override { return Record("OnConnectedStandby:" + std::to_string(which), 0); }
  DWORD OnSafeMode(bool* safeMode) override {
    *safeMode = true;
    return Record("OnSafeMode", 0);
  }
  DWORD OnSessionChange() override { return Record("OnSessionChange", 0); }

  // Hands out a copy made under the lock, so the caller's comparison is not disturbed by later
  // calls.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  DWORD Record(const std::string& call, DWORD result) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
    return result;
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// Registers a service for the handler and clears the pointer at the end of the scope. It does not
// own the service, so declare it after the service: locals are destroyed in reverse order, and the
// pointer is then gone before the object it points to.
class ServiceObjectScope {
 public:
  explicit ServiceObjectScope(CWinServiceBase* service) { SetServiceObject(service); }
  ~ServiceObjectScope() { SetServiceObject(nullptr); }
};

// A worker thread that runs until released (or until its exit is asked).
class LingeringThread : public CThread {
 public:
  LingeringThread() : CThread(false) {}
  // Stop has to be called here and not be left to the base class: release_, on which ThreadProc
  // waits, is still alive in this body but gone once the base destructor runs.
  ~LingeringThread() override { Stop(); }
  void Release() { SetEvent(release_.Get()); }

 protected:
  void ThreadProc() override { WaitForSingleObject(release_.Get(), INFINITE); }
  // Empty on purpose for these tests: the wait in ThreadProc ends only when Release sets the
  // event, so the worker can outlast a stop request.
  void TriggerThreadProcExit() override {}

 private:
  // A manual-reset event stays set, so a Release that comes before ThreadProc has begun to wait is
  // not lost.
  Halden::UniqueHandle release_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Lets a lingering thread go 3.5 s after it starts, and notes when.
struct DelayedRelease {
  // Not owned: the LingeringThread must live until Run has returned.
  LingeringThread* thread;
  // Stays 0 until the release. It is atomic because the releasing thread writes it and the test
  // thread reads it.
  std::atomic<ULONGLONG> at{0};

  static DWORD WINAPI Run(void* argument) {
    auto* self = static_cast<DelayedRelease*>(argument);
    Sleep(3500);
    // The time is stored before the release, so a stop that completes because of the release
    // cannot carry an earlier time than this one.
    self->at = GetTickCount64();
    self->thread->Release();
    return 0;
  }
};

TEST(CZYRServiceImpl, ControlsReachTheModule) {
  ZyrTest::PowerBroadcast off = ZyrTest::MonitorPowerBroadcast(Zyr::Service::kMonitorPowerOnGuid, 4, 0);
  ZyrTest::PowerBroadcast on = ZyrTest::MonitorPowerBroadcast(Zyr::Service::kMonitorPowerOnGuid, 4, 1);
  struct Case {
    const char* label;
    DWORD control;
    DWORD eventType;
    void* data;
    // An empty list means that the control must not reach the module at all, as with pause and
    // continue.
    std::vector<std::string> calls;
  } cases[] = {
      {"stop", SERVICE_CONTROL_STOP, 0, nullptr, {"OnStop"}},
      {"shutdown", SERVICE_CONTROL_SHUTDOWN, 0, nullptr, {"OnShutdown"}},
      {"monitor off", SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, &off, {"OnConnectedStandby:0"}},
      {"monitor on", SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, &on, {"OnConnectedStandby:1"}},
      {"session change", SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, {"OnSessionChange"}},
      {"pause", SERVICE_CONTROL_PAUSE, 0, nullptr, {}},
      {"continue", SERVICE_CONTROL_CONTINUE, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    // Module, record and service are new for each case, so the list compared below holds the calls
    // of one control only.
    auto module = std::make_shared<FakeModule>();
    auto record = std::make_shared<SystemRecord>();
    CZYRServiceImpl service(module, ZyrTest::RecordingApi(record));
    ServiceObjectScope scope(&service);
    ServiceControlHandler(c.control, c.eventType, c.data, nullptr);
    EXPECT_EQ(module->Calls(), c.calls) << c.label;
  }
}

TEST(CZYRServiceImpl, ServiceRunsWhateverTheModuleStartGave) {
  // The second value is a failed module start. Both rounds expect SERVICE_RUNNING as the last
  // report, so the error must not end the service.
  for (DWORD startResult : {0ul, static_cast<DWORD>(ERROR_INTERNAL_ERROR)}) {
    auto module = std::make_shared<FakeModule>();
    module->startResult = startResult;
    auto record = std::make_shared<SystemRecord>();
    CZYRServiceImpl service(module, ZyrTest::RecordingApi(record));
    EXPECT_EQ(service.GetName(), Zyr::Service::kServiceName);
    // 0xC5 is 0x80 + 0x40 + 0x04 + 0x01: session change, power event, shutdown and stop. The pause
    // and continue bit, 0x02, is absent. The value is checked before _start, so it must be in
    // place from construction.
    EXPECT_EQ(service.GetStatus().dwControlsAccepted, 0xC5u);
    service._start(0, nullptr);
    EXPECT_EQ(module->Calls(), std::vector<std::string>{"OnStart"});
    EXPECT_EQ(record->Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << startResult;
  }
}

TEST(CZYRServiceImpl, SafeModeIsTheModulesAnswer) {
  auto module = std::make_shared<FakeModule>();
  CZYRServiceImpl service(module, ZyrTest::RecordingApi(std::make_shared<SystemRecord>()));
  // Starts as false, so the true expected below can only come from FakeModule.
  bool safeMode = false;
  EXPECT_EQ(service.QuerySafeMode(&safeMode), 0u);
  EXPECT_TRUE(safeMode);
}

TEST(CZYRServiceImpl, StopReportsProgressUntilTheLastWorkerThreadHasEnded) {
  // The count covers every CThread of the process. One left over from elsewhere would lengthen the
  // stop measured here.
  ASSERT_EQ(CThread::RunningThreadCount(), 0);
  auto lingering = std::make_shared<LingeringThread>();
  ASSERT_EQ(lingering->Start(L"lingering"), 0u);
  // Released on another thread while the stop sequence waits.
  DelayedRelease release{lingering.get()};
  // The new thread works on the local variable release, so the test may not leave this scope
  // normally before that thread has ended.
  Halden::UniqueHandle releaser(CreateThread(nullptr, 0, &DelayedRelease::Run, &release, 0, nullptr));
  ASSERT_TRUE(releaser);

  auto module = std::make_shared<FakeModule>();
  auto record = std::make_shared<SystemRecord>();
  CZYRServiceImpl service(module, ZyrTest::RecordingApi(record));
  ServiceObjectScope scope(&service);
  // Runs the stop sequence on this thread and returns when it is over, which is why the time taken
  // on the next line marks its end.
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
  const ULONGLONG stoppedAt = GetTickCount64();
  // After this wait Run no longer touches release or lingering, and the time it noted is final.
  WaitForSingleObject(releaser.Get(), INFINITE);

  EXPECT_EQ(CThread::RunningThreadCount(), 0);
  // Stopped only once the worker had been let go.
  EXPECT_GE(stoppedAt, release.at.load());
  // Guards the comparison above, which would pass for any stop time if the release time were still
  // 0.
  EXPECT_NE(release.at.load(), 0u);
  std::vector<SERVICE_STATUS> reports = record->Reports();
  // Four reports are at least three pending ones and the final stopped one: indexes 0 to 2 are
  // checked in the loop, index 3 after it.
  ASSERT_GE(reports.size(), 4u);
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING)) << i;
    EXPECT_EQ(reports[i].dwWaitHint, Zyr::Service::kStopPendingWaitHintMs) << i;
    // The service manager reads a rising checkpoint as progress. Each pending report must be
    // exactly one above the one before it, for example 1, 2, 3; the first has nothing to be
    // compared with.
    if (i > 0) {
      EXPECT_EQ(reports[i].dwCheckPoint, reports[i - 1].dwCheckPoint + 1) << i;
    }
  }
  EXPECT_EQ(reports.back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(reports.back().dwWin32ExitCode, 0u);
}

TEST(CZYRServiceImpl, StopReportsStoppedAfterTheBoundWhenAWorkerNeverEnds) {
  ASSERT_EQ(CThread::RunningThreadCount(), 0);
  auto lingering = std::make_shared<LingeringThread>();
  ASSERT_EQ(lingering->Start(L"stuck"), 0u);

  auto module = std::make_shared<FakeModule>();
  auto record = std::make_shared<SystemRecord>();
  CZYRServiceImpl service(module, ZyrTest::RecordingApi(record));
  ServiceObjectScope scope(&service);
  const ULONGLONG stopAt = GetTickCount64();
  // Uses the shutdown control where the test above uses stop, so the wait for workers is covered
  // for both.
  ServiceControlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr);
  const ULONGLONG elapsed = GetTickCount64() - stopAt;
  // The 100 ms make up for the coarse steps of GetTickCount64, which could make a full wait look
  // slightly short.
  EXPECT_GE(elapsed + 100, Zyr::Service::kStopCompletionBoundMs);
  EXPECT_LT(elapsed, Zyr::Service::kStopCompletionBoundMs + 3000);
  EXPECT_EQ(record->Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // The control handler returned within the SCM's 30 s.
  EXPECT_LT(elapsed, 30000u);

  // The worker is still running although the service has reported stopped. It is let go and waited
  // for, so that the next test finds a count of 0.
  lingering->Release();
  EXPECT_TRUE(ZyrTest::WaitFor([] { return CThread::RunningThreadCount() == 0; }, 10000));
}

// Wine's service manager never sends power, session-change or shutdown
// controls: the handler is called here as the SCM would call it, through
// the service object and the real module down to the apps.
TEST(CZYRServiceImpl, PowerSessionAndShutdownControlsReachTheApps) {
  ZyrTest::ScratchConfig config;
  auto journal = std::make_shared<ZyrTest::Journal>();
  // With this stored state the module starts the normal apps without waiting for the audit app's
  // notice.
  auto factory = std::make_shared<ZyrTest::FakeFactory>(IZYRServiceAuditApp::kOobePhaseOver, journal);
  CZYRServiceModule::Options options;
  options.registryRoot = config.Root();
  options.createFactory = [factory] { return factory; };
  auto module = std::make_shared<ZyrTest::ObservedModule>(options, journal);
  auto record = std::make_shared<SystemRecord>();
  CZYRServiceImpl service(module, ZyrTest::RecordingApi(record));
  ServiceObjectScope scope(&service);

  service._start(0, nullptr);
  // The apps are started on the module's own thread, after _start may have returned, so the
  // controls below have to wait for this entry.
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return journal->Has("reaction:startNormalApps=0"); }, 30000));

  ZyrTest::PowerBroadcast off = ZyrTest::MonitorPowerBroadcast(Zyr::Service::kMonitorPowerOnGuid, 4, 0);
  ZyrTest::PowerBroadcast on = ZyrTest::MonitorPowerBroadcast(Zyr::Service::kMonitorPowerOnGuid, 4, 1);
  ServiceControlHandler(SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, &off, nullptr);
  // The handler only passes the signal on. The scheduler app is told after the EULA app, so its
  // entry shows that both have been reached.
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return journal->Has("scheduler.InStandby"); }, 30000));
  ServiceControlHandler(SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, &on, nullptr);
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return journal->Has("scheduler.OutofStandby"); }, 30000));
  ServiceControlHandler(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
  // Checked without a wait: the session change is passed to the audit app before the handler
  // returns.
  EXPECT_TRUE(journal->Has("audit.UserSessionChange"));

  // From here on the test holds no reference of its own, so the shutdown cannot depend on it to
  // keep the module alive.
  module.reset();
  const ULONGLONG at = GetTickCount64();
  ServiceControlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr);
  EXPECT_LT(GetTickCount64() - at, 4000u);
  EXPECT_EQ(CThread::RunningThreadCount(), 0);
  // Compares the whole list in order, so a repeated or missing standby call fails as well as a
  // wrong one.
  EXPECT_EQ(journal->With("eula."), (std::vector<std::string>{"eula.PreStart", "eula.Start", "eula.InStandby",
                                                               "eula.OutofStandby", "eula.Stop"}));
  EXPECT_TRUE(journal->Has("audit.Stop"));
  EXPECT_EQ(record->Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
}

}  // namespace
