// The scheduler's configuration over a scratch framework key tree: store
// records moved into SCHEDULER (only the framework's own jobs), the
// full-screen answer of the helper stand-in started in the user's session,
// the deletion of records that can never run, and the start counter.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SchedulerTestSupport.h"
#include "scheduler/SchedulerFactory.h"
#include "scheduler/SchedulerState.h"
#include "scheduler/ZyrSchedulerConfig.h"

using namespace ZyrTest;
using namespace Zyr::Scheduler;

namespace {

// The scratch tree takes the place of the real registry root. The store goes in as a plain pointer
// that this function does not own, so each test declares it before the config: locals are
// destroyed in reverse order, and the store is then still there when the config goes.
std::shared_ptr<CZyrSchedulerConfig> NewConfig(const SchedulerScratch& scratch, IPersistenceScheduleTask* store,
                                               DWORD boundMs = kFullScreenCheckBoundMs) {
  CZyrSchedulerConfig::Options options;
  options.registryRoot = scratch.Root();
  options.store = store;
  options.fullScreenCheckBoundMs = boundMs;
  return std::make_shared<CZyrSchedulerConfig>(options);
}

// The store form of a framework job as the jobs program writes it.
StoreRecord JobRecord(const SchedulerScratch& scratch, const std::wstring& name, const std::wstring& param) {
  TaskRecord record;
  record.Name = name;
  record.Path = scratch.CoreFolder() + L"\\" + Zyr::kJobsProgramFileName;
  record.Param = param;
  record.Type = TaskTypePeriodic;
  record.IntervalInSec = 3600;
  record.LaunchMode = TaskLaunchSchedulerContext;
  StoreRecord map;
  TaskRecordToMap(record, map);
  // The conversion writes a retry wait too. Taking it out leaves the sync to fill in the default,
  // which the move test checks as 1800.
  map.erase(Zyr::kTaskValueEnvWaitIntervalInSec);
  return map;
}

}  // namespace

TEST(ZyrSchedulerConfig, AStoreRecordIsAcceptedOnlyAsOneOfTheFrameworkJobs) {
  // The check is static and gets the framework folder as an argument, so these cases need neither
  // a registry nor real files.
  const std::wstring core = L"C:\\Program Files\\Ombrix Security\\ZYR";
  const std::wstring program = core + L"\\ZyrCommonBuild.exe";
  struct Case {
    const wchar_t* listName;
    const wchar_t* name;
    const wchar_t* param;
    std::wstring path;
    bool accepted;
  };
  // Name, parameter and path have to match together. /context=4 is right for AutoDownload but
  // refused under VEKDownload, and a parameter with anything added is refused. Paths compare
  // without regard to letter case, slash direction or doubled slashes, as the fourth row shows,
  // while names are case-sensitive. The 300 leading backslashes make a path longer than MAX_PATH,
  // which must not be shortened into a match. The list name and the name inside the record also
  // have to agree.
  const Case cases[] = {
      {L"VEKDownload", L"VEKDownload", L"/context=2", program, true},
      {L"AutoDownload", L"AutoDownload", L"/context=4", program, true},
      {L"ZyrUninstall", L"ZyrUninstall", L"/context=5", program, true},
      {L"VEKDownload", L"VEKDownload", L"/context=2", L"c:/program files//OMBRIX SECURITY/zyr/zyrcommonbuild.EXE",
       true},
      {L"VEKDownload", L"VEKDownload", L"/context=4", program, false},
      {L"VEKDownload", L"VEKDownload", L"/context=2 /x", program, false},
      {L"VEKDownload", L"VEKDownload", L"/context=2", L"C:\\Users\\Public\\ZyrCommonBuild.exe", false},
      {L"VEKDownload", L"VEKDownload", L"/context=2", core + L"\\sub\\ZyrCommonBuild.exe", false},
      {L"VEKDownload", L"VEKDownload", L"/context=2", program + L"x", false},
      {L"VEKDownload", L"VEKDownload", L"/context=2", std::wstring(300, L'\\') + program, false},
      {L"Planted", L"Planted", L"/context=2", program, false},
      {L"vekdownload", L"vekdownload", L"/context=2", program, false},
      {L"VEKDownload", L"AutoDownload", L"/context=4", program, false},
      {L"VEKDownload", L"", L"/context=2", program, false},
  };
  for (const Case& c : cases) {
    TaskRecord record;
    record.Name = c.name;
    record.Param = c.param;
    record.Path = c.path;
    EXPECT_EQ(c.accepted, CZyrSchedulerConfig::IsFrameworkJobRecord(c.listName, record, core))
        << std::string(c.path.begin(), c.path.end()) << " " << c.param;
  }
  TaskRecord job;
  job.Name = Zyr::kTaskNameVekDownload;
  job.Param = Zyr::kJobParamVekDownload;
  job.Path = program;
  // With an empty framework folder there is nothing to compare the path with, so even a job with
  // its proper name and parameter is refused.
  EXPECT_FALSE(CZyrSchedulerConfig::IsFrameworkJobRecord(job.Name, job, L""));
}

