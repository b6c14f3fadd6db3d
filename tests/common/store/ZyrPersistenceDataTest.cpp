#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScratchStore.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "store/YxEncryptedFile.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace {

using ZyrTest::ScratchStore;

constexpr int kUnreadable = 1392;
constexpr int kInternal = 1359;
constexpr int kNotFound = 1168;

std::wstring StoreJson() {
  std::wstring json;
  EXPECT_EQ(CZyrPersistenceData().GetDatabaseJson(json), 0);
  return json;
}

std::wstring JsonWithParameters(const std::wstring& parameters) {
  return L"{ \"oobe\":{},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{" + parameters + L"} }";
}

// Holds a named mutex on a thread of its own until released (or, when told
// to abandon it, ends while holding it).
class MutexHolder {
 public:
  MutexHolder(const std::wstring& name, bool abandon)
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, name, abandon] {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
      WaitForSingleObject(mutex, INFINITE);
      SetEvent(held_.Get());
      if (!abandon) {
        WaitForSingleObject(release_.Get(), INFINITE);
        ReleaseMutex(mutex);
      }
      CloseHandle(mutex);
    });
    WaitForSingleObject(held_.Get(), 10000);
  }
  ~MutexHolder() {
    SetEvent(release_.Get());
    thread_.join();
  }

 private:
  Halden::UniqueHandle held_;
  Halden::UniqueHandle release_;
  std::thread thread_;
};

std::wstring ProbePath() { return ZyrTest::BuildDir() + L"\\testbed\\zyrstoreprobe\\zyrstoreprobe.exe"; }

Halden::UniqueHandle StartProbe(const ScratchStore& store, const std::wstring& arguments) {
  const std::wstring program = ProbePath();
  std::wstring commandLine = L"\"" + program + L"\" \"" + store.RootPath() + L"\" \"" + store.MutexName() + L"\" " +
                             arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start the probe: " << GetLastError();
    return Halden::UniqueHandle();
  }
  CloseHandle(process.hThread);
  return Halden::UniqueHandle(process.hProcess);
}

DWORD WaitForExit(const Halden::UniqueHandle& process, DWORD timeoutMs = 60000) {
  if (!process || WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  return code;
}

DWORD RunProbe(const ScratchStore& store, const std::wstring& arguments) {
  return WaitForExit(StartProbe(store, arguments));
}

TEST(CZyrPersistenceData, WithoutAStoreFileGettersFindNothingAndASetterMakesTheFile) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  int state = 77;
  EXPECT_EQ(data.GetOobeState(state), kNotFound);
  EXPECT_EQ(data.GetEulaState(state), kNotFound);
  EXPECT_EQ(state, 77);
  std::wstring value = L"untouched";
  EXPECT_EQ(data.GetStoreValue(L"a", value), kNotFound);
  EXPECT_EQ(value, L"untouched");
  std::vector<std::wstring> names;
  EXPECT_EQ(data.GetTaskNames(names), kNotFound);

  ASSERT_EQ(data.SetOobeState(1), 0);
  std::string bytes;
  ASSERT_TRUE(store.FileBytes(&bytes));
  EXPECT_EQ(StoreJson(),
            L"{ \"oobe\":{\"oobestate\":\"1\"},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{} }");
  ASSERT_EQ(data.GetOobeState(state), 0);
  EXPECT_EQ(state, 1);
}

