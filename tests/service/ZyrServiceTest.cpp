// The service program under the SCM of the test prefix: start and stop, the
// store at start, the chain from OOBE through the EULA app, and an idle
// service's processor time.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ProcessSample.h"
#include "ServiceConstants.h"
#include "ZyrServiceProgram.h"
#include "oobe/OobeConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrPersistenceData.h"
#include "system/UniqueHandle.h"

using namespace ZyrTest;

namespace {

constexpr DWORD kStartMs = kServiceStartMs;

// The negative checks below compare against these texts too. If the service's wording changes and
// these do not, a check that a text is absent passes without proving anything.
const std::wstring kAuditReaction = L"<----------- ZYRMODULE EVENT - AUDIT MODE ----------->";
const std::wstring kNormalStartReaction = L"<----------- ZYRMODULE EVENT - NORMAL START ----------->";
const std::wstring kEulaStart = L"EULAAPP: Start";

// Both rounds share one fixture, so the second start meets the key and the store file left by the
// first. This separates what is made once from what happens at each start.
TEST_F(ZyrServiceProgram, StartsRunsAndStopsAndStartsAgain) {
  std::vector<BYTE> keyOfFirstStart;
  DWORD firstProcess = 0;
  for (int round = 1; round <= 2; ++round) {
    DWORD processId = 0;
    Halden::UniqueHandle process;
    // A fatal failure inside a helper only leaves the helper, so the macro is what ends the test
    // here. The text passed is also the last entry of the list checked below.
    ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kEulaStart)) << round;
    // In round 1 this only demands a nonzero id. In round 2 it shows that the restart brought up a
    // new process, whose log lines can be read apart from the first one's.
    EXPECT_NE(processId, firstProcess);
    firstProcess = processId;
    EXPECT_TRUE(InOrder(LogTextsOf(processId),
                        {L"Starting ZyrService...", L"[Task Execution]---- START ---------", L"Process Started",
                         L"ZyrService -  Service is started ", L"Module start",
                         L"SERVICEMODULE: Database initialization ", L"Thread Triggered:CZYRServiceModule",
                         L"SERVICEMODULE: Thread Started,Name:CZYRServiceModule", kAuditReaction,
                         L"SERVICEMODULE: Starting AuditMode apps", kNormalStartReaction,
                         L"SERVICEMODULE: Starting Normal apps", L"EULAAPP: PreStart", kEulaStart}))
        << round;
    // The store: a key made at the first start and kept by the second; the
    // store file exists (empty until something is stored).
    if (round == 1) {
      keyOfFirstStart = dataStore_.Read();
      EXPECT_EQ(keyOfFirstStart.size(), static_cast<size_t>(Zyr::kStoreKeyBlobBytes));
      EXPECT_TRUE(Contains(LogTextsOf(processId),
                           L"Database key is missing,deleting old db file and recreating the key / file."));
    } else {
      // Equal bytes show that the second start took the existing key and did not make another of
      // the same size.
      EXPECT_EQ(dataStore_.Read(), keyOfFirstStart);
      EXPECT_FALSE(Contains(LogTextsOf(processId),
                            L"Database key is missing,deleting old db file and recreating the key / file."));
    }
    EXPECT_TRUE(FileExists(store_.File(Zyr::kStoreFileName)));

    ASSERT_NO_FATAL_FAILURE(StopService(process.Get())) << round;
    // The log is read again after the stop. The list begins with the audit reaction, which ties
    // the stop lines to a position behind this run's start.
    EXPECT_TRUE(InOrder(LogTextsOf(processId),
                        {kAuditReaction, L"ZyrService -  Service is stopping ", L"OnStop",
                         L"CThread::Stop Triggered by parent Object:CZYRServiceModule",
                         L"<----------- ZYRMODULE EVENT - STOP ----------->", L"SERVICEMODULE: Stop all apps- START",
                         L"SERVICEMODULE: Stop all apps - END",
                         L"SERVICEMODULE: Thread Stopped ,Name:CZYRServiceModule", L"Service Application End",
                         L"Process Exit- ERROR_SUCCESS"}))
        << round;
  }
}

