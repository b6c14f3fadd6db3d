// The scheduler inside the service program under the SCM of the test prefix:
// outside OEM mode the service reaches its scheduler, which works on the
// machine's own SCHEDULER key (emptied by the fixture for each test and put
// back after) and reacts to the machine's task-update event. Task programs are the signed
// test child, copied into a core folder of plain names that the task path
// rule accepts.

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "ZyrServiceProgram.h"
#include "scheduler/SchedulerTestSupport.h"
#include "scheduler/SchedulerConstants.h"
#include "store/ZyrPersistenceData.h"
#include "sync/SyncConstants.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskConstants.h"
#include "tasks/TaskRecord.h"

using namespace ZyrTest;
using namespace Zyr::Scheduler;

namespace {

// Long enough for a pass (1 s after a start or an update) and a launch
// under a loaded test run.
constexpr DWORD kPassMs = 15000;

const std::wstring kTimerPassEnd = kSchedulerPassEnd;
const std::wstring kUpdateEnd =
    L"<---------------------------- On Task Update: COMPLETE ---------------------------->";
const std::wstring kNextWakeUp = L"==> NEXT WAKEUP:";
const std::wstring kThreadStarted = L"SCHEDULER: Thread Started ,Name:ZYRScheduler";
const std::wstring kThreadStopped = L"SCHEDULER: Thread Stopped ,Name:ZYRScheduler";

LONGLONG Now() { return static_cast<LONGLONG>(time(nullptr)); }

// The time a "==> NEXT WAKEUP:" line names (local time, asctime layout), in
// seconds since 1970; -1 when it does not parse.
LONGLONG WakeUpTime(const std::wstring& line) {
  wchar_t day[4] = {};
  wchar_t month[4] = {};
  struct tm local = {};
  if (swscanf(line.c_str() + kNextWakeUp.size(), L"%3ls %3ls %d %d:%d:%d %d", day, month, &local.tm_mday,
              &local.tm_hour, &local.tm_min, &local.tm_sec, &local.tm_year) != 7) {
    return -1;
  }
  static const std::wstring kMonths = L"JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t at = kMonths.find(month);
  if (at == std::wstring::npos || at % 3 != 0) return -1;
  local.tm_mon = static_cast<int>(at / 3);
  local.tm_year -= 1900;
  local.tm_isdst = -1;
  return static_cast<LONGLONG>(_mktime64(&local));
}

// The lines after the first occurrence of marker (empty when it is absent).
std::vector<std::wstring> After(const std::vector<std::wstring>& texts, const std::wstring& marker) {
  auto at = std::find(texts.begin(), texts.end(), marker);
  return at == texts.end() ? std::vector<std::wstring>() : std::vector<std::wstring>(at + 1, texts.end());
}

size_t CountOf(const std::vector<std::wstring>& texts, const std::wstring& line) {
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), line));
}