TEST(CZyrPersistenceData, EachCallSeesTheStoreAsLastSaved) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  ASSERT_EQ(data.SetStoreValue(Zyr::kStoreParamVekDownloadCount, L"3"), 0);
  ASSERT_EQ(data.SetStoreValue(L"empty", L""), 0);
  ASSERT_EQ(data.AddTask(L"AutoDownload", {{L"Name", L"AutoDownload"}, {L"Param", L"/context=4"}}), 0);
  ASSERT_EQ(data.AddTask(L"VEKDownload", {{L"Name", L"VEKDownload"}}), 0);
  ASSERT_EQ(data.AddTask(L"AutoDownload", {{L"Name", L"AutoDownload"}, {L"Param", L"/context=4"}, {L"Type", L"3"}}), 0);
  ASSERT_EQ(data.SetPkgParameter(L"zyrvek", Zyr::kStoreKeyAutoDownLoadFlag, L"1"), 0);
  ASSERT_EQ(data.SetEulaParameter(Zyr::kStoreKeyAcceptanceType, L"jeula"), 0);

  std::wstring value;
  ASSERT_EQ(data.GetStoreValue(Zyr::kStoreParamVekDownloadCount, value), 0);
  EXPECT_EQ(value, L"3");
  EXPECT_EQ(data.GetStoreValue(L"empty", value), kNotFound);
  std::vector<std::wstring> names;
  ASSERT_EQ(data.GetTaskNames(names), 0);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"VEKDownload", L"AutoDownload"}));
  StoreRecord task;
  ASSERT_EQ(data.GetTask(L"AutoDownload", task), 0);
  EXPECT_EQ(task[L"Type"], L"3");
  ASSERT_EQ(data.GetPkgParameter(L"zyrvek", Zyr::kStoreKeyAutoDownLoadFlag, value), 0);
  EXPECT_EQ(value, L"1");
  EXPECT_EQ(data.GetPkgParameter(L"zyrvek", L"missing", value), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(data.GetEulaParameter(Zyr::kStoreKeyAcceptanceType, value), 0);
  EXPECT_EQ(value, L"jeula");

  ASSERT_EQ(data.DeleteTask(L"VEKDownload"), 0);
  ASSERT_EQ(data.GetTaskNames(names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"AutoDownload"});
  ASSERT_EQ(data.ClearTasks(), 0);
  EXPECT_EQ(data.GetTaskNames(names), kNotFound);
}

TEST(CZyrPersistenceData, InitializeDatabaseResetsBothStatesAndKeepsTheRest) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  const long long before = static_cast<long long>(_time64(nullptr));
  ASSERT_EQ(data.InitializeDatabase(), 0);
  const long long after = static_cast<long long>(_time64(nullptr));
  std::wstring time;
  ASSERT_EQ(data.GetOobeParameter(Zyr::kStoreKeyInitializeDbTime, time), 0);
  EXPECT_GE(std::stoll(time), before);
  EXPECT_LE(std::stoll(time), after);
  EXPECT_EQ(StoreJson(), L"{ \"oobe\":{\"InitializeDbTime\":\"" + time +
                             L"\",\"oobestate\":\"0\"},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{\"eulastate\":"
                             L"\"0\"},\"Entitlement\":{} }");

  ASSERT_EQ(data.SetOobeState(2), 0);
  ASSERT_EQ(data.SetEulaState(1), 0);
  ASSERT_EQ(data.AddTask(L"ZyrUninstall", {{L"Name", L"ZyrUninstall"}}), 0);
  ASSERT_EQ(data.InitializeDatabase(), 0);
  int state = -1;
  ASSERT_EQ(data.GetOobeState(state), 0);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(data.GetEulaState(state), 0);
  EXPECT_EQ(state, 0);
  std::vector<std::wstring> names;
  ASSERT_EQ(data.GetTaskNames(names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"ZyrUninstall"});
}

