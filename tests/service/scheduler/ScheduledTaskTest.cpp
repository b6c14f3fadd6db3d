// The scheduled tasks and the task handlers over in-memory records and a
// state with fixed conditions: what loads, when a task is due, what blocks
// it, what is written back and what is deleted.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "SchedulerTestSupport.h"
#include "scheduler/PeriodicTask.h"
#include "scheduler/PeriodicTaskHandler.h"
#include "scheduler/PostOobeTask.h"
#include "scheduler/PostOobeTaskHandler.h"
#include "scheduler/RebootTask.h"
#include "scheduler/RebootTaskHandler.h"
#include "scheduler/SchedulerTime.h"

using namespace ZyrTest;
using namespace Zyr::Scheduler;

namespace {

// Types other than post-OOBE and reboot, unknown ones included, become periodic tasks.
std::shared_ptr<IScheduleTask> NewTask(int type) {
  switch (type) {
    case TaskTypePostOobe:
      return std::make_shared<CPostOobeTask>();
    case TaskTypeReboot:
      return std::make_shared<CRebootTask>();
    default:
      return std::make_shared<CPeriodicTask>();
  }
}

// A loaded task over the record (the test fails when it does not load).
std::shared_ptr<IScheduleTask> Loaded(const std::shared_ptr<FakeRecord>& record) {
  // The class is chosen from the record's own type, so the two agree when Init checks the record.
  auto task = NewTask(record->record.Type);
  // ASSERT_EQ cannot be used in a function that returns a value, so the task is returned even
  // after a failed load.
  EXPECT_EQ(0, task->Init(record));
  return task;
}

// The start of the year 3000 in seconds since 1970. The test below uses one second more, which
// Init refuses.
constexpr LONGLONG kNearYear3000 = 32503680000LL;

}  // namespace

