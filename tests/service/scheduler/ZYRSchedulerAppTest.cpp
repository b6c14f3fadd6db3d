// The scheduler app with its real thread, over a scratch framework key tree,
// an in-memory store and a task-update event of its own: records are seen,
// run, rescheduled and deleted as the service would do it, through standby
// cycles, the post-OOBE phase, the environment conditions and stops.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cwctype>
#include <memory>
#include <string>
#include <thread>

#include "ModuleTestDoubles.h"
#include "SchedulerTestSupport.h"
#include "ServiceConstants.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerFactory.h"
#include "scheduler/SchedulerTime.h"
#include "scheduler/ZYRSchedulerApp.h"
#include "scheduler/ZyrSchedulerConfig.h"
#include "sync/Thread.h"
#include "system/ScopeExit.h"

using namespace ZyrTest;
using namespace Zyr::Scheduler;

namespace {

// Long enough for a first pass (1 s after a start or an update) and a
// launch under a loaded test run.
constexpr DWORD kPassMs = 15000;

// Every app a test makes shares the same keys, store and event name, so a second Started() within
// one test acts as a restart of the service over what the first one left. The app holds a plain
// pointer to store_, which therefore has to outlive its thread.
class SchedulerApp : public ::testing::Test {
 protected:
  // The defaults hold nothing back: mains power, an idle processor, and a tick count of 100000000
  // ms, about 27.8 hours. The unique event name keeps test runs side by side from waking each
  // other's schedulers.
  void SetUp() override {
    eventName_ = L"Global\\" + UniqueName(L"ZyrSchedulerTest");
    probes_.isOnBattery = [] { return false; };
    probes_.cpuUsagePercent = [](int& percent) {
      percent = 0;
      return 0;
    };
    // Long after Windows started: no boot wait.
    probes_.tickCount = [] { return 100000000ull; };
  }
  // Stops the thread while the store and the scratch keys still exist. A test that has already
  // stopped its app may still come through here, as a second Stop returns at once.
  void TearDown() override {
    if (app_) app_->Stop();
  }

  // Stops the app before it replaces it, so that two schedulers do not work on the same records.
  // The probes are copied at this point: a test that changes probes_ has to do so before the call.
  // The returned reference should not be used after the next NewApp, which drops the fixture's
  // hold on the app.
  CZYRSchedulerApp& NewApp(DWORD fullScreenBoundMs = 0) {
    if (app_) app_->Stop();
    CZYRSchedulerApp::Options options;
    options.registryRoot = scratch_.Root();
    options.store = &store_;
    options.notifyEventName = eventName_;
    options.probes = probes_;
    options.fullScreenCheckBoundMs = fullScreenBoundMs;
    app_ = std::make_shared<CZYRSchedulerApp>(options);
    return *app_;
  }
  CZYRSchedulerApp& Started() {
    CZYRSchedulerApp& app = NewApp();
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(0u, app.PreStart());
    EXPECT_EQ(0u, app.Start());
    return app;
  }

  // A factory over the scratch keys whose waits end at the scheduler's stop.
  std::shared_ptr<CSchedulerFactory> NewFactory(const CScheduler& scheduler) {
    CZyrSchedulerConfig::Options configOptions;
    configOptions.registryRoot = scratch_.Root();
    configOptions.store = &store_;
    auto config = std::make_shared<CZyrSchedulerConfig>(configOptions);
    // The config takes the exit event of an existing scheduler, so the scheduler is made first and
    // the factory is handed to its Init afterwards.
    config->SetStopEvent(scheduler.ExitEvent());
    auto factory = std::make_shared<CSchedulerFactory>(probes_);
    EXPECT_EQ(0, factory->SetConfig(config));
    return factory;
  }