// What a setter does with a store file that the load could not use.
TEST(CZyrPersistenceData, ASetterNeverSavesOverAStoreItCouldNotRead) {
  struct Case {
    const char* name;
    // Spoils the store (which holds a=1) and returns what undoes a
    // transient condition before the final check.
    std::function<std::function<void()>(ScratchStore&)> spoil;
    int setterResult;
    bool fileKept;
    const wchar_t* jsonAfterwards;  // null: the original content
  } cases[] = {
      {"file held open without sharing",
       [](ScratchStore& store) -> std::function<void()> {
         auto file = std::make_shared<Halden::UniqueFile>(
             CreateFileW(store.StorePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         return [file] { file->Reset(); };
       },
       kUnreadable, true, nullptr},
      {"store mutex held by another",
       [](ScratchStore& store) -> std::function<void()> {
         auto holder = std::make_shared<MutexHolder>(store.MutexName(), false);
         return [holder]() mutable { holder.reset(); };
       },
       kUnreadable, true, nullptr},
      {"no store key",
       [](ScratchStore& store) -> std::function<void()> {
         store.DeleteCoreValue(Zyr::kValueDataStore);
         return [] {};
       },
       kInternal, true, nullptr},
      {"store key of the wrong length",
       [](ScratchStore& store) -> std::function<void()> {
         std::vector<BYTE> key = store.KeyBlob();
         key.resize(10);
         store.SetCoreValue(Zyr::kValueDataStore, REG_BINARY, key.data(), static_cast<DWORD>(key.size()));
         return [] {};
       },
       kInternal, true, nullptr},
      {"file of bytes that do not decrypt",
       [](ScratchStore& store) -> std::function<void()> {
         ZyrTest::WriteFileBytes(store.StorePath(), std::string(64, '\x11'));
         return [] {};
       },
       0, false, L"\"b\":\"2\""},
      {"empty file",
       [](ScratchStore& store) -> std::function<void()> {
         ZyrTest::WriteFileBytes(store.StorePath(), "");
         return [] {};
       },
       0, false, L"\"b\":\"2\""},
      {"text that does not parse",
       [](ScratchStore& store) -> std::function<void()> {
         auto key = std::make_shared<std::vector<BYTE>>(store.KeyBlob());
         CYxEncryptedFile(key).WriteFileData(store.StorePath(), std::wstring(L"{ \"Entitlement\":{\"a\":\"1\"}, }"));
         return [] {};
       },
       0, false, L"\"b\":\"2\""},
      {"file written under an earlier key",
       [](ScratchStore& store) -> std::function<void()> {
         CreateDatabaseKey(store.Root());
         return [] {};
       },
       0, false, L"\"b\":\"2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchStore store(ScratchStore::Key::kMake, 500);
    ASSERT_EQ(store.KeyResult(), 0);
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
    // The spoiled state is read afresh, as by a process that starts now.
    CZyrPersistenceData::ReleaseStore();
    std::string before;
    store.FileBytes(&before);
    std::function<void()> undo = c.spoil(store);
    // What the spoiling left (unless it cannot be read now).
    store.FileBytes(&before);

    std::wstring value = L"untouched";
    EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
    EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), c.setterResult);
    undo();
    std::string after;
    store.FileBytes(&after);
    EXPECT_EQ(after == before, c.fileKept);

    if (c.jsonAfterwards != nullptr) {
      EXPECT_EQ(StoreJson(), JsonWithParameters(c.jsonAfterwards));
    } else if (c.setterResult == kUnreadable) {
      EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\""));
    }
  }
}

TEST(CZyrPersistenceData, MissingDbPathIsAnErrorAndNoFileIsMadeAtTheDriveRoot) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(store.DeleteCoreValue(Zyr::kValueDBPath), ERROR_SUCCESS);
  const bool atRootBefore = GetFileAttributesW(L"\\zyrdata.dat") != INVALID_FILE_ATTRIBUTES;
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), kInternal);
  std::wstring value;
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
  if (!atRootBefore) {
    EXPECT_EQ(GetFileAttributesW(L"\\zyrdata.dat"), INVALID_FILE_ATTRIBUTES);
  }
}

TEST(CZyrPersistenceData, UsesTheFrameworksStoreMutex) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
  CZyrJsonFormat::Options options = store.Options();
  options.mutexName = Zyr::kStoreMutexName;
  options.mutexWaitMs = 300;
  CZyrPersistenceData::ReleaseStore();
  CZyrJsonFormat::SetProcessOptions(options);
  {
    MutexHolder holder(Zyr::kStoreMutexName, false);
    EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), kUnreadable);
  }
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), 0);
  EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\",\"b\":\"2\""));
}

TEST(CZyrPersistenceData, AnAbandonedStoreMutexCountsAsTaken) {
  ScratchStore store(ScratchStore::Key::kMake, 2000);
  ASSERT_EQ(store.KeyResult(), 0);
  { MutexHolder abandoned(store.MutexName(), true); }
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
  std::wstring value;
  ASSERT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), 0);
  EXPECT_EQ(value, L"1");
}

TEST(CZyrPersistenceData, ThreadsOfOneProcessLoseNoChange) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        const std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
        if (CZyrPersistenceData().SetStoreValue(key, std::to_wstring(k)) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  StoreRecord all;
  ASSERT_EQ(CZyrPersistenceData().GetStoreValues(all), 0);
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kKeysPerThread));
}