TEST(ZyrSchedulerConfig, StoreRecordsMoveIntoTheRegistryOrAreDroppedOrKept) {
  SchedulerScratch scratch;
  MemoryTaskStore store;
  auto config = NewConfig(scratch, &store);
  store.Put(Zyr::kTaskNameVekDownload, JobRecord(scratch, Zyr::kTaskNameVekDownload, Zyr::kJobParamVekDownload));
  StoreRecord planted = JobRecord(scratch, Zyr::kTaskNameAutoDownload, Zyr::kJobParamAutoDownload);
  // Name and parameter stay those of a real job and only the program differs, so the path alone
  // causes the refusal. The record must then leave the store without reaching the registry.
  planted[Zyr::kTaskValuePath] = scratch.TaskProgram();
  store.Put(Zyr::kTaskNameAutoDownload, planted);
  // A record without fields has no Name either. A key path built from that missing name would be
  // SCHEDULER itself, which the check on the Name value below rules out.
  store.Put(L"Empty", StoreRecord());
  // Cannot be read now: skipped and kept for the next time.
  store.PutUnreadable(Zyr::kTaskNameZyrUninstall);

  // The sync reports success although one record could not be read and two were dropped: none of
  // these counts as a failure of the whole pass.
  EXPECT_EQ(0, config->SyncTaskConfig());
  EXPECT_TRUE(scratch.HasTask(Zyr::kTaskNameVekDownload));
  EXPECT_EQ(TaskTypePeriodic, scratch.TaskTime(Zyr::kTaskNameVekDownload, Zyr::kTaskValueType));
  // A store record without a retry wait gets the built-in one.
  EXPECT_EQ(1800, scratch.TaskTime(Zyr::kTaskNameVekDownload, Zyr::kTaskValueEnvWaitIntervalInSec));
  EXPECT_FALSE(store.Has(Zyr::kTaskNameVekDownload));
  EXPECT_FALSE(scratch.HasTask(Zyr::kTaskNameAutoDownload));
  EXPECT_FALSE(store.Has(Zyr::kTaskNameAutoDownload));
  EXPECT_FALSE(scratch.HasTask(L"Empty"));
  EXPECT_FALSE(store.Has(L"Empty"));
  EXPECT_EQ(-1, scratch.SchedulerValue(Zyr::kTaskValueName));  // nothing written onto SCHEDULER itself
  EXPECT_FALSE(scratch.HasTask(Zyr::kTaskNameZyrUninstall));
  EXPECT_TRUE(store.Has(Zyr::kTaskNameZyrUninstall));

  // A delete request deletes its key; one for a key already gone is done.
  StoreRecord deleteRequest = JobRecord(scratch, Zyr::kTaskNameVekDownload, Zyr::kJobParamVekDownload);
  // Store values are text, so the type is written as a string. The rest of the record stays a
  // valid framework job, because a delete request has to pass the same check before it may remove
  // a key.
  deleteRequest[Zyr::kTaskValueType] = L"1";
  StoreRecord deleteGone = JobRecord(scratch, Zyr::kTaskNameZyrUninstall, Zyr::kJobParamZyrUninstall);
  deleteGone[Zyr::kTaskValueType] = L"1";
  // Removes the unreadable ZyrUninstall record that the first pass kept, so that the readable
  // request below takes its name and the store can end up empty.
  store.Clear();
  store.Put(Zyr::kTaskNameVekDownload, deleteRequest);
  // The first pass never created a ZyrUninstall key, so this request finds nothing to delete. It
  // still has to count as done, or it would stay in the store and come back at each sync.
  store.Put(Zyr::kTaskNameZyrUninstall, deleteGone);
  EXPECT_EQ(0, config->SyncTaskConfig());
  EXPECT_FALSE(scratch.HasTask(Zyr::kTaskNameVekDownload));
  EXPECT_EQ(0u, store.Size());
}