  // Opens the event and does not create it, so it returns false while no scheduler holds one of
  // that name. Tests assert on the result to tell a lost update from one that was ignored.
  bool Notify() const {
    Halden::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName_.c_str()));
    return event && SetEvent(event.Get());
  }

  // A periodic record of the task program, due now, that writes out.
  SchedulerScratch::Record DueRecord(const std::wstring& name, const std::wstring& out) const {
    // The times fit the default interval of 300 s: with now at 10000, the last run was at 9600 and
    // the next fell due at 9900, 100 s ago.
    SchedulerScratch::Record record{name, scratch_.OutParam(out)};
    record.lastRun = NowSeconds() - 400;
    record.nextRun = NowSeconds() - 100;
    return record;
  }
  // Judges by the file the child writes. Where a test expects false, the whole timeout is spent
  // waiting, so 0 is used once enough time has already passed.
  bool Ran(const std::wstring& out, DWORD timeoutMs = kPassMs) const {
    return WaitForChildRecord(scratch_.OutFile(out), timeoutMs);
  }
  bool WaitForLastRun(const std::wstring& name, DWORD timeoutMs = kPassMs) const {
    // A missing value reads as -1, so anything above 0 means that LastRun has been written. This
    // only helps for records that start without one.
    return WaitFor([&] { return scratch_.TaskTime(name, Zyr::kTaskValueLastRun) > 0; }, timeoutMs);
  }
  bool WaitForGone(const std::wstring& name, DWORD timeoutMs = kPassMs) const {
    return WaitFor([&] { return !scratch_.HasTask(name); }, timeoutMs);
  }
  // A record in the store, as a program without administrator rights
  // leaves it, started in the service's context.
  void PutStoreRecord(const std::wstring& name, const std::wstring& path, const std::wstring& param, int type) {
    // Fields not set here keep the defaults of TaskRecord. Putting the record in the store wakes
    // nobody: it comes in at a start or after Notify.
    TaskRecord record;
    record.Name = name;
    record.Path = path;
    record.Param = param;
    record.Type = type;
    record.LaunchMode = TaskLaunchSchedulerContext;
    StoreRecord map;
    TaskRecordToMap(record, map);
    store_.Put(name, map);
  }

  SchedulerScratch scratch_;
  MemoryTaskStore store_;
  std::wstring eventName_;
  SchedulerProbes probes_;
  std::shared_ptr<CZYRSchedulerApp> app_;
};

}  // namespace

TEST_F(SchedulerApp, ANewPeriodicRecordIsFirstSeenAtTheTaskUpdateAndNotRunYet) {
  Started();
  const LONGLONG before = NowSeconds();
  // Written without times, so both read -1 until a pass has seen the record.
  scratch_.WriteRecord({L"Fresh", scratch_.OutParam(L"fresh.txt")});
  ASSERT_TRUE(Notify());
  // NextRun is the value waited for, and LastRun is read only after it; the test counts on LastRun
  // being in place by then.
  ASSERT_TRUE(WaitFor([&] { return scratch_.TaskTime(L"Fresh", Zyr::kTaskValueNextRun) > 0; }, kPassMs));
  const LONGLONG lastRun = scratch_.TaskTime(L"Fresh", Zyr::kTaskValueLastRun);
  EXPECT_GE(lastRun, before);
  EXPECT_LE(lastRun, NowSeconds());
  EXPECT_EQ(lastRun + 300, scratch_.TaskTime(L"Fresh", Zyr::kTaskValueNextRun));
  // A run at first sight would show up in these two seconds; the record is due only after its 300
  // s.
  EXPECT_FALSE(Ran(L"fresh.txt", 2000));
  EXPECT_EQ(1, scratch_.SchedulerValue(kValueRebootCount));
}

TEST_F(SchedulerApp, ADueRecordRunsOnceInTheServiceContextWithItsParam) {
  SchedulerScratch::Record once = DueRecord(L"Once", L"once.txt");
  // Once goes away after its run, while Again keeps its record and is given new times; both are
  // due in the same pass.
  once.settings = TaskSettingsDeleteAfterRun;
  scratch_.WriteRecord(once);
  scratch_.WriteRecord(DueRecord(L"Again", L"again.txt"));
  const LONGLONG before = NowSeconds();
  Started();

  ASSERT_TRUE(Ran(L"once.txt"));
  const auto child = ReadChildRecord(scratch_.OutFile(L"once.txt"));
  EXPECT_NE(std::wstring::npos, child.at(L"commandline").find(scratch_.OutParam(L"once.txt")));
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  // In the service's context the child shares the session of the process that started it, here the
  // test's own.
  EXPECT_EQ(std::to_wstring(session), child.at(L"session"));
  EXPECT_TRUE(WaitForGone(L"Once"));

  ASSERT_TRUE(Ran(L"again.txt"));
  // The record started out with a LastRun 400 s old, so "above 0" would prove nothing; only a
  // value from this start will do.
  ASSERT_TRUE(WaitFor([&] { return scratch_.TaskTime(L"Again", Zyr::kTaskValueLastRun) >= before; }, kPassMs));
  const LONGLONG lastRun = scratch_.TaskTime(L"Again", Zyr::kTaskValueLastRun);
  // LastRun and NextRun are separate registry values, so a read between the two writes could still
  // find the old NextRun; hence a wait and not a plain compare.
  ASSERT_TRUE(WaitFor([&] { return scratch_.TaskTime(L"Again", Zyr::kTaskValueNextRun) == lastRun + 300; }, kPassMs));
  // Due again only one interval after this run: not run a second time now.
  DeleteFileW(scratch_.OutFile(L"again.txt").c_str());
  // The file was deleted above, so only a second run could bring it back.
  EXPECT_FALSE(Ran(L"again.txt", 3000));
}