class ZyrServiceScheduler : public ZyrServiceProgram {
 protected:
  void SetUp() override {
    ZyrServiceProgram::SetUp();
    if (HasFatalFailure()) return;
    // The core folder: plain names, the test child as the task program and
    // as the jobs program.
    wchar_t programData[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
    coreFolder_ = std::wstring(programData) + L"\\" + UniqueName(L"ZyrSvcSched");
    ASSERT_TRUE(CreateDirectoryW(coreFolder_.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CopyChildProgram(TaskProgram()));
    ASSERT_TRUE(CopyChildProgram(JobsProgram()));
    ASSERT_TRUE(coreInstallDir_.SetText(coreFolder_));
  }

  void TearDown() override {
    ZyrServiceProgram::TearDown();
    for (const auto& held : held_) SetEvent(held.Get());
    if (coreFolder_.empty()) return;
    // A released task program may take a moment to end and free its file.
    WaitFor(
        [&] {
          WIN32_FIND_DATAW found = {};
          Halden::UniqueFindHandle find(FindFirstFileW((coreFolder_ + L"\\*").c_str(), &found));
          if (find) {
            do {
              if (found.cFileName[0] != L'.') DeleteFileW((coreFolder_ + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(find.Get(), &found));
          }
          find.Reset();
          return RemoveDirectoryW(coreFolder_.c_str()) != FALSE;
        },
        kServiceStopMs);
  }

  std::wstring TaskProgram() const { return coreFolder_ + L"\\zyrtask.exe"; }
  std::wstring JobsProgram() const { return coreFolder_ + L"\\" + Zyr::kJobsProgramFileName; }
  // Where a task started with OutParam(file) writes its record.
  std::wstring OutFile(const std::wstring& name) const { return coreFolder_ + L"\\" + name; }
  std::wstring OutParam(const std::wstring& name) const { return L"/out:" + OutFile(name); }
  bool Ran(const std::wstring& out, DWORD timeoutMs = kPassMs) const {
    return WaitForChildRecord(OutFile(out), timeoutMs);
  }

  void Write(const SchedulerRecord& record) const { WriteSchedulerRecord(HKEY_LOCAL_MACHINE, record, TaskProgram()); }
  // A periodic record of the task program, due now, that writes out.
  SchedulerRecord DueRecord(const std::wstring& name, const std::wstring& out) const {
    SchedulerRecord record{name, OutParam(out)};
    record.lastRun = Now() - 400;
    record.nextRun = Now() - 100;
    return record;
  }
  static bool HasTask(const std::wstring& name) { return HasSchedulerTask(HKEY_LOCAL_MACHINE, name); }
  static LONGLONG TaskTime(const std::wstring& name, const wchar_t* valueName) {
    return ReadTaskNumber(HKEY_LOCAL_MACHINE, name, valueName);
  }

  // Sets the machine's task-update event as the framework's programs do.
  static bool Notify() {
    Halden::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::SchedulerNotifyEvent));
    return event && SetEvent(event.Get());
  }

  // A named event that a task started with "/hold:" + the name waits for;
  // set at the end of the test.
  std::wstring NewHoldEvent() {
    const std::wstring name = L"Global\\" + UniqueName(L"ZyrHeldTask");
    held_.emplace_back(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    return held_.back() ? name : std::wstring();
  }

  // Waits until the service's log, after its first line equal to from,
  // holds line.
  bool WaitForLine(DWORD processId, const std::wstring& line, const std::wstring& from = std::wstring(),
                   DWORD timeoutMs = kPassMs) const {
    return WaitFor(
        [&] {
          const std::vector<std::wstring> texts = LogTextsOf(processId);
          return Contains(from.empty() ? texts : After(texts, from), line);
        },
        timeoutMs);
  }

  std::wstring coreFolder_;
  std::vector<Halden::UniqueHandle> held_;
};

}  // namespace

TEST_F(ZyrServiceScheduler, WithoutRecordsEachStartIsCountedAndTheNextWakeUpIsAYearAhead) {
  for (LONGLONG round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    DWORD processId = 0;
    Halden::UniqueHandle process;
    ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kTimerPassEnd));
    const LONGLONG passEnded = Now();
    EXPECT_EQ(round, ReadSchedulerNumber(HKEY_LOCAL_MACHINE, kValueRebootCount));

    std::wstring wakeUp;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const std::wstring& text : After(LogTextsOf(processId), kTimerPassEnd)) {
            if (text.compare(0, kNextWakeUp.size(), kNextWakeUp) == 0) {
              wakeUp = text;
              return true;
            }
          }
          return false;
        },
        kPassMs));
    const LONGLONG at = WakeUpTime(wakeUp);
    EXPECT_GE(at, passEnded + kLongestSleepSec - 60) << std::string(wakeUp.begin(), wakeUp.end());
    EXPECT_LE(at, Now() + kLongestSleepSec + 60) << std::string(wakeUp.begin(), wakeUp.end());
    EXPECT_TRUE(InOrder(LogTextsOf(processId),
                        {L"SCHEDULER: Pre start called", kThreadStarted,
                         L"<---------------------------- Post oobe Task:COMPLETE ---------------------------->",
                         L"<---------------------------- Reboot Task:COMPLETE ---------------------------->",
                         L"<---------------------------- Periodic Task: COMPLETE ---------------------------->",
                         kTimerPassEnd}));

    ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
    EXPECT_TRUE(InOrder(LogTextsOf(processId), {L"SCHEDULER: Stop Called", kThreadStopped}));
  }
}