TEST_F(ZyrServiceProgram, WithoutAStoreFolderTheServiceRunsIdle) {
  // This has to come before the start, because the service looks for its database path while it
  // initialises the module.
  dbPath_.Delete();
  const std::wstring rootStore = std::wstring(L"C:\\") + Zyr::kStoreFileName;
  // An empty folder joined to the file name could end up in the root of the drive. The file must
  // be absent beforehand, or the same check after the start would say nothing about this run.
  ASSERT_FALSE(FileExists(rootStore));
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, L"Failed to initalize Database"));
  std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_TRUE(InOrder(texts, {L"Module start", L"SERVICEMODULE: Database initialization ",
                              L"Database path cant be empty . Major issue", L"Failed to initalize Database"}));
  // A failed database initialisation leaves the module thread unstarted, yet the process stays up
  // and still has to obey the stop below.
  EXPECT_FALSE(Contains(texts, L"SERVICEMODULE: Thread Started,Name:CZYRServiceModule"));
  EXPECT_FALSE(FileExists(rootStore));
  EXPECT_TRUE(dataStore_.Read().empty());
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

// The service control dispatcher can only connect in a process that the SCM started. Run by hand,
// the program must therefore end by itself with a failure code and never reach the module.
TEST_F(ZyrServiceProgram, StartedFromACommandLineTheDispatcherFails) {
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command line, so it gets a modifiable string. The quotes
  // keep a path with spaces together as one argument.
  std::wstring commandLine = L"\"" + program_ + L"\"";
  ASSERT_TRUE(CreateProcessW(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info))
      << GetLastError();
  // Both handles get an owner before the first assertion that could leave the test.
  Halden::UniqueHandle process(info.hProcess);
  Halden::UniqueHandle thread(info.hThread);
  // The exit code means something only once the process has ended; until then GetExitCodeProcess
  // reports STILL_ACTIVE.
  ASSERT_EQ(WaitForSingleObject(process.Get(), kStartMs), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.Get(), &exitCode));
  // This is -1 seen as an unsigned DWORD.
  EXPECT_EQ(exitCode, 0xFFFFFFFFu);
  EXPECT_TRUE(InOrder(LogTextsOf(info.dwProcessId), {L"Starting ZyrService...", L"Process Exit - ERROR_FAIL"}));
  EXPECT_FALSE(Contains(LogTextsOf(info.dwProcessId), L"Module start"));
}