TEST_F(SchedulerApp, ARecordOfUnknownTypeNeverRunsAndIsDeletedAtTheNextUpdate) {
  SchedulerScratch::Record unknown = DueRecord(L"Unknown", L"unknown.txt");
  unknown.type = 7;
  scratch_.WriteRecord(unknown);
  SchedulerScratch::Record unfinished = DueRecord(L"Unfinished", L"unfinished.txt");
  unfinished.withType = false;
  scratch_.WriteRecord(unfinished);
  // Its run shows that a pass is at work, so that finding Unknown still there means it was skipped
  // and not just that nothing had happened yet.
  scratch_.WriteRecord(DueRecord(L"Marker", L"marker.txt"));
  Started();
  ASSERT_TRUE(Ran(L"marker.txt"));
  EXPECT_TRUE(scratch_.HasTask(L"Unknown"));  // only skipped at a start

  ASSERT_TRUE(Notify());
  EXPECT_TRUE(WaitForGone(L"Unknown"));
  EXPECT_FALSE(Ran(L"unknown.txt", 2000));
  // A record without its Type may still be being written: it stays.
  EXPECT_TRUE(scratch_.HasTask(L"Unfinished"));
  // No further wait: the check on unknown.txt has already given it two seconds.
  EXPECT_FALSE(Ran(L"unfinished.txt", 0));
}

TEST_F(SchedulerApp, EachStandbyCycleRunsTheSchedulerAgainOverTheRecordsOfThatTime) {
  CZYRSchedulerApp& app = Started();
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(0u, app.InStandby());
    const std::wstring name = L"AddedInStandby" + std::to_wstring(cycle);
    // The record has no times and no Notify follows, so its LastRun can come only from the pass
    // that leaving standby brings.
    scratch_.WriteRecord({name, scratch_.OutParam(name + L".txt")});
    // Two seconds are longer than the one second a running scheduler takes to its first pass, so
    // silence here means that it is halted.
    EXPECT_FALSE(WaitForLastRun(name, 2000));  // halted
    EXPECT_EQ(0u, app.OutofStandby());
    EXPECT_TRUE(WaitForLastRun(name));
  }
  // Standby is not a service start.
  EXPECT_EQ(1, scratch_.SchedulerValue(kValueRebootCount));
  EXPECT_EQ(0u, app.Stop());
  EXPECT_EQ(0u, app.Stop());  // already halted: returns at once
}