TEST(CZyrPersistenceData, AnotherProcessReadsAndChangesTheSameStore) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::vector<BYTE> key = store.KeyBlob();
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"fromParent", L"p \u00e9\u4e2d"), 0);

  EXPECT_EQ(RunProbe(store, L"get fromParent \"p \u00e9\u4e2d\""), 0u);
  EXPECT_EQ(RunProbe(store, L"get fromParent other"), 1u);
  ASSERT_EQ(RunProbe(store, L"set fromChild c"), 0u);

  std::wstring value;
  ASSERT_EQ(CZyrPersistenceData().GetStoreValue(L"fromChild", value), 0);
  EXPECT_EQ(value, L"c");
  ASSERT_EQ(CZyrPersistenceData().GetStoreValue(L"fromParent", value), 0);
  EXPECT_EQ(value, L"p \u00e9\u4e2d");
  // The other process used the machine's key; it did not make one.
  EXPECT_EQ(store.KeyBlob(), key);
}

TEST(CZyrPersistenceData, TwoProcessesWritingAtOnceNeverLeaveAnUnreadableStore) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"start", L"1"), 0);
  Halden::UniqueHandle first = StartProbe(store, L"loop first 3000");
  Halden::UniqueHandle second = StartProbe(store, L"loop second 3000");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);

  // Meanwhile this process loads the store over and over.
  CZyrJsonFormat reader(store.Options());
  int loads = 0;
  int failedLoads = 0;
  HANDLE children[] = {first.Get(), second.Get()};
  while (WaitForMultipleObjects(2, children, TRUE, 0) == WAIT_TIMEOUT) {
    ++loads;
    if (reader.LoadData() != 0) ++failedLoads;
  }
  EXPECT_EQ(WaitForExit(first), 0u);
  EXPECT_EQ(WaitForExit(second), 0u);
  EXPECT_GT(loads, 0);
  EXPECT_EQ(failedLoads, 0);

  std::wstring value;
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"first", value), 0);
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"second", value), 0);
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"start", value), 0);
}

TEST(CZyrPersistenceData, AProcessKilledWhileSavingNeverLeavesATornStore) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  // A large store, so that a kill is likely to land inside a save.
  constexpr int kParameters = 1500;
  CZyrJsonFormat big(store.Options());
  for (int i = 0; i < kParameters; ++i) {
    big.SetEntParameter(L"p" + std::to_wstring(i), std::wstring(200, static_cast<wchar_t>(L'a' + i % 26)));
  }
  ASSERT_EQ(big.SaveData(), 0);

  CZyrJsonFormat reader(store.Options());
  std::wstring previous;
  int storeMissing = 0;
  for (int round = 0; round < 8; ++round) {
    Halden::UniqueHandle writer = StartProbe(store, L"loop k 20000");
    ASSERT_TRUE(writer);
    // Let it save at least once, then kill it wherever it is: the delay only
    // varies the point of the kill from round to round.
    std::wstring value;
    ASSERT_TRUE(ZyrTest::WaitFor(
        [&] { return reader.LoadData() == 0 && reader.GetEntParameter(L"k", value) == 0 && value != previous; },
        20000));
    ASSERT_EQ(WaitForSingleObject(writer.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    Sleep(37 * (round + 1) % 150);
    ASSERT_TRUE(TerminateProcess(writer.Get(), 9));
    WaitForSingleObject(writer.Get(), 10000);

    // Wine's ReplaceFileW moves the old file aside and deletes it before it
    // moves the new one in, so a kill inside it can leave no store at all
    // there (Windows renames in one step). A store that is there is whole.
    if (GetFileAttributesW(store.StorePath().c_str()) == INVALID_FILE_ATTRIBUTES) {
      ++storeMissing;
      ASSERT_EQ(big.SaveData(), 0);
      previous.clear();
      continue;
    }
    ASSERT_EQ(reader.LoadData(), 0) << round;
    StoreRecord all;
    ASSERT_EQ(reader.GetEntParameters(all), 0);
    EXPECT_EQ(all.size(), static_cast<size_t>(kParameters + 1)) << round;
    previous = all[L"k"];
  }
  EXPECT_LT(storeMissing, 8);
}

}  // namespace