TEST(ZyrSchedulerConfig, ManyStoreRecordsAreReadInOneReadAndLeaveTheStoreInOneChange) {
  SchedulerScratch scratch;
  MemoryTaskStore store;
  auto config = NewConfig(scratch, &store);
  // 197 refused records and the three real jobs make 200 in the store.
  constexpr int kPlanted = 197;
  for (int i = 0; i < kPlanted; ++i) {
    const std::wstring name = L"Planted" + std::to_wstring(i);
    // Program and parameter are those of a real job, so only the unknown name gets these records
    // refused.
    store.Put(name, JobRecord(scratch, name, Zyr::kJobParamVekDownload));
  }
  store.Put(Zyr::kTaskNameVekDownload, JobRecord(scratch, Zyr::kTaskNameVekDownload, Zyr::kJobParamVekDownload));
  store.Put(Zyr::kTaskNameAutoDownload, JobRecord(scratch, Zyr::kTaskNameAutoDownload, Zyr::kJobParamAutoDownload));
  store.Put(Zyr::kTaskNameZyrUninstall, JobRecord(scratch, Zyr::kTaskNameZyrUninstall, Zyr::kJobParamZyrUninstall));

  EXPECT_EQ(0, config->SyncTaskConfig());
  const MemoryTaskStore::Calls calls = store.CallCounts();
  // The counts must not grow with the number of records: 200 records cost one read of the whole
  // store, no single reads and one change that removes accepted and refused records together.
  EXPECT_EQ(1, calls.readAll);
  EXPECT_EQ(0, calls.readOne);
  EXPECT_EQ(1, calls.changes);
  EXPECT_EQ(0u, store.Size());
  EXPECT_TRUE(scratch.HasTask(Zyr::kTaskNameVekDownload));
  EXPECT_TRUE(scratch.HasTask(Zyr::kTaskNameAutoDownload));
  EXPECT_TRUE(scratch.HasTask(Zyr::kTaskNameZyrUninstall));
  for (int i = 0; i < kPlanted; ++i) EXPECT_FALSE(scratch.HasTask(L"Planted" + std::to_wstring(i))) << i;
}