TEST_F(SchedulerApp, TheConditionsATaskNamesHoldItBackUntilItsEnvironmentWait) {
  ASSERT_TRUE(EnsureDesktopShell());
  // Helper exit code 0 holds the task back and 1 lets it run. A helper that is missing, unsigned
  // or too slow gives no answer, and the task runs then too. A condition counts only if the task's
  // settings name it: on battery, a task that asks only about full screen still runs.
  struct Case {
    const char* what;
    DWORD settings;
    enum { kAnswer, kUnsigned, kMissing } helper;
    int helperExit;
    DWORD helperSleepMs;
    bool onBattery;
    int cpu;
    bool blocked;
  };
  const Case cases[] = {
      {"full screen", TaskSettingsNotFullScreen, Case::kAnswer, 0, 0, false, 0, true},
      {"not full screen", TaskSettingsNotFullScreen, Case::kAnswer, 1, 0, false, 0, false},
      {"helper missing", TaskSettingsNotFullScreen, Case::kMissing, 0, 0, false, 0, false},
      {"helper not signed", TaskSettingsNotFullScreen, Case::kUnsigned, 0, 0, false, 0, false},
      {"helper hangs", TaskSettingsNotFullScreen, Case::kAnswer, 0, 30000, false, 0, false},
      {"on battery", TaskSettingsNotOnBattery, Case::kAnswer, 0, 0, true, 0, true},
      {"on battery, task does not mind", TaskSettingsNotFullScreen, Case::kAnswer, 1, 0, true, 0, false},
      {"processor busy", TaskSettingsBelowCpuLimit, Case::kAnswer, 0, 0, false, 95, true},
      {"processor calm", TaskSettingsBelowCpuLimit, Case::kAnswer, 0, 0, false, 10, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"Conditioned" + std::to_wstring(++index);
    const std::wstring out = name + L".txt";
    // Written for every case, even where the helper is not asked, so that the 30 s sleep of
    // "helper hangs" does not carry over to the cases after it.
    scratch_.SetHelperAnswer(c.helperExit, c.helperSleepMs);
    if (c.helper == Case::kUnsigned) scratch_.UseUnsignedHelper();
    if (c.helper == Case::kMissing) scratch_.RemoveHelper();
    // Copies the case into the probe: probes_ belongs to the fixture and outlives the array that c
    // refers to.
    probes_.isOnBattery = [c] { return c.onBattery; };
    probes_.cpuUsagePercent = [c](int& percent) {
      percent = c.cpu;
      return 0;
    };
    SchedulerScratch::Record record = DueRecord(name, out);
    record.settings = c.settings;
    scratch_.WriteRecord(record);
    const LONGLONG before = NowSeconds();
    // The helper gets 3 s for its answer. The hanging one sleeps 30 s, twice as long as kPassMs,
    // so the task can run in time only if the scheduler gives up on the helper.
    CZYRSchedulerApp& app = NewApp(3000);
    ASSERT_EQ(0u, app.PreStart());
    ASSERT_EQ(0u, app.Start());
    if (c.blocked) {
      ASSERT_TRUE(WaitFor([&] { return scratch_.TaskTime(name, Zyr::kTaskValueLastRun) >= before; }, kPassMs));
      const LONGLONG lastRun = scratch_.TaskTime(name, Zyr::kTaskValueLastRun);
      // A task held back is tried again after its envWait of 60 s and not after its interval of
      // 300 s: a pass at 10000 sets NextRun to 10060, not 10300.
      EXPECT_TRUE(
          WaitFor([&] { return scratch_.TaskTime(name, Zyr::kTaskValueNextRun) == lastRun + 60; }, kPassMs));
      EXPECT_FALSE(Ran(out, 1000));
    } else {
      EXPECT_TRUE(Ran(out));
    }
    app.Stop();
    // Puts the signed helper back and deletes the record once the scheduler has stopped, so that
    // the next case starts with its own record alone.
    scratch_.UseSignedHelper();
    RegDeleteKeyExW(scratch_.Root(), (std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + name).c_str(),
                    KEY_WOW64_64KEY, 0);
  }
}

TEST_F(SchedulerApp, InOemModePostOobeTasksRunOnceAfterAOneTimeWait) {
  scratch_.SetSetting(Zyr::kValueOemMode, L"1");
  scratch_.WriteRecord({L"PostOobeA", scratch_.OutParam(L"postoobea.txt"), TaskTypePostOobe, 0});
  scratch_.WriteRecord({L"PostOobeB", scratch_.OutParam(L"postoobeb.txt"), TaskTypePostOobe, 0});
  const ULONGLONG started = GetTickCount64();
  Started();
  // The extra 5 s make room for the wait before the first post-OOBE task. The second follows
  // without one of its own.
  ASSERT_TRUE(Ran(L"postoobea.txt", kPassMs + 5000));
  ASSERT_TRUE(Ran(L"postoobeb.txt"));
  // The wait of at least 5 s (the setting is absent) came first.
  EXPECT_GE(GetTickCount64() - started, 5000u);
  EXPECT_TRUE(WaitForGone(L"PostOobeA"));
  EXPECT_TRUE(WaitForGone(L"PostOobeB"));
  // Waited for, because the phase is marked complete only after its tasks are gone. The mark for
  // the wait belongs to an earlier step and is simply read.
  EXPECT_TRUE(WaitFor([&] { return scratch_.SchedulerValue(kValuePostOobeTaskComplete) == 1; }, kPassMs));
  EXPECT_EQ(1, scratch_.SchedulerValue(kValuePostOobeWaitComplete));

  // The next service start makes no wait, and the phase is over for good:
  // a post-OOBE record added now is deleted unrun.
  scratch_.WriteRecord({L"PostOobeLate", scratch_.OutParam(L"postoobelate.txt"), TaskTypePostOobe, 0});
  const ULONGLONG restarted = GetTickCount64();
  Started();
  // The bound of 4.5 s lies below the shortest wait of 5 s, so a record gone by then proves that
  // no wait was made.
  EXPECT_TRUE(WaitForGone(L"PostOobeLate", 4500));
  EXPECT_LT(GetTickCount64() - restarted, 4500u);
  EXPECT_FALSE(Ran(L"postoobelate.txt", 0));
  // Started() counted a second service start, unlike the standby cycles, which leave the count
  // alone.
  EXPECT_EQ(2, scratch_.SchedulerValue(kValueRebootCount));
}

TEST_F(SchedulerApp, OutsideOemModePostOobeRecordsAreDeletedUnrun) {
  scratch_.WriteRecord({L"PostOobe", scratch_.OutParam(L"postoobe.txt"), TaskTypePostOobe, 0});
  Started();
  EXPECT_TRUE(WaitForGone(L"PostOobe"));
  EXPECT_FALSE(Ran(L"postoobe.txt", 1000));
  // -1 means the value was never written: without OEM mode the scheduler does not even enter the
  // wait.
  EXPECT_EQ(-1, scratch_.SchedulerValue(kValuePostOobeWaitComplete));
}

TEST_F(SchedulerApp, AStopDuringThePostOobeWaitEndsItAtOnce) {
  scratch_.SetSetting(Zyr::kValueOemMode, L"1");
  // One minute, far beyond this test's own time, so the wait cannot run out by itself and pass for
  // a prompt stop.
  scratch_.SetSetting(Zyr::kValueSchedulerPostOobeWaitInSec, L"60");
  scratch_.WriteRecord({L"PostOobe", scratch_.OutParam(L"postoobe.txt"), TaskTypePostOobe, 0});
  CZYRSchedulerApp& app = Started();
  // Gives the first pass (1 s after the start) time to enter the wait; the
  // stop must be prompt either way.
  Sleep(2500);
  const ULONGLONG stopping = GetTickCount64();
  EXPECT_EQ(0u, app.Stop());
  EXPECT_LT(GetTickCount64() - stopping, 3000u);
  // A wait cut short is not marked as made, and the record is neither run nor deleted.
  EXPECT_EQ(-1, scratch_.SchedulerValue(kValuePostOobeWaitComplete));
  EXPECT_FALSE(Ran(L"postoobe.txt", 0));
  EXPECT_TRUE(scratch_.HasTask(L"PostOobe"));
}

TEST_F(SchedulerApp, StoreRecordsComeInAtAnUpdateOnlyAsFrameworkJobs) {
  scratch_.WriteRecord({Zyr::kTaskNameVekDownload, Zyr::kJobParamVekDownload});
  Started();
  // Carries the name and Param of a framework job but the path of zyrtask.exe instead of the jobs
  // program, so it must not become a task.
  PutStoreRecord(Zyr::kTaskNameAutoDownload, scratch_.TaskProgram(), Zyr::kJobParamAutoDownload, TaskTypeReboot);
  // The path is that of the jobs program, so the record is accepted; its type then deletes the
  // registry task of the same name.
  PutStoreRecord(Zyr::kTaskNameVekDownload, scratch_.CoreFolder() + L"\\" + Zyr::kJobsProgramFileName,
                 Zyr::kJobParamVekDownload, TaskTypeDeleted);

  ASSERT_TRUE(Notify());
  EXPECT_TRUE(WaitForGone(Zyr::kTaskNameVekDownload));
  // Accepted or refused, a record leaves the store once handled. The check on the refused one
  // comes after this for that reason.
  EXPECT_TRUE(WaitFor([&] { return store_.Size() == 0; }, kPassMs));
  EXPECT_FALSE(scratch_.HasTask(Zyr::kTaskNameAutoDownload));
}

TEST_F(SchedulerApp, AStopWhileATaskRunsDoesNotWaitForTheTask) {
  const std::wstring release = ZyrTest::UniqueName(L"ZyrSchedRelease");
  SchedulerScratch::Record waited{L"Waited", scratch_.OutParam(L"waited.txt") + L" /sleep:8000 /hold:" + release,
                                  TaskTypeReboot, 0};
  // Makes the scheduler's thread wait for the child, which is the wait the stop has to break off.
  waited.waitForComplete = 1;
  scratch_.WriteRecord(waited);
  CZYRSchedulerApp& app = Started();
  ASSERT_TRUE(Ran(L"waited.txt"));
  const ULONGLONG stopping = GetTickCount64();
  EXPECT_EQ(0u, app.Stop());
  EXPECT_LT(GetTickCount64() - stopping, 3000u);
  // Stop returning is not enough: the thread itself has to end too, long before the child's 8 s
  // sleep would let it go.
  EXPECT_TRUE(WaitFor([] { return CThread::RunningThreadCount() == 0; }, 3000));

  // The task outlives the stop: released and waited for here, it no longer
  // holds its program when the scratch folder goes.
  const auto record = ZyrTest::ReadChildRecord(scratch_.OutFile(L"waited.txt"));
  const auto process = record.find(L"process");
  ASSERT_NE(process, record.end());
  // Opened before the release is signalled, while the child is still held, so the process id
  // cannot have passed to another process. SYNCHRONIZE is all that waiting needs.
  Halden::UniqueHandle child(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(process->second)));
  Halden::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, release.c_str()));
  ASSERT_TRUE(event.IsValid());
  SetEvent(event.Get());
  // An invalid handle means there was no process left to open, so there is nothing to wait for.
  if (child.IsValid()) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.Get(), 10000));
}