TEST_F(ZyrServiceScheduler, ANewRecordIsFirstSeenAtTheTaskUpdateAndNotRunYet) {
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kTimerPassEnd));
  const LONGLONG before = Now();
  Write({L"Fresh", OutParam(L"fresh.txt")});
  ASSERT_TRUE(Notify());
  ASSERT_TRUE(WaitFor([] { return TaskTime(L"Fresh", Zyr::kTaskValueNextRun) > 0; }, kPassMs));
  const LONGLONG lastRun = TaskTime(L"Fresh", Zyr::kTaskValueLastRun);
  EXPECT_GE(lastRun, before);
  EXPECT_LE(lastRun, Now());
  EXPECT_EQ(lastRun + 300, TaskTime(L"Fresh", Zyr::kTaskValueNextRun));
  // The pass that follows the update has ended without starting it.
  ASSERT_TRUE(WaitForLine(processId, kTimerPassEnd, kUpdateEnd));
  EXPECT_FALSE(Ran(L"fresh.txt", 0));
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceScheduler, ADueRecordRunsOnceWithItsParamInTheServiceContext) {
  SchedulerRecord once = DueRecord(L"Once", L"once.txt");
  once.settings = TaskSettingsDeleteAfterRun;
  Write(once);
  Write(DueRecord(L"Again", L"again.txt"));
  const LONGLONG before = Now();
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kThreadStarted));

  ASSERT_TRUE(Ran(L"once.txt"));
  const std::map<std::wstring, std::wstring> child = ReadChildRecord(OutFile(L"once.txt"));
  EXPECT_NE(std::wstring::npos, child.at(L"commandline").find(OutParam(L"once.txt")));
  // Started by the service itself, in its session, not in a user's.
  EXPECT_EQ(std::to_wstring(processId), child.at(L"parent"));
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(processId, &session));
  EXPECT_EQ(std::to_wstring(session), child.at(L"session"));
  EXPECT_TRUE(WaitFor([] { return !HasTask(L"Once"); }, kPassMs));

  ASSERT_TRUE(Ran(L"again.txt"));
  ASSERT_TRUE(WaitForLine(processId, kTimerPassEnd));
  const LONGLONG lastRun = TaskTime(L"Again", Zyr::kTaskValueLastRun);
  EXPECT_GE(lastRun, before);
  EXPECT_EQ(lastRun + 300, TaskTime(L"Again", Zyr::kTaskValueNextRun));
  const std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_FALSE(Contains(texts, L"CScheduleTaskBase::Process Setting logged in context task"));
  EXPECT_EQ(1u, CountOf(texts, L"Launching Periodic Task Once"));
  EXPECT_EQ(1u, CountOf(texts, L"Launching Periodic Task Again"));
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceScheduler, ARecordOfUnknownTypeNeverRunsAndIsDeletedAtTheNextUpdate) {
  SchedulerRecord unknown = DueRecord(L"Unknown", L"unknown.txt");
  unknown.type = 7;
  Write(unknown);
  Write(DueRecord(L"Marker", L"marker.txt"));
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kThreadStarted));
  ASSERT_TRUE(Ran(L"marker.txt"));
  ASSERT_TRUE(WaitForLine(processId, kTimerPassEnd));
  EXPECT_TRUE(HasTask(L"Unknown"));  // only skipped at a start

  ASSERT_TRUE(Notify());
  EXPECT_TRUE(WaitFor([] { return !HasTask(L"Unknown"); }, kPassMs));
  ASSERT_TRUE(WaitForLine(processId, kTimerPassEnd, kUpdateEnd));
  EXPECT_FALSE(Ran(L"unknown.txt", 0));
  EXPECT_FALSE(Contains(LogTextsOf(processId), L"Time to launch process: Unknown"));
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceScheduler, StoreRecordsComeInAtAnUpdateOnlyAsTheFrameworkJobs) {
  // A job record that a delete request in the store removes.
  SchedulerRecord autoDownload{Zyr::kTaskNameAutoDownload, Zyr::kJobParamAutoDownload};
  autoDownload.path = JobsProgram();
  Write(autoDownload);
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kTimerPassEnd));
  ASSERT_TRUE(HasTask(Zyr::kTaskNameAutoDownload));

  struct Planted {
    const wchar_t* name;
    std::wstring path;
    const wchar_t* param;
    int type;
  };
  const Planted planted[] = {
      {Zyr::kTaskNameVekDownload, JobsProgram(), Zyr::kJobParamVekDownload, TaskTypePeriodic},
      {Zyr::kTaskNameAutoDownload, JobsProgram(), Zyr::kJobParamAutoDownload, TaskTypeDeleted},
      {L"Foreign", JobsProgram(), Zyr::kJobParamVekDownload, TaskTypePeriodic},
      {Zyr::kTaskNameZyrUninstall, TaskProgram(), Zyr::kJobParamZyrUninstall, TaskTypePeriodic},
  };
  {
    CZyrPersistenceData store;
    for (const Planted& p : planted) {
      TaskRecord record;
      record.Name = p.name;
      record.Path = p.path;
      record.Param = p.param;
      record.Type = p.type;
      record.LaunchMode = TaskLaunchSchedulerContext;
      record.IntervalInSec = 300;
      record.EnvWaitIntervalInSec = 60;
      StoreRecord map;
      TaskRecordToMap(record, map);
      ASSERT_EQ(0, store.AddTask(p.name, map));
    }
  }
  CZyrPersistenceData::ReleaseStore();
  ASSERT_TRUE(Notify());

  // The framework's job comes in and is scheduled; the delete request
  // removes its key; the foreign records are dropped, never written.
  ASSERT_TRUE(WaitFor([] { return TaskTime(Zyr::kTaskNameVekDownload, Zyr::kTaskValueNextRun) > 0; }, kPassMs));
  EXPECT_FALSE(HasTask(Zyr::kTaskNameAutoDownload));
  EXPECT_FALSE(HasTask(L"Foreign"));
  EXPECT_FALSE(HasTask(Zyr::kTaskNameZyrUninstall));
  CZyrPersistenceData store;
  for (const Planted& p : planted) {
    StoreRecord left;
    EXPECT_EQ(ERROR_NOT_FOUND, store.GetTask(p.name, left)) << std::string(p.name, p.name + wcslen(p.name));
  }
  const std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_FALSE(Contains(texts, L"Time to launch process: Foreign"));
  EXPECT_FALSE(Contains(texts, std::wstring(L"Time to launch process: ") + Zyr::kTaskNameZyrUninstall));
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceScheduler, TheServiceStopsWithinItsBoundsWhileAWaitedTaskRuns) {
  const std::wstring hold = NewHoldEvent();
  ASSERT_FALSE(hold.empty());
  SchedulerRecord held{L"Held", OutParam(L"held.txt") + L" /hold:" + hold, TaskTypeReboot, 0};
  held.waitForComplete = 1;
  Write(held);
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kThreadStarted));
  ASSERT_TRUE(Ran(L"held.txt"));
  ASSERT_TRUE(WaitForLine(processId, L"Time to launch process: Held"));
  const DWORD childId = std::stoul(ReadChildRecord(OutFile(L"held.txt")).at(L"process"));
  Halden::UniqueHandle child(OpenProcess(SYNCHRONIZE, FALSE, childId));
  ASSERT_TRUE(child.IsValid()) << GetLastError();

  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
  EXPECT_TRUE(InOrder(LogTextsOf(processId), {L"CScheduleTaskBase::Scheduler is waiting for Timeout 5 Minutes",
                                              L"Stop requested while waiting for task Held", kThreadStopped}));
  // The task was left to run, not ended with the service.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(child.Get(), 0));
  SetEvent(held_.back().Get());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.Get(), kServiceStopMs));
}