TEST(ZyrSchedulerConfig, TheFullScreenAnswerComesFromATrustedHelperWithinItsBound) {
  // The helper is started in the user's session, so without a desktop shell the cases below would
  // fail for a reason that has nothing to do with the config.
  ASSERT_TRUE(EnsureDesktopShell());
  struct Case {
    const char* what;
    int exitCode;
    DWORD sleepMs;
    enum { kSigned, kUnsigned, kMissing } helper;
    bool fullScreen;
    int calls;
  };
  // Only exit code 0 from a signed helper that ends in time means full screen; every other outcome
  // reads as not full screen. The last column tells a helper that ran from one that was never
  // started: the hanging helper counts as one call, the unsigned and the missing one as none.
  const Case cases[] = {
      {"helper says full screen", 0, 0, Case::kSigned, true, 1},
      {"helper says not full screen", 1, 0, Case::kSigned, false, 1},
      {"helper fails", 5, 0, Case::kSigned, false, 1},
      {"helper hangs past the bound", 0, 30000, Case::kSigned, false, 1},
      {"helper not signed", 0, 0, Case::kUnsigned, false, 0},
      {"helper missing", 0, 0, Case::kMissing, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scratch tree for each case starts the call count at 0 and brings back the signed
    // helper after a case that replaced or removed it.
    SchedulerScratch scratch;
    MemoryTaskStore store;
    auto config = NewConfig(scratch, &store, 3000);
    scratch.SetHelperAnswer(c.exitCode, c.sleepMs);
    if (c.helper == Case::kUnsigned) scratch.UseUnsignedHelper();
    if (c.helper == Case::kMissing) scratch.RemoveHelper();
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(c.fullScreen, config->IsFullScreenMode());
    // The hanging helper sleeps 30000 ms against a bound of 3000 ms. The limit of 20000 ms lies
    // between the two, so a slow machine passes but waiting out the whole sleep fails.
    EXPECT_LT(GetTickCount64() - started, 20000u);
    EXPECT_EQ(c.calls, scratch.HelperCalls());
  }
}

TEST(ZyrSchedulerConfig, AStopEndsTheFullScreenWait) {
  ASSERT_TRUE(EnsureDesktopShell());
  SchedulerScratch scratch;
  MemoryTaskStore store;
  auto config = NewConfig(scratch, &store);
  // The helper would answer full screen after 30 seconds, so a quick false shows that its answer
  // was not waited for.
  scratch.SetHelperAnswer(0, 30000);
  // Manual-reset and set from the start: a wait on it ends at once, and no wait uses the signal
  // up.
  Halden::UniqueHandle stop(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  config->SetStopEvent(stop.Get());
  const ULONGLONG started = GetTickCount64();
  EXPECT_FALSE(config->IsFullScreenMode());
  EXPECT_LT(GetTickCount64() - started, 15000u);
}

TEST(SchedulerFactory, OnlyRecordsWhoseTypeReadsInvalidOrDeletedAreDeleted) {
  SchedulerScratch scratch;
  MemoryTaskStore store;
  auto config = NewConfig(scratch, &store);
  CSchedulerFactory factory;
  ASSERT_EQ(0, factory.SetConfig(config));

  SchedulerScratch::Record unknown{L"Unknown"};
  // 7 is a number that is no known task type, so it reads as invalid.
  unknown.type = 7;
  SchedulerScratch::Record deleted{L"Deleted"};
  deleted.type = TaskTypeDeleted;
  SchedulerScratch::Record beingWritten{L"BeingWritten"};
  beingWritten.withType = false;
  SchedulerScratch::Record noInterval{L"NoInterval"};
  noInterval.interval = 0;
  SchedulerScratch::Record good{L"Good"};
  for (const auto& record : {unknown, deleted, beingWritten, noInterval, good}) scratch.WriteRecord(record);

  std::vector<std::shared_ptr<IScheduleTask>> tasks;
  ASSERT_EQ(0, factory.CreateTasks(tasks));
  // Of the five records only Good becomes a task. The other four are left out at load, but being
  // left out is not yet a reason to delete: the next call removes just two of them.
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(TaskTypePeriodic, tasks[0]->GetType());

  factory.DeleteInvalidTask();
  EXPECT_FALSE(scratch.HasTask(L"Unknown"));
  EXPECT_FALSE(scratch.HasTask(L"Deleted"));
  // No Type yet: another program may still be writing it.
  EXPECT_TRUE(scratch.HasTask(L"BeingWritten"));
  // Rejected at load, but its Type says what it is.
  EXPECT_TRUE(scratch.HasTask(L"NoInterval"));
  EXPECT_TRUE(scratch.HasTask(L"Good"));

  std::shared_ptr<IScheduleHandler> handler;
  // A type without a handler gives an error and leaves the out pointer empty.
  EXPECT_EQ(kResultNotAvailable, factory.CreateHandler(5, handler));
  EXPECT_FALSE(handler);
}

TEST(SchedulerState, CountsStartsAndSamplesOnlyWhatIsAsked) {
  SchedulerScratch scratch;
  MemoryTaskStore store;
  auto config = NewConfig(scratch, &store);
  // The helper would say full screen if it were asked, so the call counts of 0 below show that it
  // was not.
  scratch.SetHelperAnswer(0);
  int cpuSamples = 0;
  SchedulerProbes probes;
  probes.isOnBattery = [] { return true; };
  // The probe raises the value it is given; every sample must start at 0.
  probes.cpuUsagePercent = [&cpuSamples](int& percent) {
    // The first sample is 90 and later ones are 40. If the second refresh passed in the old 90,
    // the probe would leave it there and the result would be 90 instead of 40.
    const int sample = ++cpuSamples == 1 ? 90 : 40;
    if (percent < sample) percent = sample;
    return 0;
  };
  probes.tickCount = [] { return 0ull; };
  CSchedulerState state(probes);
  ASSERT_EQ(0, state.SetConfig(config));

  LONGLONG count = -1;
  // A counter that was never written is a read error, not a count of 0. The first increment has to
  // cope with that and start from nothing, so two increments give 2.
  EXPECT_EQ(ERROR_CANTREAD, state.GetRebootCount(count));
  state.IncrementRebootCount();
  state.IncrementRebootCount();
  ASSERT_EQ(0, state.GetRebootCount(count));
  EXPECT_EQ(2, count);

  // An empty mask asks for nothing: the battery probe would say true, yet no flag may be set and
  // no probe for the processor may run.
  ASSERT_EQ(0, state.RefreshSchedulerEnvironment(0));
  // 99 is neither expected result, so the zeros below must have been written by the getters.
  DWORD environment = 99;
  DWORD cpu = 99;
  state.GetEnvironment(environment);
  state.GetCpu(cpu);
  EXPECT_EQ(0u, environment);
  EXPECT_EQ(0u, cpu);
  EXPECT_EQ(0, cpuSamples);
  EXPECT_EQ(0, scratch.HelperCalls());

  // Two refreshes are needed to see whether the second sample starts afresh. Each takes one
  // sample, hence the count of 2.
  ASSERT_EQ(0, state.RefreshSchedulerEnvironment(SchedulerEnvOnBattery | SchedulerEnvCpuValid));
  ASSERT_EQ(0, state.RefreshSchedulerEnvironment(SchedulerEnvOnBattery | SchedulerEnvCpuValid));
  state.GetEnvironment(environment);
  state.GetCpu(cpu);
  EXPECT_EQ(static_cast<DWORD>(SchedulerEnvOnBattery | SchedulerEnvCpuValid), environment);
  EXPECT_EQ(40u, cpu);
  EXPECT_EQ(2, cpuSamples);
  EXPECT_EQ(0, scratch.HelperCalls());
}