TEST_F(SchedulerApp, RecordsWrittenUnderAClockSinceSetBackAreDueOneIntervalAfterThePass) {
  const LONGLONG now = NowSeconds();
  constexpr LONGLONG kDay = 86400;
  struct Case {
    const wchar_t* name;
    DWORD interval;
    LONGLONG lastRun;
    LONGLONG nextRun;
  };
  // In the first two, LastRun lies ahead of the clock although NextRun fits it exactly: with now
  // at 10000, the second has 10060 and 10360. In the third, LastRun is in the past, but NextRun
  // lies a year beyond LastRun plus 300.
  const Case cases[] = {
      {L"LastRunAMonthAhead", 3600, now + 30 * kDay, now + 30 * kDay + 3600},
      {L"LastRunAMinuteAhead", 300, now + 60, now + 360},
      {L"NextRunAYearAhead", 300, now - 100, now + 365 * kDay},
  };
  for (const Case& c : cases) {
    SchedulerScratch::Record record{c.name, scratch_.OutParam(std::wstring(c.name) + L".txt")};
    record.interval = c.interval;
    record.lastRun = c.lastRun;
    record.nextRun = c.nextRun;
    scratch_.WriteRecord(record);
  }
  const LONGLONG before = NowSeconds();
  Started();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    ASSERT_TRUE(WaitFor(
        [&] {
          const LONGLONG lastRun = scratch_.TaskTime(c.name, Zyr::kTaskValueLastRun);
          // Needs both bounds: a LastRun a month ahead already passes the lower one before any
          // pass has touched the record.
          return lastRun >= before && lastRun <= NowSeconds();
        },
        kPassMs));
    const LONGLONG lastRun = scratch_.TaskTime(c.name, Zyr::kTaskValueLastRun);
    EXPECT_TRUE(WaitFor([&] { return scratch_.TaskTime(c.name, Zyr::kTaskValueNextRun) == lastRun + c.interval; },
                        kPassMs));
  }
  // None lost, none run at once.
  EXPECT_FALSE(Ran(std::wstring(cases[0].name) + L".txt", 2000));
  for (const Case& c : cases) {
    EXPECT_TRUE(scratch_.HasTask(c.name));
    EXPECT_FALSE(Ran(std::wstring(c.name) + L".txt", 0));
  }
}

