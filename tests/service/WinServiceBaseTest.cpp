/*
 * Drives the service base class without a service control manager: status reports and power calls
 * go to recording functions, and controls are fed straight into ServiceControlHandler. The handler
 * finds its target through a process-wide service object, so a test has to set that object first
 * and clear it before the service is destroyed. RecordingService notes which hooks ran, while
 * SystemRecord notes what the system would have been told. The later tests hold one thread at a
 * chosen point with a Gate to show that stopping and letting go of the object wait for work still
 * under way.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServiceConstants.h"
#include "ServiceEntry.h"
#include "ServiceTestDoubles.h"
#include "TestSupport.h"
#include "WinServiceBase.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::SystemRecord;

// What the service layer passes on; optionally throws from one operation.
class RecordingService : public CWinServiceBase {
 public:
  // kDword throws an error code as a DWORD, and kOther throws a standard exception. The base class
  // reports the two differently.
  enum class Throw { kNothing, kDword, kOther };

  RecordingService(std::shared_ptr<SystemRecord> record, bool canStop = true, bool canShutdown = true,
                   bool canPause = false)
      : CWinServiceBase(L"ZyrServiceTest", canStop, canShutdown, canPause, ZyrTest::RecordingApi(record)) {}
  // For tests that replace one of the system functions before the service is made.
  explicit RecordingService(SystemApi api) : CWinServiceBase(L"ZyrServiceTest", true, true, false, std::move(api)) {}

  // There is no lock around this list, so a test with several threads must join them before it
  // reads it.
  std::vector<std::string> calls;
  Throw throwOnStart = Throw::kNothing;
  // Called inside OnStart when set.
  std::function<void()> duringStart;
  bool throwOnStop = false;

 protected:
  void OnStart(DWORD, LPWSTR*) override {
    // The call is noted before anything can throw, so it shows up for a failing start too.
    // duringStart runs next and can hold the thread inside the hook.
    calls.push_back("OnStart");
    if (duringStart) duringStart();
    if (throwOnStart == Throw::kDword) throw static_cast<DWORD>(1234);
    if (throwOnStart == Throw::kOther) throw std::runtime_error("start failed");
  }
  void OnStop() override {
    calls.push_back("OnStop");
    if (throwOnStop) throw std::runtime_error("stop failed");
  }
  void OnPause() override { calls.push_back("OnPause"); }
  void OnContinue() override { calls.push_back("OnContinue"); }
  void OnShutdown() override { calls.push_back("OnShutdown"); }
  void InConnectedStandBy() override { calls.push_back("InConnectedStandBy"); }
  void OutOfConnectedStandBy() override { calls.push_back("OutOfConnectedStandBy"); }
  void OnSessionChange() override { calls.push_back("OnSessionChange"); }
};

// Makes the service the process's service object for one test.
class ServiceObjectScope {
 public:
  // Declare the scope after the service: locals are destroyed in reverse order, so the process
  // lets go of the object before the object itself ends.
  explicit ServiceObjectScope(CWinServiceBase* service) { SetServiceObject(service); }
  ~ServiceObjectScope() { SetServiceObject(nullptr); }
};

struct ExpectedReport {
  DWORD state;
  DWORD waitHint;
  bool counted;  // carries a checkpoint from the process-wide counter
};

// Compares the reports one by one with the expected states and hints. It demands a zero exit code
// throughout, so the tests of a failing start check their reports themselves.
void ExpectReports(const std::vector<SERVICE_STATUS>& reports, const std::vector<ExpectedReport>& expected,
                   const std::string& label) {
  // A failed ASSERT leaves only this helper and not the calling test. It also keeps the loop from
  // reading past the end of expected.
  ASSERT_EQ(reports.size(), expected.size()) << label;
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].dwCurrentState, expected[i].state) << label << " report " << i;
    EXPECT_EQ(reports[i].dwWaitHint, expected[i].waitHint) << label << " report " << i;
    EXPECT_EQ(reports[i].dwWin32ExitCode, 0u) << label << " report " << i;
    EXPECT_EQ(reports[i].dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS)) << label;
    if (expected[i].counted) {
      // The counter goes on through the whole process, so the exact number depends on which tests
      // ran before. Only zero or non-zero can be checked here.
      EXPECT_GT(reports[i].dwCheckPoint, 0u) << label << " report " << i;
    } else {
      EXPECT_EQ(reports[i].dwCheckPoint, 0u) << label << " report " << i;
    }
  }
}

TEST(CWinServiceBase, AcceptedControlsFollowWhatTheServiceCanDo) {
  struct Case {
    bool canStop, canShutdown, canPause;
    // The value is a sum of the SERVICE_ACCEPT flags: stop 1, pause and continue 2, shutdown 4,
    // power events 0x40 and session changes 0x80. The last two are accepted in every case, which
    // gives 0xC0; with stop and shutdown that makes 0xC5, with stop and pause 0xC3.
    DWORD accepted;
  } cases[] = {
      {true, true, false, 0xC5},  // ZyrService
      {false, false, false, 0xC0},
      {true, false, true, 0xC3},
      {false, true, false, 0xC4},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    RecordingService service(record, c.canStop, c.canShutdown, c.canPause);
    SERVICE_STATUS status = service.GetStatus();
    EXPECT_EQ(status.dwControlsAccepted, c.accepted) << c.canStop << c.canShutdown << c.canPause;
    // A new service counts as starting before _start has been called or anything has been
    // reported.
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  }
}

TEST(CWinServiceBase, EachControlRunsItsSequenceAndReportsItsStates) {
  using R = ExpectedReport;
  // Stop and shutdown carry a wait hint of their own; pause and continue share the other one.
  const DWORD stopHint = Zyr::Service::kStopPendingWaitHintMs;
  const DWORD hint = Zyr::Service::kPendingWaitHintMs;
  // Each row names one control, the hook it must reach and the reports in order. The final paused
  // report still carries a checkpoint, while stopped and running report zero. Session changes
  // reach the hook whatever their kind and do not alter the state. Controls that are not handled
  // return ERROR_CALL_NOT_IMPLEMENTED and leave no trace.
  struct Case {
    const char* label;
    DWORD control;
    DWORD eventType;
    DWORD result;
    std::vector<std::string> calls;
    std::vector<ExpectedReport> reports;
  } cases[] = {
      {"stop", SERVICE_CONTROL_STOP, 0, NO_ERROR, {"OnStop"},
       {R{SERVICE_STOP_PENDING, stopHint, true}, R{SERVICE_STOPPED, 0, false}}},
      {"shutdown", SERVICE_CONTROL_SHUTDOWN, 0, NO_ERROR, {"OnShutdown"},
       {R{SERVICE_STOP_PENDING, stopHint, true}, R{SERVICE_STOPPED, 0, false}}},
      {"pause", SERVICE_CONTROL_PAUSE, 0, NO_ERROR, {"OnPause"},
       {R{SERVICE_PAUSE_PENDING, hint, true}, R{SERVICE_PAUSED, 0, true}}},
      {"continue", SERVICE_CONTROL_CONTINUE, 0, NO_ERROR, {"OnContinue"},
       {R{SERVICE_CONTINUE_PENDING, hint, true}, R{SERVICE_RUNNING, 0, false}}},
      {"session logon", SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, NO_ERROR, {"OnSessionChange"}, {}},
      {"session logoff", SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, NO_ERROR, {"OnSessionChange"}, {}},
      {"session lock", SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOCK, NO_ERROR, {"OnSessionChange"}, {}},
      {"remote connect", SERVICE_CONTROL_SESSIONCHANGE, WTS_REMOTE_CONNECT, NO_ERROR, {"OnSessionChange"}, {}},
      {"interrogate", SERVICE_CONTROL_INTERROGATE, 0, NO_ERROR, {}, {}},
      {"parameter change", SERVICE_CONTROL_PARAMCHANGE, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, {}},
      {"user control", 128, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, {}},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    // A fresh service and record for each case, so no state or call carries over from the control
    // before.
    RecordingService service(record);
    ServiceObjectScope scope(&service);
    EXPECT_EQ(ServiceControlHandler(c.control, c.eventType, nullptr, nullptr), c.result) << c.label;
    EXPECT_EQ(service.calls, c.calls) << c.label;
    ExpectReports(record->Reports(), c.reports, c.label);
  }
}

TEST(CWinServiceBase, OnlyMonitorPowerBroadcastsWithByteZeroOrOneChangeStandby) {
  const GUID other = {0x5D3E9A59, 0xE9D5, 0x4B00, {0xA6, 0xBD, 0xFF, 0x34, 0xFF, 0x51, 0x65, 0x48}};
  const GUID& monitor = Zyr::Service::kMonitorPowerOnGuid;
  // The first two rows are the only ones that reach a hook; each of the others breaks a single
  // condition. With a data length of zero the first byte must not be looked at, even though it is
  // 0 and would otherwise mean standby.
  struct Case {
    const char* label;
    DWORD eventType;
    GUID setting;
    DWORD dataLength;
    BYTE firstByte;
    bool withData;
    std::vector<std::string> calls;
  } cases[] = {
      {"monitor off", PBT_POWERSETTINGCHANGE, monitor, 4, 0, true, {"InConnectedStandBy"}},
      {"monitor on", PBT_POWERSETTINGCHANGE, monitor, 4, 1, true, {"OutOfConnectedStandBy"}},
      {"monitor dimmed", PBT_POWERSETTINGCHANGE, monitor, 4, 2, true, {}},
      {"other setting, byte 0", PBT_POWERSETTINGCHANGE, other, 4, 0, true, {}},
      {"other setting, byte 1", PBT_POWERSETTINGCHANGE, other, 4, 1, true, {}},
      {"other event type", PBT_APMRESUMEAUTOMATIC, monitor, 4, 0, true, {}},
      {"no data bytes", PBT_POWERSETTINGCHANGE, monitor, 0, 0, true, {}},
      {"no event data", PBT_POWERSETTINGCHANGE, monitor, 4, 0, false, {}},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    RecordingService service(record);
    ServiceObjectScope scope(&service);
    ZyrTest::PowerBroadcast broadcast = ZyrTest::MonitorPowerBroadcast(c.setting, c.dataLength, c.firstByte);
    // The answer is NO_ERROR also for broadcasts that are ignored, including the one with a null
    // data pointer.
    EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_POWEREVENT, c.eventType, c.withData ? &broadcast : nullptr,
                                    nullptr),
              static_cast<DWORD>(NO_ERROR))
        << c.label;
    EXPECT_EQ(service.calls, c.calls) << c.label;
    // Standby is no service state, so entering or leaving it must not produce a status report.
    EXPECT_TRUE(record->Reports().empty()) << c.label;
  }
}

TEST(CWinServiceBase, StartReportsPendingThenRunningWithRisingCheckpoints) {
  auto record = std::make_shared<SystemRecord>();
  RecordingService service(record);
  service._start(0, nullptr);
  service._pause();
  std::vector<SERVICE_STATUS> reports = record->Reports();
  // Start pending, running, pause pending and paused. If the first takes checkpoint 7, the others
  // carry 0, 8 and 9: the running report does not use up a number.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(service.calls, (std::vector<std::string>{"OnStart", "OnPause"}));
  EXPECT_EQ(reports[0].dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(reports[0].dwWaitHint, Zyr::Service::kPendingWaitHintMs);
  EXPECT_EQ(reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(reports[1].dwCheckPoint, 0u);
  // One counter for the life of the process: every pending report takes the next value.
  EXPECT_EQ(reports[2].dwCheckPoint, reports[0].dwCheckPoint + 1);
  EXPECT_EQ(reports[3].dwCheckPoint, reports[0].dwCheckPoint + 2);
}

TEST(CWinServiceBase, ExceptionDuringStartReportsStopped) {
  struct Case {
    const char* label;
    RecordingService::Throw what;
    DWORD exitCode;
    DWORD waitHint;
  } cases[] = {
      {"error value", RecordingService::Throw::kDword, 1234, 0},
      {"other exception", RecordingService::Throw::kOther, 0, Zyr::Service::kPendingWaitHintMs},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    // Connected standby is on, so the missing registration checked at the end must come from the
    // failed start and not from the machine's abilities.
    record->aoac = true;
    RecordingService service(record);
    service.throwOnStart = c.what;
    // Neither exception may leave _start; the test would end here if one did.
    service._start(0, nullptr);
    std::vector<SERVICE_STATUS> reports = record->Reports();
    ASSERT_EQ(reports.size(), 2u) << c.label;
    EXPECT_EQ(reports[0].dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING)) << c.label;
    EXPECT_EQ(reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED)) << c.label;
    // A thrown DWORD becomes the exit code, with a wait hint of zero. Any other exception has no
    // code to offer, so the exit code stays 0 and the pending hint is reported.
    EXPECT_EQ(reports[1].dwWin32ExitCode, c.exitCode) << c.label;
    EXPECT_EQ(reports[1].dwWaitHint, c.waitHint) << c.label;
    // Not running: no monitor-power notification either.
    EXPECT_TRUE(record->registeredSettings.empty()) << c.label;
  }
}

TEST(CWinServiceBase, MonitorPowerNotificationLivesFromStartToStopOnlyWithConnectedStandby) {
  const HPOWERNOTIFY handle = reinterpret_cast<HPOWERNOTIFY>(0x4242);
  // registers means that a registration was tried, and unregisters that there was a handle to give
  // back. The two differ in the last row, where the attempt returns null. In the fourth row the
  // ability flag is set, but the failed query counts for more.
  struct Case {
    const char* label;
    LONG queryStatus;
    bool aoac;
    HPOWERNOTIFY registerResult;
    DWORD control;
    bool registers;
    bool unregisters;
  } cases[] = {
      {"connected standby, stop", 0, true, handle, SERVICE_CONTROL_STOP, true, true},
      {"connected standby, shutdown", 0, true, handle, SERVICE_CONTROL_SHUTDOWN, true, true},
      {"no connected standby", 0, false, handle, SERVICE_CONTROL_STOP, false, false},
      {"capability query fails", static_cast<LONG>(0xC0000022), true, handle, SERVICE_CONTROL_STOP, false, false},
      {"registration fails", 0, true, nullptr, SERVICE_CONTROL_STOP, true, false},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    record->powerQueryStatus = c.queryStatus;
    record->aoac = c.aoac;
    record->registerResult = c.registerResult;
    RecordingService service(record);
    ServiceObjectScope scope(&service);
    service._start(0, nullptr);
    // The count is asserted because the checks below read element 0 of both lists.
    ASSERT_EQ(record->registeredSettings.size(), c.registers ? 1u : 0u) << c.label;
    if (c.registers) {
      EXPECT_TRUE(IsEqualGUID(*record->registeredSettings[0], Zyr::Service::kMonitorPowerOnGuid)) << c.label;
      // With this flag the handle passed to the registration is a service status handle, and the
      // broadcasts arrive at the service control handler.
      EXPECT_EQ(record->registeredFlags[0], static_cast<DWORD>(DEVICE_NOTIFY_SERVICE_HANDLE)) << c.label;
    }
    // The service runs whatever the power set-up gave.
    EXPECT_EQ(record->Reports().back().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << c.label;
    EXPECT_TRUE(record->unregistered.empty()) << c.label;

    ServiceControlHandler(c.control, 0, nullptr, nullptr);
    ServiceControlHandler(c.control, 0, nullptr, nullptr);  // a repeat has nothing left to unregister
    // The list must hold the handle exactly once after two controls, so the first one has to
    // forget the handle when it unregisters it.
    EXPECT_EQ(record->unregistered, c.unregisters ? std::vector<HPOWERNOTIFY>{handle} : std::vector<HPOWERNOTIFY>{})
        << c.label;
  }
}

// Holds the calling thread where it is placed until released.
class Gate {
 public:
  // Announces its arrival first and then waits. The limit of 30 s lets a test that never releases
  // the gate end with a failure and not hang.
  void Pass() {
    SetEvent(reached_.Get());
    WaitForSingleObject(released_.Get(), 30000);
  }
  // Blocks until the other thread has arrived, and gives false if that takes more than 30 s.
  bool Reached() const { return WaitForSingleObject(reached_.Get(), 30000) == WAIT_OBJECT_0; }
  void Release() { SetEvent(released_.Get()); }

 private:
  // Both events are manual reset, so the gate stays open after Release and later passes go
  // straight through.
  Halden::UniqueHandle reached_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Halden::UniqueHandle released_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST(CWinServiceBase, StopDuringTheStartSequenceWaitsUntilTheSequenceIsDone) {
  // Once stopped is reported the dispatcher returns and the service object
  // goes; a start sequence still under way would use it after its end.
  enum class Where { kOnStart, kPowerQueryAfterRunning };
  // The second place lies after the running report but still inside _start, so it catches a stop
  // that waits only until the state is running.
  const struct Case {
    const char* label;
    Where where;
  } cases[] = {{"in OnStart", Where::kOnStart}, {"after running, in the power query", Where::kPowerQueryAfterRunning}};
  for (const Case& c : cases) {
    auto record = std::make_shared<SystemRecord>();
    record->aoac = true;
    Gate gate;
    CWinServiceBase::SystemApi api = ZyrTest::RecordingApi(record);
    if (c.where == Where::kPowerQueryAfterRunning) {
      // The recording function is copied before it is replaced, because the new one still has to
      // call it.
      auto query = api.callNtPowerInformation;
      api.callNtPowerInformation = [&gate, query](POWER_INFORMATION_LEVEL level, void* in, ULONG inBytes, void* out,
                                                  ULONG outBytes) {
        gate.Pass();
        return query(level, in, inBytes, out, outBytes);
      };
    }
    RecordingService service(std::move(api));
    // The gate is declared before the service, so the reference captured here stays valid for as
    // long as the service exists.
    if (c.where == Where::kOnStart) service.duringStart = [&gate] { gate.Pass(); };
    ServiceObjectScope scope(&service);

    std::thread start([&service] { service._start(0, nullptr); });
    // From here until the joins the checks are EXPECT and not ASSERT: leaving the test while a
    // thread is still joinable would terminate the process.
    EXPECT_TRUE(gate.Reached()) << c.label;
    std::atomic<bool> stopReturned{false};
    std::thread stop([&stopReturned] {
      ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
      stopReturned = true;
    });
    // The stop gets half a second to come back and must not do so while the start is held at the
    // gate.
    EXPECT_FALSE(ZyrTest::WaitFor([&] { return stopReturned.load(); }, 500)) << c.label;
    // The gate opens before the joins, since both threads wait on it: the start directly, and the
    // stop for the start.
    gate.Release();
    start.join();
    stop.join();

    std::vector<DWORD> states;
    for (const SERVICE_STATUS& report : record->Reports()) states.push_back(report.dwCurrentState);
    // Even when the stop arrives during OnStart, running is reported before stop pending. The
    // start is completed and then undone, not cut short.
    EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING,
                                          SERVICE_STOPPED}))
        << c.label;
    // The notification made by the start went with the stop.
    EXPECT_EQ(record->registered.size(), 1u) << c.label;
    EXPECT_EQ(record->unregistered, record->registered) << c.label;
  }
}

TEST(CWinServiceBase, ServiceObjectIsLetGoOnlyOnceNoCallUsesItAnyMore) {
  // wmain destroys the object as soon as the dispatcher returns, which it
  // does once stopped is reported: the stop's last steps come after that.
  auto record = std::make_shared<SystemRecord>();
  record->aoac = true;
  Gate gate;
  CWinServiceBase::SystemApi api = ZyrTest::RecordingApi(record);
  auto unregister = api.unregisterPowerSettingNotification;
  // Holds the stop at the unregistering, which comes after the stopped report, so the service
  // object is still in use at that point.
  api.unregisterPowerSettingNotification = [&gate, unregister](HPOWERNOTIFY handle) {
    gate.Pass();
    return unregister(handle);
  };
  RecordingService service(std::move(api));
  // Set by hand and not through ServiceObjectScope, because clearing the object is the step under
  // test.
  SetServiceObject(&service);
  service._start(0, nullptr);

  std::thread stop([] { ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr); });
  EXPECT_TRUE(gate.Reached());
  // The state already reads stopped while the stop is held, and GetStatus answers without waiting
  // for it to finish.
  EXPECT_EQ(service.GetStatus().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  std::atomic<bool> letGo{false};
  std::thread end([&letGo] {
    // Must block until the handler call that is under way has returned. A caller may destroy the
    // service once this comes back, but not earlier.
    SetServiceObject(nullptr);
    letGo = true;
  });
  EXPECT_FALSE(ZyrTest::WaitFor([&] { return letGo.load(); }, 500));
  gate.Release();
  stop.join();
  end.join();
  EXPECT_TRUE(letGo);
  // The stop went on after the release and did its last step on an object that was still alive.
  EXPECT_EQ(record->unregistered.size(), 1u);
}

TEST(CWinServiceBase, StopThatThrowsLeavesThePreviousStateReported) {
  auto record = std::make_shared<SystemRecord>();
  record->aoac = true;
  RecordingService service(record);
  ServiceObjectScope scope(&service);
  service._start(0, nullptr);
  // Set only after the start, so the service is running when the stop fails and running is the
  // state to go back to.
  service.throwOnStop = true;
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);

  std::vector<SERVICE_STATUS> reports = record->Reports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[2].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  // The pending report is followed by the earlier state again, with exit code and hint zero, so
  // the service does not stay in stop pending. The exception does not reach the caller of the
  // handler.
  EXPECT_EQ(reports[3].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(reports[3].dwWin32ExitCode, 0u);
  EXPECT_EQ(reports[3].dwWaitHint, 0u);
  EXPECT_EQ(service.GetStatus().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // The notification goes with the stop all the same.
  EXPECT_EQ(record->unregistered.size(), 1u);
}

TEST(CWinServiceBase, FailedStatusReportIsInternalError) {
  auto record = std::make_shared<SystemRecord>();
  CWinServiceBase::SystemApi api = ZyrTest::RecordingApi(record);
  // Fails like the real call, with FALSE and a last error. ReportStatus must turn that into its
  // own ERROR_INTERNAL_ERROR and not pass on ERROR_INVALID_HANDLE.
  api.setServiceStatus = [](SERVICE_STATUS_HANDLE, SERVICE_STATUS*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  };
  // The hooks are empty because the test calls ReportStatus directly and never starts the service.
  class Minimal : public CWinServiceBase {
   public:
    explicit Minimal(SystemApi api) : CWinServiceBase(L"x", true, true, false, std::move(api)) {}

   protected:
    void OnStart(DWORD, LPWSTR*) override {}
    void OnStop() override {}
    void OnPause() override {}
    void OnContinue() override {}
    void OnShutdown() override {}
    void InConnectedStandBy() override {}
    void OutOfConnectedStandBy() override {}
    void OnSessionChange() override {}
  } service(api);
  EXPECT_EQ(service.ReportStatus(SERVICE_RUNNING, 0, 0), static_cast<DWORD>(ERROR_INTERNAL_ERROR));
  // The new state is kept although it could not be reported, so GetStatus follows what the service
  // does and not what was delivered.
  EXPECT_EQ(service.GetStatus().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

}  // namespace