TEST(ScheduledTask, RecordsLoadOnlyWhenTheirFieldsCanRun) {
  // Each row changes a few fields of a usable record. An environment wait of 0 is refused with
  // settings 8 but accepted with 4: a blocked task is retried after that wait, so with 0 it would
  // be due again at once, while deleting after a run needs no retry. An interval of 0 is refused
  // for periodic tasks only.
  struct Case {
    const char* what;
    int type;
    DWORD interval;
    DWORD envWait;
    DWORD settings;
    int waitForComplete;
    LONGLONG lastRun;
    LONGLONG nextRun;
    bool emptyPath;
    int expected;
  };
  const Case cases[] = {
      {"periodic as it should be", TaskTypePeriodic, 300, 600, 1, 0, 0, 0, false, 0},
      {"periodic without interval", TaskTypePeriodic, 0, 600, 0, 0, 0, 0, false, ERROR_INVALID_STATE},
      {"periodic that waits for its program", TaskTypePeriodic, 300, 600, 0, 1, 0, 0, false, ERROR_INVALID_STATE},
      {"environment condition without retry wait", TaskTypePeriodic, 300, 0, 8, 0, 0, 0, false,
       ERROR_INVALID_STATE},
      {"delete-after-run needs no retry wait", TaskTypePeriodic, 300, 0, 4, 0, 0, 0, false, 0},
      {"negative LastRun", TaskTypePeriodic, 300, 600, 0, 0, -1, 0, false, ERROR_INVALID_STATE},
      {"NextRun past the year 3000", TaskTypePeriodic, 300, 600, 0, 0, 0, kNearYear3000 + 1, false,
       ERROR_INVALID_STATE},
      {"largest stored LastRun", TaskTypePeriodic, 300, 600, 0, 0, LLONG_MAX, 0, false, ERROR_INVALID_STATE},
      {"no program", TaskTypeReboot, 0, 600, 0, 0, 0, 0, true, ERROR_INVALID_STATE},
      {"post-OOBE may wait for its program", TaskTypePostOobe, 0, 0, 0, 1, 0, 0, false, 0},
      {"reboot task", TaskTypeReboot, 0, 0, 0, 1, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = NewFakeRecord(c.type, c.interval);
    record->record.EnvWaitIntervalInSec = c.envWait;
    record->record.Settings = c.settings;
    record->record.WaitForComplete = c.waitForComplete;
    record->lastRun = c.lastRun;
    record->nextRun = c.nextRun;
    if (c.emptyPath) record->record.Path.clear();
    auto task = NewTask(c.type);
    EXPECT_EQ(c.expected, task->Init(record));
    // A task whose Init failed must not pass for a usable one: its type stays TaskTypeInvalid.
    EXPECT_EQ(c.expected == 0 ? c.type : TaskTypeInvalid, task->GetType());
  }
}

TEST(ScheduledTask, TimesAreShownAddedAndWaitedForWithoutOverflow) {
  // Values that cannot be shown as a date come out as plain decimal numbers, with the same
  // trailing newline as a date. A date has 24 characters, so 25 with the newline.
  EXPECT_EQ(L"9223372036854775807\n", TimeText(LLONG_MAX));
  EXPECT_EQ(L"-5\n", TimeText(-5));
  EXPECT_EQ(25u, TimeText(NowSeconds()).size());  // "Thu Dec 17 11:02:52 2026\n"
  // The sum would pass the largest LONGLONG by 5 and wrap to a negative time, which would look
  // long overdue. It stops at the maximum instead.
  EXPECT_EQ(LLONG_MAX, AddSeconds(LLONG_MAX - 5, 10));
  EXPECT_EQ(1000 + 300, AddSeconds(1000, 300));

  struct Case {
    LONGLONG seconds;
    DWORD ms;
  };
  // 4294967 s gives 4294967000 ms, which still fits in a DWORD. One second more would exceed
  // 4294967295 and is cut to 0xFFFFFFFE, one below INFINITE, so that a long wait does not become
  // an endless one. Times already past give 0.
  const Case cases[] = {{0, 0}, {-5, 0}, {5, 5000}, {4294967, 4294967000u}, {4294968, 0xFFFFFFFEu},
                        {LLONG_MAX, 0xFFFFFFFEu}};
  for (const Case& c : cases) EXPECT_EQ(c.ms, WaitMilliseconds(c.seconds)) << c.seconds;
}

TEST(ScheduledTask, ANewPeriodicTaskRunsOneIntervalAfterItIsFirstSeen) {
  auto record = NewFakeRecord(TaskTypePeriodic, 3600);
  auto task = Loaded(record);
  FakeState state;
  const LONGLONG before = NowSeconds();
  // IsItTimeToRun is more than a question: on first sight it stores now as the last run and now
  // plus the interval as the next one, and answers no.
  EXPECT_FALSE(task->IsItTimeToRun(&state));
  // The stored time is checked against the clock before and after the call, since a second may
  // pass in between.
  EXPECT_GE(record->lastRun, before);
  EXPECT_LE(record->lastRun, NowSeconds());
  EXPECT_EQ(record->lastRun + 3600, record->nextRun);

  // Seen again: nothing moves.
  const LONGLONG next = record->nextRun;
  EXPECT_FALSE(task->IsItTimeToRun(&state));
  EXPECT_EQ(next, record->nextRun);
}

TEST(ScheduledTask, TimesWrittenUnderAClockSinceSetBackAreRescheduledFromNow) {
  const LONGLONG now = NowSeconds();
  constexpr LONGLONG kDay = 86400;
  // Two things give away a clock that was set back: a last run in the future, or a next run
  // further off than the schedule could have put it. For a periodic task that limit is the larger
  // of interval and environment wait: with 300 and 600, now + 590 stays, as a blocked attempt may
  // have set it, and now + 700 goes. A post-OOBE task here is limited to its interval of 600. The
  // 10 s of slack keep a slow test from crossing a limit.
  struct Case {
    const char* what;
    int type;
    DWORD interval;
    LONGLONG lastRun;
    LONGLONG nextRun;
    bool rescheduled;
  };
  // The records' environment wait is 600 s.
  const Case cases[] = {
      {"LastRun a month ahead", TaskTypePeriodic, 3600, now + 30 * kDay, now + 30 * kDay + 3600, true},
      {"LastRun a minute ahead", TaskTypePeriodic, 300, now + 60, now + 360, true},
      {"NextRun a day ahead", TaskTypePeriodic, 300, now - 10, now + kDay, true},
      {"NextRun beyond the environment wait", TaskTypePeriodic, 300, now - 10, now + 700, true},
      {"NextRun within the environment wait", TaskTypePeriodic, 300, now - 10, now + 590, false},
      {"NextRun within the interval", TaskTypePeriodic, 300, now - 10, now + 290, false},
      {"post-OOBE, LastRun ahead", TaskTypePostOobe, 600, now + kDay, now + kDay + 600, true},
      {"post-OOBE, NextRun beyond its interval", TaskTypePostOobe, 600, now - 10, now + 700, true},
      {"post-OOBE as first seen", TaskTypePostOobe, 600, now - 10, now + 590, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = NewFakeRecord(c.type, c.interval);
    record->lastRun = c.lastRun;
    record->nextRun = c.nextRun;
    auto task = Loaded(record);
    FakeState state;
    const LONGLONG before = NowSeconds();
    // Rescheduled or left alone, none of these tasks is due now; the rows differ only in what is
    // written back.
    EXPECT_FALSE(task->IsItTimeToRun(&state));
    if (c.rescheduled) {
      EXPECT_GE(record->lastRun, before);
      EXPECT_LE(record->lastRun, NowSeconds());
      EXPECT_EQ(record->lastRun + c.interval, record->nextRun);
    } else {
      EXPECT_EQ(c.lastRun, record->lastRun);
      EXPECT_EQ(c.nextRun, record->nextRun);
    }
  }
}

TEST(ScheduledTask, PeriodicRunsAreBlockedOnlyByTheSampledConditionsTheyName) {
  struct Case {
    const char* what;
    DWORD settings;
    DWORD environment;
    DWORD cpu;
    int cpuLimit;  // 0: setting absent
    bool blocked;
  };
  // A limit is already reached when the load equals it: 80 blocks and 79 passes by default, while
  // with 90 configured 85 passes and 90 blocks. A load without the SchedulerEnvCpuValid flag is
  // not a sample, so even 99 does not block.
  const Case cases[] = {
      {"full screen", TaskSettingsNotFullScreen, SchedulerEnvFullScreen, 0, 0, true},
      {"full screen, task does not mind", TaskSettingsNotOnBattery, SchedulerEnvFullScreen, 0, 0, false},
      {"battery", TaskSettingsNotOnBattery, SchedulerEnvOnBattery, 0, 0, true},
      {"CPU at the default limit", TaskSettingsBelowCpuLimit, SchedulerEnvCpuValid, 80, 0, true},
      {"CPU below the default limit", TaskSettingsBelowCpuLimit, SchedulerEnvCpuValid, 79, 0, false},
      {"CPU not sampled", TaskSettingsBelowCpuLimit, 0, 99, 0, false},
      {"CPU below a configured limit", TaskSettingsBelowCpuLimit, SchedulerEnvCpuValid, 85, 90, false},
      {"CPU at a configured limit", TaskSettingsBelowCpuLimit, SchedulerEnvCpuValid, 90, 90, true},
      {"nothing asked", 0, SchedulerEnvFullScreen | SchedulerEnvOnBattery | SchedulerEnvCpuValid, 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = NewFakeRecord(TaskTypePeriodic);
    record->record.Settings = c.settings;
    auto task = Loaded(record);
    FakeState state;
    state.environment = c.environment;
    state.cpu = c.cpu;
    // Left out for 0, so that those rows use the default limit.
    if (c.cpuLimit != 0) state.settings[kSettingTaskMaxCpuLimit] = c.cpuLimit;
    const LONGLONG before = NowSeconds();
    // Run is called directly, without asking whether the task is due, so only the conditions
    // decide the result.
    const int result = task->Run(&state);
    // Not blocked: the launch is tried (the program is missing, so the
    // signature check refuses it).
    EXPECT_EQ(c.blocked ? kResultEnvironmentBlocked : ERROR_INVALID_PARAMETER, result);
    // Every attempt counts as the last run.
    EXPECT_GE(record->lastRun, before);
  }
}

TEST(TaskHandler, PeriodicTasksAreRescheduledAfterARunOrABlockedAttempt) {
  const LONGLONG now = NowSeconds();
  auto blocked = NewFakeRecord(TaskTypePeriodic);
  // The delete flag is set here as well, to show that a blocked attempt does not count as the run
  // after which the record goes.
  blocked->record.Settings = TaskSettingsNotFullScreen | TaskSettingsDeleteAfterRun;
  auto ran = NewFakeRecord(TaskTypePeriodic);
  ran->record.Settings = TaskSettingsDeleteAfterRun;
  auto kept = NewFakeRecord(TaskTypePeriodic);
  auto notDue = NewFakeRecord(TaskTypePeriodic);
  // Due since 10 s, with a last run safely in the past, so the times are not taken for those of a
  // clock set back.
  for (auto& record : {blocked, ran, kept}) {
    record->lastRun = now - 1000;
    record->nextRun = now - 10;
  }
  notDue->lastRun = now - 10;
  // 290 s ahead is within the 300 s interval, so this schedule is kept and the task is left alone
  // by RunNow.
  notDue->nextRun = now + 290;

  std::vector<std::shared_ptr<IScheduleTask>> tasks;
  for (auto& record : {blocked, ran, kept, notDue}) tasks.push_back(Loaded(record));
  auto state = std::make_shared<FakeState>();
  state->environment = SchedulerEnvFullScreen;
  CPeriodicTaskHandler handler;
  ASSERT_EQ(0, handler.Init(tasks, state));
  DWORD settings = 0;
  // The flags of the tasks are combined with OR into the caller's value, which therefore starts at
  // 0.
  handler.SettingsUnion(settings);
  EXPECT_EQ(TaskSettingsNotFullScreen | TaskSettingsDeleteAfterRun, settings);

  ASSERT_EQ(0, handler.RunNow());
  // Blocked: retried after its environment wait, never deleted for it.
  EXPECT_EQ(0, blocked->deletes);
  EXPECT_GE(blocked->lastRun, now);
  // The retry comes after the environment wait of 600 s, not after the interval of 300 s.
  EXPECT_EQ(blocked->lastRun + 600, blocked->nextRun);
  // Run (a failed launch counts as a run): deleted when it asks for it,
  // otherwise due one interval after this attempt.
  EXPECT_EQ(1, ran->deletes);
  EXPECT_EQ(0, kept->deletes);
  EXPECT_EQ(kept->lastRun + 300, kept->nextRun);
  EXPECT_EQ(now - 10, notDue->lastRun);

  LONGLONG seconds = -1;
  // The earliest remaining task decides: notDue in about 290 s, before kept in 300 s and blocked
  // in 600 s. The deleted task no longer counts. The lower bound of 200 leaves room for a slow
  // run.
  ASSERT_EQ(0, handler.NextDue(seconds));
  EXPECT_GT(seconds, 200);
  EXPECT_LE(seconds, 300);

  CPeriodicTaskHandler empty;
  ASSERT_EQ(0, empty.Init({}, state));
  // A value that NextDue would not produce, to show that the output is left untouched when there
  // is nothing to run.
  seconds = -7;
  EXPECT_EQ(SCHED_S_TASK_NO_MORE_RUNS, empty.NextDue(seconds));
  EXPECT_EQ(-7, seconds);
}

TEST(TaskHandler, PostOobeTasksRunOnceInOemModeAndAreDeletedUnrunOutsideIt) {
  // With an interval of 0 the task is due the first time it is seen; with 600 the same pass only
  // sets its schedule.
  auto atOnce = NewFakeRecord(TaskTypePostOobe, 0);
  auto later = NewFakeRecord(TaskTypePostOobe, 600);
  std::vector<std::shared_ptr<IScheduleTask>> tasks{Loaded(atOnce), Loaded(later)};
  auto state = std::make_shared<FakeState>();
  state->settings[Zyr::kValueOemMode] = 1;
  CPostOobeTaskHandler handler(kMinimumPhaseWaitSec);
  ASSERT_EQ(0, handler.Init(tasks, state));
  ASSERT_TRUE(handler.HasTasks());

  const LONGLONG before = NowSeconds();
  ASSERT_EQ(0, handler.RunNow());
  EXPECT_EQ(1, atOnce->deletes);
  EXPECT_GE(atOnce->lastRun, before);  // it ran
  EXPECT_EQ(0, later->deletes);
  EXPECT_EQ(later->lastRun + 600, later->nextRun);
  EXPECT_TRUE(handler.HasTasks());
  // The phase must not be marked complete while a task is still waiting, or the later one might be
  // skipped.
  EXPECT_EQ(0u, state->flags.count(kValuePostOobeTaskComplete));
  LONGLONG seconds = 0;
  ASSERT_EQ(0, handler.NextDue(seconds));
  EXPECT_GT(seconds, 590);
  // In OEM mode the cleanup has nothing to do, since the records there are still wanted.
  EXPECT_EQ(kResultNothingToDoInPhase, handler.Maintenance());

  // Outside OEM mode nothing runs and every post-OOBE record goes.
  auto other = NewFakeRecord(TaskTypePostOobe, 0);
  auto plainState = std::make_shared<FakeState>();
  CPostOobeTaskHandler plain(kMinimumPhaseWaitSec);
  ASSERT_EQ(0, plain.Init({Loaded(other)}, plainState));
  // The task did load, but outside OEM mode the handler does not count it as work.
  EXPECT_FALSE(plain.HasTasks());
  EXPECT_EQ(kResultNothingToDoInPhase, plain.RunNow());
  // The last run is still 0, so the record below is deleted without the task ever being tried.
  EXPECT_EQ(0, other->lastRun);
  EXPECT_EQ(0, plain.Maintenance());
  EXPECT_EQ(1, other->deletes);
  Halden::UniqueHandle exitEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(kResultNothingToDoInPhase, plain.WantToWait(exitEvent.Get()));
}

TEST(TaskHandler, PhaseWaitsTakeAtLeastTheMinimumAndEndAtAStop) {
  struct Case {
    int setting;  // 0: absent
    int seconds;
  };
  // The result is the larger of the setting and 5 s: 2, -3 and a missing setting all give 5, while
  // 600 and even INT_MAX are taken as they are.
  const Case cases[] = {{0, 5}, {2, 5}, {-3, 5}, {5, 5}, {600, 600}, {INT_MAX, INT_MAX}};
  for (const Case& c : cases) {
    auto state = std::make_shared<FakeState>();
    if (c.setting != 0) {
      state->settings[Zyr::kValueSchedulerPostOobeWaitInSec] = c.setting;
      state->settings[Zyr::kValueSchedulerBootWaitInSec] = c.setting;
    }
    CPostOobeTaskHandler postOobe(kMinimumPhaseWaitSec);
    // The uptime comes from a function passed in, so the tests do not depend on how long the
    // machine has been running.
    CRebootTaskHandler reboot(kMinimumPhaseWaitSec, [] { return 0ull; });
    ASSERT_EQ(0, postOobe.Init({}, state));
    ASSERT_EQ(0, reboot.Init({}, state));
    EXPECT_EQ(c.seconds, postOobe.PostOobeWaitInSec()) << c.setting;
    EXPECT_EQ(c.seconds, reboot.BootWaitInSec()) << c.setting;
  }

  // A stop ends the post-OOBE wait at once, and the wait counts as not made.
  auto state = std::make_shared<FakeState>();
  state->settings[Zyr::kValueOemMode] = 1;
  state->settings[Zyr::kValueSchedulerPostOobeWaitInSec] = 3600;
  CPostOobeTaskHandler handler(kMinimumPhaseWaitSec);
  ASSERT_EQ(0, handler.Init({}, state));
  // Created already set, so the wait of 3600 s configured above ends at once.
  Halden::UniqueHandle exitEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(kResultStopDuringWait, handler.WantToWait(exitEvent.Get()));
  EXPECT_EQ(0u, state->flags.count(kValuePostOobeWaitComplete));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, handler.WantToWait(nullptr));
  // Made once per machine.
  state->flags[kValuePostOobeWaitComplete] = 1;
  // The exit event is still set, yet the answer is not kResultStopDuringWait: the flag is checked
  // before any wait begins.
  EXPECT_EQ(kResultNothingToDoInPhase, handler.WantToWait(exitEvent.Get()));
}

TEST(TaskHandler, TheRebootWaitFollowsTheRawBootWaitSettingAndTheUptime) {
  struct Case {
    int bootWait;  // 0: absent
    ULONGLONG uptimeSec;
    bool restarted;
  };
  // The machine counts as restarted while its uptime is at most the boot wait: with 300, uptimes
  // of 120 and 300 do and 400 does not. The setting is used without the 5 s minimum, so with 2 an
  // uptime of 3 is already too long. A missing setting counts as 0, which only an uptime of 0
  // meets.
  const Case cases[] = {{0, 0, true}, {0, 10, false}, {300, 120, true}, {300, 300, true}, {300, 400, false},
                        {2, 1, true}, {2, 3, false}};
  Halden::UniqueHandle exitEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  for (const Case& c : cases) {
    auto state = std::make_shared<FakeState>();
    if (c.bootWait != 0) state->settings[Zyr::kValueSchedulerBootWaitInSec] = c.bootWait;
    // The handler expects milliseconds, as the system's tick count gives them, while the table is
    // in seconds.
    const ULONGLONG uptimeMs = c.uptimeSec * 1000;
    CRebootTaskHandler handler(kMinimumPhaseWaitSec, [uptimeMs] { return uptimeMs; });
    ASSERT_EQ(0, handler.Init({}, state));
    EXPECT_EQ(c.restarted, handler.isMachineRestarted()) << c.bootWait << " " << c.uptimeSec;
    // The exit event is already set: a wait that is made ends at once.
    EXPECT_EQ(c.restarted ? kResultStopDuringWait : 0, handler.WantToWait(exitEvent.Get()));
  }
}

TEST(TaskHandler, RebootTasksRunOnceTheCountIsReachedAndGoWhenTheyAskForIt) {
  auto reached = NewFakeRecord(TaskTypeReboot, 0);
  // Equal to the count of 2 set below, which is enough to be due; a wait count of 3 is not yet
  // reached.
  reached->record.RebootWaitCount = 2;
  reached->record.Settings = TaskSettingsDeleteAfterRun;
  auto notYet = NewFakeRecord(TaskTypeReboot, 0);
  notYet->record.RebootWaitCount = 3;
  notYet->record.Settings = TaskSettingsDeleteAfterRun;  // would go, had it run
  auto every = NewFakeRecord(TaskTypeReboot, 0);
  auto state = std::make_shared<FakeState>();
  state->rebootCount = 2;
  CRebootTaskHandler handler(kMinimumPhaseWaitSec, [] { return 0ull; });
  ASSERT_EQ(0, handler.Init({Loaded(reached), Loaded(notYet), Loaded(every)}, state));
  ASSERT_TRUE(handler.HasTasks());
  ASSERT_EQ(0, handler.RunNow());
  EXPECT_EQ(1, reached->deletes);
  EXPECT_EQ(0, notYet->deletes);
  EXPECT_EQ(0, every->deletes);  // runs again at every start of the scheduler
  LONGLONG seconds = 0;
  // Reboot tasks depend on the number of restarts, not on the clock. Two of them are still there,
  // but neither gives the scheduler a time to wake up for.
  EXPECT_EQ(SCHED_S_TASK_NO_MORE_RUNS, handler.NextDue(seconds));

  // Without a count the task counts 0: only RebootWaitCount 0 is due.
  state->hasRebootCount = false;
  auto zero = Loaded(NewFakeRecord(TaskTypeReboot, 0));
  EXPECT_TRUE(zero->IsItTimeToRun(state.get()));
  auto one = NewFakeRecord(TaskTypeReboot, 0);
  one->record.RebootWaitCount = 1;
  EXPECT_FALSE(Loaded(one)->IsItTimeToRun(state.get()));
}