TEST_F(SchedulerApp, UpdatesSetFasterThanOnceASecondDoNotHoldBackADueTask) {
  SchedulerScratch::Record record{L"DueSoon", scratch_.OutParam(L"duesoon.txt")};
  // 297 s ago plus the interval of 300 s makes the record due in 3 s, in the middle of the
  // updates.
  record.lastRun = NowSeconds() - 297;
  record.nextRun = NowSeconds() + 3;
  scratch_.WriteRecord(record);
  Started();
  // Every 200 ms for 10 s, from any account: each update brings a pass
  // within a second, none pushes the armed one further out.
  const ULONGLONG floodStart = GetTickCount64();
  // If each update moved the pass to a full second later, updates 200 ms apart would keep it from
  // ever coming while they last.
  std::thread flood([&] {
    while (GetTickCount64() - floodStart < 10000) {
      Notify();
      Sleep(200);
    }
  });
  // The 9 s end before the 10 s of updates do, so a run that came only once they stopped would
  // fail the test.
  EXPECT_TRUE(Ran(L"duesoon.txt", 9000));
  // A std::thread destroyed while joinable ends the program, and the lambda reads floodStart by
  // reference.
  flood.join();
}

TEST_F(SchedulerApp, LeavingStandbyWaitsForAStoppedThreadHeldInAPassAndRunsOverTheNewLoad) {
  CZYRSchedulerApp& app = Started();
  Halden::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Halden::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The update's first store read holds the pass (as a store mutex held by
  // another program would) until released.
  std::atomic<bool> holdRead{true};
  store_.onReadAll = [&] {
    // Only the first read finds true and is held; later reads, such as those after standby, go
    // straight through.
    if (!holdRead.exchange(false)) return;
    SetEvent(held.Get());
    // Bounded at 60 s, so that a test that breaks off early does not leave the thread waiting
    // forever.
    WaitForSingleObject(release.Get(), 60000);
  };
  ASSERT_TRUE(Notify());
  // Standby is entered only once the pass is known to be inside the store read; earlier, the stop
  // could find an idle thread and prove nothing.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.Get(), kPassMs));

  // The stop gives up on the held thread.
  EXPECT_EQ(0u, app.InStandby());
  scratch_.WriteRecord(DueRecord(L"AfterStandby", L"afterstandby.txt"));
  // The release has to come from another thread, because OutofStandby blocks this one until the
  // held thread has ended.
  std::thread releaser([&] {
    Sleep(1000);
    SetEvent(release.Get());
  });
  EXPECT_EQ(0u, app.OutofStandby());
  releaser.join();
  EXPECT_TRUE(Ran(L"afterstandby.txt"));
  // The reload is no service start, even with the old thread ending late.
  EXPECT_EQ(1, scratch_.SchedulerValue(kValueRebootCount));
}

namespace {

// A scheduler whose timer takes the first `armed` due times and then
// refuses the next `failures` ones; its wait without an armed timer is short.
class UnarmableScheduler : public CScheduler {
 public:
  UnarmableScheduler(const std::wstring& eventName, int armed, int failures)
      : CScheduler(eventName), armed_(armed), failures_(failures) {
    // Shortens the wait that stands in for the timer, so that the retry fits well inside kPassMs.
    unarmedTimerWaitMs_ = 2000;
  }