TEST_F(ZyrServiceProgram, IdleServiceUsesNoProcessorTime) {
  DWORD processId = 0;
  Halden::UniqueHandle process;
  // Settled once the scheduler's first pass is over: the start-up ends there.
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kSchedulerPassEnd));

  const ZyrTest::ProcessSample before = ZyrTest::SampleProcess(processId);
  ASSERT_TRUE(before.found);
  // If the process list gave zero for everything, the difference below would be zero too and the
  // test would pass without measuring.
  EXPECT_GT(before.cpuMs, 0.0) << "the process list reports no processor time at all";
  // Sampled over 20 s: every thread of an idle service waits on a handle.
  const ULONGLONG until = GetTickCount64() + 20000;
  ZyrTest::ProcessSample after = before;
  // Sampling every second makes a service that dies during the wait fail at the next sample. The
  // last sample is the one that counts for the result.
  while (GetTickCount64() < until) {
    Sleep(1000);
    after = ZyrTest::SampleProcess(processId);
    ASSERT_TRUE(after.found);
  }
  // The cast drops the fraction, so 20.9 ms counts as 20 and passes. The limit of 20 ms in 20000
  // ms is a thousandth of one processor.
  const ULONGLONG usedMs = static_cast<ULONGLONG>(after.cpuMs - before.cpuMs);
  EXPECT_LE(usedMs, 20u) << "processor time used while idle: " << usedMs << " ms";
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceProgram, OutsideOemModeTheChainRunsFromOobeThroughTheEulaApp) {
  ASSERT_TRUE(SetPartner(Zyr::kValueJEula, L"1"));
  // Taken once before both rounds, so it is a lower bound for the completion time whichever start
  // wrote it.
  const long long before = static_cast<long long>(time(nullptr));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    DWORD processId = 0;
    Halden::UniqueHandle process;
    // The two starts end differently: the first stores the acceptance, the second finds it stored
    // and leaves. Each round needs its own closing text.
    const std::wstring settled = round == 1 ? L"EULAAPP: Eula accepted updated silently in database to 1"
                                            : L"EULAAPP: Eula already set to accepted state.  Exiting...";
    ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, settled));
    const std::vector<std::wstring> texts = LogTextsOf(processId);
    if (round == 1) {
      EXPECT_TRUE(InOrder(texts, {kAuditReaction, L"Thread Triggered:ZYROObeThread",
                                  L"OOBEAPP: Thread Started ,Name:ZYROObeThread",
                                  L"OOBEAPP: Notifing parent(service) about oobe completed", kNormalStartReaction,
                                  L"EULAAPP: Start", settled}));
    } else {
      // The store says the OOBE phase is over: the OOBE app is not started.
      EXPECT_TRUE(InOrder(texts, {kAuditReaction, L"OOBEAPP: Oobe state completed in database: 1",
                                  kNormalStartReaction, L"EULAAPP: Start", settled}));
      EXPECT_FALSE(Contains(texts, L"OOBEAPP: Thread Started ,Name:ZYROObeThread"));
    }
    ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
  }

  // Read after the last stop, so the values are what both runs together left behind.
  CZyrPersistenceData store;
  int state = 0;
  ASSERT_EQ(0, store.GetOobeState(state));
  // State 2 is the finished phase. The OEM mode test below ends at 1, where OOBE is complete but
  // the phase is still open.
  EXPECT_EQ(2, state);
  std::wstring completed;
  ASSERT_EQ(0, store.GetOobeParameter(Zyr::kStoreKeyCompletedTime, completed));
  EXPECT_GE(std::stoll(completed), before);
  EXPECT_LE(std::stoll(completed), static_cast<long long>(time(nullptr)));
  ASSERT_EQ(0, store.GetEulaState(state));
  EXPECT_EQ(1, state);
  std::wstring type;
  EXPECT_EQ(0, store.GetEulaParameter(Zyr::kStoreKeyAcceptanceType, type));
  EXPECT_EQ(L"JEula", type);
  // One acceptance over both starts, and no OOBE event outside OEM mode.
  EXPECT_EQ(1u, EventCount(L"Activation"));
  EXPECT_EQ(0u, EventCount(Zyr::Service::kOobeEventName));
}

TEST_F(ZyrServiceProgram, InOemModeTheServiceRecordsOobeAndWaitsForAnInteractiveSession) {
  // No session is ever reported here: the service stops before the idle
  // monitor, and says why.
  ASSERT_TRUE(SetPartner(Zyr::kValueOemMode, L"1"));
  MachineValueScope imageState(Zyr::Service::kSetupStateKeyPath, Zyr::Service::kImageStateValueName);
  // Set before the start, so that the service finds OOBE already complete and the missing session
  // is the one thing left to wait for.
  ASSERT_TRUE(imageState.SetText(Zyr::Service::kImageStateComplete));
  DWORD processId = 0;
  Halden::UniqueHandle process;
  const std::wstring waiting = L"OOBEAPP: Waiting for an interactive user session (none is active)";
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, waiting));
  const std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_TRUE(InOrder(texts, {L"OOBEAPP: beforeStart , interactive user session 0",
                              L"OOBE EVENT: operating system return oobe is completed....", waiting}));
  // Normal apps follow the end of the OOBE phase, so this text must be absent while the phase is
  // open.
  EXPECT_FALSE(Contains(texts, kNormalStartReaction));
  int state = 0;
  ASSERT_EQ(0, CZyrPersistenceData().GetOobeState(state));
  EXPECT_EQ(1, state);
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
  // Counted after the stop, so an event sent on the way down would be noticed as well.
  EXPECT_EQ(0u, EventCount(Zyr::Service::kOobeEventName));
}

}  // namespace