 protected:
  // Counts down armed_ first, then failures_, then leaves all calls to the base. With armed 1 and
  // failures 1, the first call arms, the second is refused and the third arms again.
  bool setTimer(const LARGE_INTEGER& due) override {
    if (armed_ > 0) {
      --armed_;
    } else if (failures_ > 0) {
      --failures_;
      return false;
    }
    return CScheduler::setTimer(due);
  }

 private:
  std::atomic<int> armed_;
  std::atomic<int> failures_;
};

}  // namespace

TEST_F(SchedulerApp, ATimerThatCannotBeArmedHoldsNoPassBackForLong) {
  struct Case {
    const char* what;
    int failures;
  };
  // The year-long arm at the thread's start succeeds; the first pass's arm
  // one second ahead then fails.
  const Case cases[] = {{"armed at the retry", 1}, {"never armed again", INT_MAX}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"Unarmed" + std::to_wstring(++index);
    scratch_.WriteRecord(DueRecord(name, name + L".txt"));
    auto scheduler = std::make_shared<UnarmableScheduler>(eventName_, 1, c.failures);
    ASSERT_EQ(0, scheduler->Init(NewFactory(*scheduler)));
    ASSERT_EQ(0, scheduler->Start());
    EXPECT_TRUE(Ran(name + L".txt"));
    scheduler->Stop();
    // Waits for the thread to end before the record is deleted and the next scheduler is made on
    // the same event name.
    EXPECT_TRUE(WaitFor([] { return CThread::RunningThreadCount() == 0; }, kPassMs));
    RegDeleteKeyExW(scratch_.Root(), (std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + name).c_str(),
                    KEY_WOW64_64KEY, 0);
  }
}

namespace {

// A scheduler whose thread is refused the COM apartment the first
// `refusals` times it starts.
class ComRefusedScheduler : public CScheduler {
 public:
  ComRefusedScheduler(const std::wstring& eventName, int refusals) : CScheduler(eventName), refusals_(refusals) {}

 protected:
  // A refusal returns before the base is called, so no apartment is entered. The default path must
  // go on to the base, or the thread would run without COM.
  HRESULT EnterComApartment() override {
    if (refusals_ > 0) {
      --refusals_;
      return E_OUTOFMEMORY;
    }
    return CScheduler::EnterComApartment();
  }

 private:
  std::atomic<int> refusals_;
};

}  // namespace

TEST_F(SchedulerApp, LeavingStandbyAfterAThreadThatNeverRanItsBodyReloadsAtOnceAndRuns) {
  scratch_.WriteRecord(DueRecord(L"AfterComStart", L"aftercomstart.txt"));
  // One refusal: the first Start loses its thread, and the Start after the reload gets through.
  auto scheduler = std::make_shared<ComRefusedScheduler>(eventName_, 1);
  // Covers the early returns of the ASSERTs. It is declared after the scheduler, so it runs while
  // the scheduler still exists.
  auto stop = Halden::MakeScopeExit([&] { scheduler->Stop(); });
  auto factory = NewFactory(*scheduler);
  ASSERT_EQ(0, scheduler->Init(factory));
  ASSERT_EQ(0, scheduler->Start());
  // The thread ends without its body: nothing ran.
  ASSERT_TRUE(WaitFor([] { return CThread::RunningThreadCount() == 0; }, kPassMs));
  // No wait needed: with no thread left, nothing can start the task later.
  EXPECT_FALSE(Ran(L"aftercomstart.txt", 0));

  // Standby and back, as the app makes them.
  EXPECT_EQ(0, scheduler->Stop());
  const ULONGLONG reloading = GetTickCount64();
  EXPECT_EQ(0, scheduler->Reload(factory));
  // A Reload that waited for the body of the lost thread to report its end would wait for
  // something that never comes; the bound catches that.
  EXPECT_LT(GetTickCount64() - reloading, 3000u);
  ASSERT_EQ(0, scheduler->Start());
  EXPECT_TRUE(Ran(L"aftercomstart.txt"));
}

TEST_F(SchedulerApp, AFrameworkJobFromTheStoreRunsInEveryAcceptedSpellingOfItsPath) {
  const std::wstring program = scratch_.CoreFolder() + L"\\" + Zyr::kJobsProgramFileName;
  // A store record is taken as a job only with the path of the jobs program, so the test child is
  // copied to that name.
  ASSERT_TRUE(CopyChildProgram(program));
  std::wstring forward = program;
  for (wchar_t& ch : forward) {
    if (ch == L'\\') ch = L'/';
  }
  std::wstring upper = program;
  for (wchar_t& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
  // As stored, with forward slashes, with a doubled separator, in capitals, and with both kinds of
  // slash mixed. In the last, substr(3) drops the "C:\" that "C:/" replaces.
  const std::wstring spellings[] = {
      program,
      forward,
      scratch_.CoreFolder() + L"\\\\" + Zyr::kJobsProgramFileName,
      upper,
      L"C:/" + scratch_.CoreFolder().substr(3) + L"//" + Zyr::kJobsProgramFileName,
  };
  int index = 0;
  for (const std::wstring& spelling : spellings) {
    SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
    const std::wstring out = L"job" + std::to_wstring(++index) + L".txt";
    // The job's Param is its own: the child is told where to write by its
    // environment, which a start in the service's context passes on.
    SetEnvironmentVariableW(kChildOutVariable, scratch_.OutFile(out).c_str());
    PutStoreRecord(Zyr::kTaskNameVekDownload, spelling, Zyr::kJobParamVekDownload, TaskTypeReboot);
    CZYRSchedulerApp& app = NewApp();
    ASSERT_EQ(0u, app.PreStart());
    // No Notify follows: the start itself takes the record in from the store.
    ASSERT_EQ(0u, app.Start());
    EXPECT_TRUE(Ran(out));
    app.Stop();
    CYXReg reg;
    reg.SetRoot(scratch_.Root());
    std::wstring path;
    EXPECT_EQ(0, reg.Read(std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + Zyr::kTaskNameVekDownload, Zyr::kTaskValuePath,
                          path));
    // Whatever the spelling in the store, the registry holds the one plain form: backslashes,
    // single separators and the folder's own capitals.
    EXPECT_EQ(program, path);
  }
  // Null removes the variable, so children started by later tests do not inherit this output file.
  SetEnvironmentVariableW(kChildOutVariable, nullptr);
}

TEST(SchedulerInTheModule, TheModuleRunsTheSchedulerOnceTheOobePhaseIsOverAndThroughStandby) {
  // The OOBE phase is over at once (the test audit app says so), so the
  // module starts its normal apps: here the scheduler app alone.
  class SchedulerOnlyFactory : public IZYRServiceAppFactory {
   public:
    // Takes copies of the options, which still point to the test's own store.
    SchedulerOnlyFactory(CZYRSchedulerApp::Options options, std::shared_ptr<Journal> journal)
        : options_(std::move(options)), journal_(std::move(journal)) {}
    DWORD Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) override {
      apps.push_back(std::make_shared<CZYRSchedulerApp>(options_));
      return 0;
    }
    DWORD CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) override {
      app = std::make_shared<FakeAuditApp>(IZYRServiceAuditApp::kOobePhaseOver, journal_);
      return 0;
    }

   private:
    CZYRSchedulerApp::Options options_;
    std::shared_ptr<Journal> journal_;
  };

  // Two separate trees: config is the module's registry root, scratch the scheduler's.
  ScratchConfig config;
  SchedulerScratch scratch;
  MemoryTaskStore store;
  SchedulerScratch::Record due{L"Due", scratch.OutParam(L"due.txt")};
  due.lastRun = NowSeconds() - 400;
  due.nextRun = NowSeconds() - 100;
  scratch.WriteRecord(due);

  CZYRSchedulerApp::Options schedulerOptions;
  schedulerOptions.registryRoot = scratch.Root();
  schedulerOptions.store = &store;
  schedulerOptions.notifyEventName = L"Global\\" + UniqueName(L"ZyrSchedulerModuleTest");
  // Only the tick count is replaced here; the other probes stay as Options makes them.
  schedulerOptions.probes.tickCount = [] { return 100000000ull; };
  auto journal = std::make_shared<Journal>();
  CZYRServiceModule::Options options;
  options.registryRoot = config.Root();
  // Captures the options and the journal by reference. Both are declared before the module and so
  // outlive it.
  options.createFactory = [&] { return std::make_shared<SchedulerOnlyFactory>(schedulerOptions, journal); };
  auto module = std::make_shared<CZYRServiceModule>(options);
  ASSERT_EQ(0u, module->OnStart());
  EXPECT_TRUE(WaitForChildRecord(scratch.OutFile(L"due.txt"), kPassMs));

  // A record written meanwhile is seen only through the reload that leaving
  // standby makes.
  module->OnConnectedStandby(Zyr::Service::kStandbyEntered);
  scratch.WriteRecord({L"AddedInStandby", scratch.OutParam(L"added.txt")});
  module->OnConnectedStandby(Zyr::Service::kStandbyLeft);
  // No Notify was sent, and the record was written without times, so a LastRun can come only from
  // that reload.
  EXPECT_TRUE(WaitFor([&] { return scratch.TaskTime(L"AddedInStandby", Zyr::kTaskValueLastRun) > 0; }, kPassMs));
  EXPECT_EQ(1, scratch.SchedulerValue(kValueRebootCount));

  const ULONGLONG stopping = GetTickCount64();
  EXPECT_EQ(0u, module->OnStop());
  // Stopping the module includes stopping the scheduler's thread, and the bound shows that neither
  // waits for the next due task.
  EXPECT_LT(GetTickCount64() - stopping, 5000u);
}
