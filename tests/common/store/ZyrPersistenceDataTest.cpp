/*
 * Runs the store through its encrypted file, its key in the registry and its named mutex, using
 * single calls, threads, child processes and processes killed during a save. The tests work on
 * ScratchStore objects, and short-lived CZyrPersistenceData objects can be created for each call
 * because a change saved by one is seen by the next. A getter reports a store it cannot load as
 * not found. A setter returns the reason and leaves the file alone, unless the file was read whole
 * but its content is unusable; then it starts a new store. ReleaseStore drops what this process
 * holds, so that the next call starts like a new process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ScratchStore.h"
#include "store/YxCryptKeyGenerate.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "store/YxEncryptedFile.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace {

using ZyrTest::ScratchStore;

// What a setter returns when the store may be intact but cannot be reached now: the file or its
// backup is held open, or the mutex cannot be had. The same call can succeed later.
constexpr int kUnreadable = 1392;
// What a setter returns when the registry does not give it a usable key or database path.
constexpr int kInternal = 1359;
// Getters return this both for a value that is not there and for a store that cannot be loaded, so
// a caller cannot tell the two apart from a getter.
constexpr int kNotFound = 1168;

std::wstring StoreJson() {
  std::wstring json;
  EXPECT_EQ(CZyrPersistenceData().GetDatabaseJson(json), 0);
  return json;
}

// The text of a store that has nothing but Entitlement parameters. They must be passed in sorted
// order, as the writer puts them: "a" before "b", "mine" before "renewed".
std::wstring JsonWithParameters(const std::wstring& parameters) {
  return L"{ \"oobe\":{},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{" + parameters + L"} }";
}

// Holds a named mutex on a thread of its own until released (or, when told
// to abandon it, ends while holding it).
class MutexHolder {
 public:
  // A Windows mutex belongs to a thread, and its owner can take it again without waiting. It is
  // therefore held by a second thread; held by the test's own thread, it would not block the store
  // calls made there. The constructor waits for held_, so that the mutex is normally taken before
  // the test goes on.
  MutexHolder(const std::wstring& name, bool abandon)
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, name, abandon] {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
      WaitForSingleObject(mutex, INFINITE);
      SetEvent(held_.Get());
      // When abandoning, the thread ends without ReleaseMutex. Closing the handle does not give up
      // ownership, so the system marks the mutex as abandoned.
      if (!abandon) {
        WaitForSingleObject(release_.Get(), INFINITE);
        ReleaseMutex(mutex);
      }
      CloseHandle(mutex);
    });
    WaitForSingleObject(held_.Get(), 10000);
  }
  ~MutexHolder() {
    // Must come before the join: a thread that holds the mutex waits for this event without a time
    // limit. For an abandoning thread the event has no effect.
    SetEvent(release_.Get());
    thread_.join();
  }

 private:
  // The thread uses both events through this object, so they have to outlive it; the destructor
  // joins before any member is destroyed.
  Halden::UniqueHandle held_;
  Halden::UniqueHandle release_;
  std::thread thread_;
};

using ZyrTest::FolderEntries;

// A separate program that has to be built before the tests that start it. If it is not there,
// StartProbe records a failure and returns an empty handle.
std::wstring ProbePath() { return ZyrTest::BuildDir() + L"\\testbed\\zyrstoreprobe\\zyrstoreprobe.exe"; }

// Starts the probe and returns at once; the caller owns the process handle and does the waiting.
// The store's root and mutex name come first on the command line, so that the child opens the same
// store under the same lock.
Halden::UniqueHandle StartProbe(const ScratchStore& store, const std::wstring& arguments) {
  const std::wstring program = ProbePath();
  std::wstring commandLine = L"\"" + program + L"\" \"" + store.RootPath() + L"\" \"" + store.MutexName() + L"\" " +
                             arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own writable buffer
  // and not a const pointer.
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start the probe: " << GetLastError();
    return Halden::UniqueHandle();
  }
  // The thread handle is not needed, and closing it does not affect the running child.
  CloseHandle(process.hThread);
  return Halden::UniqueHandle(process.hProcess);
}

// Returns the child's exit code, or 0xFFFFFFFF when it was not started or did not end in time.
// That value differs from the exit codes the tests expect, so both cases show up as failures. A
// child that timed out is left running.
DWORD WaitForExit(const Halden::UniqueHandle& process, DWORD timeoutMs = 60000) {
  if (!process || WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  return code;
}

// Runs one probe command to its end. The exit code tells the result: 0 for success, 1 for a "get"
// whose value differs, and for a failed "set" the status of the store call, as the tests with
// kUnreadable show.
DWORD RunProbe(const ScratchStore& store, const std::wstring& arguments) {
  return WaitForExit(StartProbe(store, arguments));
}

TEST(CZyrPersistenceData, WithoutAStoreFileGettersFindNothingAndASetterMakesTheFile) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  // An arbitrary value that must still be there after both getters have failed.
  int state = 77;
  EXPECT_EQ(data.GetOobeState(state), kNotFound);
  EXPECT_EQ(data.GetEulaState(state), kNotFound);
  EXPECT_EQ(state, 77);
  std::wstring value = L"untouched";
  EXPECT_EQ(data.GetStoreValue(L"a", value), kNotFound);
  EXPECT_EQ(value, L"untouched");
  std::vector<std::wstring> names;
  EXPECT_EQ(data.GetTaskNames(names), kNotFound);

  // The first setter finds neither a store nor a backup, which counts as an empty store and not as
  // an error, so it creates the file.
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
  // An empty value can be set, but reading it back gives kNotFound, as for a key that was not set.
  ASSERT_EQ(data.SetStoreValue(L"empty", L""), 0);
  ASSERT_EQ(data.AddTask(L"AutoDownload", {{L"Name", L"AutoDownload"}, {L"Param", L"/context=4"}}), 0);
  ASSERT_EQ(data.AddTask(L"VEKDownload", {{L"Name", L"VEKDownload"}}), 0);
  // Replaces the earlier AutoDownload record and appends the new one, so the task moves behind
  // VEKDownload, as the names read below show.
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

TEST(CZyrPersistenceData, TaskRecordsAreReadTogetherAndDroppedTogetherUnlessRewrittenMeanwhile) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  ASSERT_EQ(data.AddTask(L"VEKDownload", {{L"Name", L"VEKDownload"}, {L"Param", L"/context=2"}}), 0);
  ASSERT_EQ(data.AddTask(L"AutoDownload", {{L"Name", L"AutoDownload"}}), 0);
  ASSERT_EQ(data.AddTask(L"ZyrUninstall", {{L"Name", L"ZyrUninstall"}}), 0);

  StoreTaskList tasks;
  // Gives pairs of task name and record in the order of the store, taken from one load.
  ASSERT_EQ(data.GetAllTasks(tasks), 0);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].first, L"VEKDownload");
  EXPECT_EQ(tasks[0].second[L"Param"], L"/context=2");
  EXPECT_EQ(tasks[1].first, L"AutoDownload");
  EXPECT_EQ(tasks[2].first, L"ZyrUninstall");

  // Rewritten after the list was read, so the stored record no longer equals its entry in tasks.
  // DeleteTasks drops only records that are still as listed: the other two go, this one stays. A
  // caller can thus work through a list and then drop it without losing a task that was registered
  // again meanwhile.
  ASSERT_EQ(data.AddTask(L"AutoDownload", {{L"Name", L"AutoDownload"}, {L"Type", L"3"}}), 0);
  ASSERT_EQ(data.DeleteTasks(tasks), 0);
  std::vector<std::wstring> names;
  ASSERT_EQ(data.GetTaskNames(names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"AutoDownload"});
}

TEST(CZyrPersistenceData, InitializeDatabaseResetsBothStatesAndKeepsTheRest) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CZyrPersistenceData data;
  // The stored time is in whole seconds, so it must lie between a reading taken before the call
  // and one taken after it, both ends included.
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
  // The second run meets a store in use: the states 2 and 1 go back to 0, while the task stays.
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
  // A case spoils a good store, tries a getter and a setter, undoes the spoiling and looks at the
  // file. The dividing line is whether the content was really read: if it was not, fileKept is
  // true; if it was read whole and is useless, the setter replaces it and a is gone.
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
         // std::function copies its target, so the handle is shared through a pointer. With a
         // share mode of 0, other attempts to open the file fail until the returned function
         // closes it.
         auto file = std::make_shared<Halden::UniqueFile>(
             CreateFileW(store.StorePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         return [file] { file->Reset(); };
       },
       kUnreadable, true, nullptr},
      {"store mutex held by another",
       [](ScratchStore& store) -> std::function<void()> {
         auto holder = std::make_shared<MutexHolder>(store.MutexName(), false);
         // The lambda has to be mutable to reset its own pointer. That is the last reference, so
         // the holder's thread ends and the mutex is free before the store is read again.
         return [holder]() mutable { holder.reset(); };
       },
       kUnreadable, true, nullptr},
      {"no store key",
       [](ScratchStore& store) -> std::function<void()> {
         // Without its key the file cannot be judged, so it must not be taken for a useless one.
         store.DeleteCoreValue(Zyr::kValueDataStore);
         return [] {};
       },
       kInternal, true, nullptr},
      {"store key of the wrong length",
       [](ScratchStore& store) -> std::function<void()> {
         std::vector<BYTE> key = store.KeyBlob();
         // A key cut to 10 bytes is a fault of the registry value, not of the file, so the setter
         // fails and the file is kept.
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
         // Encrypted with the right key, so decryption succeeds and it is the comma before the
         // last brace that makes the parser refuse the text.
         auto key = std::make_shared<std::vector<BYTE>>(store.KeyBlob());
         CYxEncryptedFile(key).WriteFileData(store.StorePath(), std::wstring(L"{ \"Entitlement\":{\"a\":\"1\"}, }"));
         return [] {};
       },
       0, false, L"\"b\":\"2\""},
      {"file written under an earlier key",
       [](ScratchStore& store) -> std::function<void()> {
         // Makes a new key; the file of the old key is complete but can no longer be decrypted, so
         // the next save replaces it.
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
    // Read before the spoiling too: where the file is held without sharing, the second read below
    // fails and these bytes are the ones compared.
    store.FileBytes(&before);
    std::function<void()> undo = c.spoil(store);
    // What the spoiling left (unless it cannot be read now).
    store.FileBytes(&before);

    std::wstring value = L"untouched";
    // In all the cases the getter gives the same answer, although the reasons differ.
    EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
    EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), c.setterResult);
    // Has to come before the file is read, which a handle without sharing would prevent.
    undo();
    std::string after;
    store.FileBytes(&after);
    EXPECT_EQ(after == before, c.fileKept);

    if (c.jsonAfterwards != nullptr) {
      EXPECT_EQ(StoreJson(), JsonWithParameters(c.jsonAfterwards));
    } else if (c.setterResult == kUnreadable) {
      // Only the cases that pass can show the old content again. In the two key cases the registry
      // still lacks a usable key, so there the unchanged file bytes are the proof.
      EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\""));
    }
  }
}

TEST(CZyrPersistenceData, MissingDbPathIsAnErrorAndNoFileIsMadeAtTheDriveRoot) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(store.DeleteCoreValue(Zyr::kValueDBPath), ERROR_SUCCESS);
  // An empty folder joined with the file name would give \zyrdata.dat, at the root of the current
  // drive. Looking beforehand keeps a file that was already there from being counted against this
  // test.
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
  // Keeps the setter that is meant to fail from waiting long for the mutex.
  options.mutexWaitMs = 300;
  // The store in use was opened with the scratch mutex. It is released first, so that the next
  // call opens it with the options set here.
  CZyrPersistenceData::ReleaseStore();
  CZyrJsonFormat::SetProcessOptions(options);
  {
    MutexHolder holder(Zyr::kStoreMutexName, false);
    // Fails while another thread holds the mutex of that name; the same call below succeeds once
    // the holder is gone. Together they show that this name is the one the store locks.
    EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), kUnreadable);
  }
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), 0);
  EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\",\"b\":\"2\""));
}

TEST(CZyrPersistenceData, AnAbandonedStoreMutexCountsAsTaken) {
  ScratchStore store(ScratchStore::Key::kMake, 2000);
  ASSERT_EQ(store.KeyResult(), 0);
  { MutexHolder abandoned(store.MutexName(), true); }
  // The system gives an abandoned mutex to the next waiter and reports that with a wait result of
  // its own. The waiter owns the mutex all the same, so the store has to go on as after a normal
  // wait.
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
    // t is copied, because the loop changes it while the thread runs.
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        const std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
        // Failures are counted and checked after the joins; a fatal assertion here would leave
        // only this lambda, not the test.
        if (CZyrPersistenceData().SetStoreValue(key, std::to_wstring(k)) != 0) ++failures;
        // One counter that every thread counts up.
        int count = 0;
        // Reading and writing have to happen under one hold of the lock. If two threads both read
        // 7 and both wrote 8, one step would be lost without any call failing.
        if (CZyrPersistenceData().IncrementStoreValue(L"counter", count) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  StoreRecord all;
  ASSERT_EQ(CZyrPersistenceData().GetStoreValues(all), 0);
  // 8 threads with 25 keys each make 200 entries, and the counter is one more: 201. The counter
  // itself must stand at 200.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kKeysPerThread + 1));
  EXPECT_EQ(all[L"counter"], std::to_wstring(kThreads * kKeysPerThread));
}

TEST(CZyrPersistenceData, ACounterIsIncrementedInOneChangeAndNeverFromAValueItCouldNotRead) {
  // The new count is the stored number plus 1, where a missing value or text without a number
  // counts as 0: "19" gives 20, "abc" gives 1. If the store cannot be read, nothing may be
  // assumed: starting from 0 would put 1 over the stored 19.
  struct Case {
    const char* name;
    const wchar_t* stored;  // null: no such value
    bool heldWithoutSharing;
    int result;
    int count;
    const wchar_t* storedAfter;
  } cases[] = {
      {"no value yet", nullptr, false, 0, 1, L"1"},
      {"a count", L"19", false, 0, 20, L"20"},
      {"text that is no number", L"abc", false, 0, 1, L"1"},
      {"store held open without sharing", L"19", true, kUnreadable, -1, L"19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchStore store;
    ASSERT_EQ(store.KeyResult(), 0);
    // Makes sure that the file exists even in the case without a counter, and shows that the other
    // values survive the change.
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"other", L"kept"), 0);
    if (c.stored != nullptr) {
      ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"counter", c.stored), 0);
    }
    std::string before;
    store.FileBytes(&before);
    int count = -1;
    {
      // Lives in a block of its own, so that the handle is closed before the file is read below.
      Halden::UniqueFile held;
      if (c.heldWithoutSharing) {
        held.Reset(CreateFileW(store.StorePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
      }
      EXPECT_EQ(CZyrPersistenceData().IncrementStoreValue(L"counter", count), c.result);
    }
    // On failure the caller's variable keeps its -1.
    EXPECT_EQ(count, c.count);
    std::string after;
    store.FileBytes(&after);
    // The file must differ after a success and be the same, byte for byte, after a failure.
    EXPECT_EQ(after == before, c.result != 0);
    std::wstring value;
    ASSERT_EQ(CZyrPersistenceData().GetStoreValue(L"counter", value), 0);
    EXPECT_EQ(value, c.storedAfter);
    ASSERT_EQ(CZyrPersistenceData().GetStoreValue(L"other", value), 0);
    EXPECT_EQ(value, L"kept");
  }
}

TEST(CZyrPersistenceData, AnotherProcessReadsAndChangesTheSameStore) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::vector<BYTE> key = store.KeyBlob();
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"fromParent", L"p \u00e9\u4e2d"), 0);

  // The probe compares the stored value with its argument. The value has a blank, hence the
  // quotes, and characters beyond ASCII, which must come through the command line and the file
  // unchanged.
  EXPECT_EQ(RunProbe(store, L"get fromParent \"p \u00e9\u4e2d\""), 0u);
  // The counter-check: a wrong value gives 1, so the 0 above means a real match.
  EXPECT_EQ(RunProbe(store, L"get fromParent other"), 1u);
  ASSERT_EQ(RunProbe(store, L"set fromChild c"), 0u);

  std::wstring value;
  // The child saved after this process had last used the store, so the value is found only if the
  // store is loaded anew.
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
  // With a timeout of 0 this is a poll: it gives WAIT_TIMEOUT until both children have ended.
  while (WaitForMultipleObjects(2, children, TRUE, 0) == WAIT_TIMEOUT) {
    ++loads;
    // The load runs against two writers at once. A failure would mean that the reader met a file
    // between two states, or did not get the lock in time.
    if (reader.LoadData() != 0) ++failedLoads;
  }
  EXPECT_EQ(WaitForExit(first), 0u);
  EXPECT_EQ(WaitForExit(second), 0u);
  // Without at least one load, a count of 0 failed loads would prove nothing.
  EXPECT_GT(loads, 0);
  EXPECT_EQ(failedLoads, 0);

  std::wstring value;
  // A save writes the whole store. A writer that saved from an old copy would therefore wipe out
  // the other one's key, or start, which was set before both.
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"first", value), 0);
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"second", value), 0);
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"start", value), 0);
}

TEST(CZyrPersistenceData, ProcessesWritingTheirOwnKeysAtOnceLoseNone) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  constexpr int kProcesses = 6;
  constexpr int kKeysEach = 40;
  std::vector<Halden::UniqueHandle> writers;
  for (int p = 0; p < kProcesses; ++p) {
    // The probe sets keys made of the prefix and a number, with that number as the value: w0_0=0
    // up to w5_39=39.
    writers.push_back(StartProbe(store, L"keys w" + std::to_wstring(p) + L"_ " + std::to_wstring(kKeysEach)));
    ASSERT_TRUE(writers.back());
  }
  for (const Halden::UniqueHandle& writer : writers) EXPECT_EQ(WaitForExit(writer), 0u);

  StoreRecord all;
  ASSERT_EQ(CZyrPersistenceData().GetStoreValues(all), 0);
  // 6 processes with 40 keys each give 240. The size is checked before the loop, because all[key]
  // adds an empty entry for a key that is missing.
  EXPECT_EQ(all.size(), static_cast<size_t>(kProcesses * kKeysEach));
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::wstring key = L"w" + std::to_wstring(p) + L"_" + std::to_wstring(k);
      EXPECT_EQ(all[key], std::to_wstring(k)) << key;
    }
  }
}

// Writers killed at random points of their saves, a few hundred times: the
// next user of the store always finds it whole, with the last value each
// writer was told was saved (or the one after, when the kill came between
// the end of a save and its acknowledgement), and nothing piles up beside it.
// Several writers run at once (each round starts them together and kills
// them one after another), which also kills writers that wait for the store.
TEST(CZyrPersistenceData, WritersKilledAtRandomPointsOfTheirSavesLoseNothing) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  // Enough content that a save takes a while.
  constexpr int kParameters = 200;
  // The parameters are set in one object and saved once, which spares 200 separate saves.
  CZyrJsonFormat seed(store.Options());
  for (int i = 0; i < kParameters; ++i) {
    seed.SetEntParameter(L"p" + std::to_wstring(i), std::wstring(40, static_cast<wchar_t>(L'a' + i % 26)));
  }
  ASSERT_EQ(seed.SaveData(), 0);

  constexpr int kWriters = 5;
  constexpr int kRounds = 20;
  // One LONG per writer in memory shared with the probes, where a writer notes the last number
  // whose save was reported to it as done. This process keeps the mapping open, so the number
  // outlives the killed writer.
  const std::wstring mappingName = ZyrTest::UniqueName(L"Local\\zyrstoreack");
  Halden::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(LONG) * kWriters, mappingName.c_str()));
  ASSERT_TRUE(mapping);
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG) * kWriters);
  ASSERT_NE(view, nullptr);
  volatile LONG* acknowledged = static_cast<volatile LONG*>(view);
  std::vector<std::wstring> eventNames;
  std::vector<Halden::UniqueHandle> saved;
  for (int w = 0; w < kWriters; ++w) {
    eventNames.push_back(ZyrTest::UniqueName(L"Local\\zyrstoresaved"));
    // Manual reset, so the signal stays until the test clears it at the start of a round. The
    // writer sets it to show that its saving is under way.
    saved.emplace_back(CreateEventW(nullptr, TRUE, FALSE, eventNames.back().c_str()));
    ASSERT_TRUE(saved.back());
  }

  // Printed in each round's trace, so that the delays of a failed run can be drawn again; the
  // exact points of the kills still depend on timing.
  const unsigned seedValue = GetTickCount();
  std::mt19937 random(seedValue);
  std::uniform_int_distribution<int> killDelayMicroseconds(0, 5000);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  int storeMovedAside = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seedValue));
    std::vector<Halden::UniqueHandle> writers;
    for (int w = 0; w < kWriters; ++w) {
      InterlockedExchange(acknowledged + w, 0);
      // Cleared before the new writer starts. A signal left from the round before would end the
      // wait below too early.
      ResetEvent(saved[w].Get());
      writers.push_back(StartProbe(store, L"acked k" + std::to_wstring(w) + L" " + mappingName + L" " +
                                              std::to_wstring(w) + L" " + eventNames[w] + L" 60000"));
      ASSERT_TRUE(writers.back());
    }
    for (int w = 0; w < kWriters; ++w) {
      // The process handle is waited for as well: a writer that dies early ends the wait with
      // WAIT_OBJECT_0 + 1 and fails the check at once, instead of after a minute.
      HANDLE waits[] = {saved[w].Get(), writers[w].Get()};
      ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    for (int w = 0; w < kWriters; ++w) {
      // The point of the kill: a random time into the saves that follow.
      // A spin, not a sleep, so that it is finer than the scheduler's tick.
      LARGE_INTEGER start;
      LARGE_INTEGER now;
      QueryPerformanceCounter(&start);
      // Turns microseconds into counter ticks: at 10 MHz, 2500 microseconds are 10000000 * 2500 /
      // 1000000 = 25000 ticks. The product is taken first, because dividing first would cut off
      // the remainder.
      const LONGLONG ticks = frequency.QuadPart * killDelayMicroseconds(random) / 1000000;
      do {
        QueryPerformanceCounter(&now);
      } while (now.QuadPart - start.QuadPart < ticks);
      ASSERT_TRUE(TerminateProcess(writers[w].Get(), 9));
      // TerminateProcess returns before the process has gone. Only after this wait are its handles
      // closed and its number in the shared memory final.
      ASSERT_EQ(WaitForSingleObject(writers[w].Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
      if (GetFileAttributesW(store.StorePath().c_str()) == INVALID_FILE_ATTRIBUTES) ++storeMovedAside;
    }

    StoreRecord all;
    // The first use after the kills. It may meet an abandoned mutex or a store that is there under
    // its backup name only, and has to succeed either way.
    ASSERT_EQ(CZyrPersistenceData().GetStoreValues(all), 0);
    // 200 parameters and one key per writer: 205, in each round.
    ASSERT_EQ(all.size(), static_cast<size_t>(kParameters + kWriters));
    for (int w = 0; w < kWriters; ++w) {
      // An atomic read: the exchange puts 0 in place of 0 and so changes nothing.
      const LONG lastAcknowledged = InterlockedCompareExchange(acknowledged + w, 0, 0);
      const long value = std::stol(all[L"k" + std::to_wstring(w)]);
      // With 7 acknowledged, 7 and 8 are right: the writer may have died after save 8 but before
      // noting it. 6 would mean that an acknowledged save was lost.
      EXPECT_TRUE(value == lastAcknowledged || value == lastAcknowledged + 1)
          << "writer " << w << " stored " << value << ", acknowledged " << lastAcknowledged;
    }
    // The store, its backup and the dead writers' temporary files at most.
    EXPECT_LE(FolderEntries(store.Folder()).size(), static_cast<size_t>(2 + kWriters));
  }
  UnmapViewOfFile(view);
  // How often a kill left the store under its backup name only (Wine's
  // ReplaceFileW renames in two steps): each of those was restored.
  std::cout << "kills that left the store under its backup name only: " << storeMovedAside << " of "
            << kRounds * kWriters << "\n";

  // The next process's save clears what the dead ones left.
  ASSERT_EQ(RunProbe(store, L"set final 1"), 0u);
  // One complete save has removed both the backup and the temporary files of the dead writers.
  EXPECT_EQ(FolderEntries(store.Folder()), std::vector<std::wstring>{Zyr::kStoreFileName});
}

TEST(CZyrPersistenceData, EveryTruncatedLengthOfAStoreIsUnusableAndReplacedWithoutACrash) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(CZyrPersistenceData().InitializeDatabase(), 0);
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
  std::string whole;
  ASSERT_TRUE(store.FileBytes(&whole));
  // Goes up to one byte less than the whole file. Length 0 is left out here because an empty file
  // is handled as a possible placeholder, which other tests cover.
  for (size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Cuts the original bytes again each time, since the setter at the end of the round before has
    // replaced the file.
    ASSERT_TRUE(ZyrTest::WriteFileBytes(store.StorePath(), whole.substr(0, length)));
    std::wstring value = L"untouched";
    EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
    EXPECT_EQ(value, L"untouched");
    // Read whole but unusable: the change starts a new store.
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), 0);
    // Neither a nor the two states from InitializeDatabase remain, so nothing of the cut file has
    // been taken over.
    EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"b\":\"2\""));
  }
}

// A store that a save left under its backup name only (it died inside the
// replace) is put back by the next load; a backup that is not a store of
// this key is not.
TEST(CZyrPersistenceData, AMissingStoreIsRestoredFromAWholeBackupNeverTakenForNoStore) {
  // A backup is put back when the store is missing or empty and the backup can be decrypted with
  // the present key. Otherwise it is passed over and the setter starts with an empty store.
  struct Case {
    const char* name;
    // Leaves the store (which holds a=1) as the case says.
    std::function<void(ScratchStore&)> arrange;
    bool restored;
  } cases[] = {
      {"only the backup is left",
       [](ScratchStore& store) {
         MoveFileW(store.StorePath().c_str(), (store.StorePath() + L".bak").c_str());
       },
       true},
      {"an empty placeholder stands in its place",
       [](ScratchStore& store) {
         MoveFileW(store.StorePath().c_str(), (store.StorePath() + L".bak").c_str());
         // An empty store file beside a whole backup counts like a missing one: the backup wins.
         ZyrTest::WriteFileBytes(store.StorePath(), "");
       },
       true},
      {"the backup does not decrypt",
       [](ScratchStore& store) {
         DeleteFileW(store.StorePath().c_str());
         ZyrTest::WriteFileBytes(store.StorePath() + L".bak", std::string(64, '\x11'));
       },
       false},
      {"the backup is of an earlier key",
       [](ScratchStore& store) {
         MoveFileW(store.StorePath().c_str(), (store.StorePath() + L".bak").c_str());
         // The backup is whole, but the key it was written with is gone, so it is no store for
         // this process.
         CreateDatabaseKey(store.Root());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchStore store;
    ASSERT_EQ(store.KeyResult(), 0);
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
    // Drops what this process holds, so that the calls below find the files as arranged.
    CZyrPersistenceData::ReleaseStore();
    c.arrange(store);
    std::string backupBefore;
    ASSERT_TRUE(ZyrTest::ReadFileBytes(store.StorePath() + L".bak", &backupBefore));
    // The service holds the store file open, sharing everything.
    Halden::UniqueFile held;
    if (GetFileAttributesW(store.StorePath().c_str()) != INVALID_FILE_ATTRIBUTES) {
      // Sharing deletion is what lets the store be renamed or replaced while this handle is open;
      // without it Windows would refuse.
      held.Reset(CreateFileW(store.StorePath().c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                             nullptr));
      ASSERT_TRUE(held);
    }

    std::wstring value;
    // The getter alone is enough to bring the store back; no save is needed for that.
    EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), c.restored ? 0 : kNotFound);
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), 0);
    EXPECT_EQ(StoreJson(), JsonWithParameters(c.restored ? L"\"a\":\"1\",\"b\":\"2\"" : L"\"b\":\"2\""));
    // Closed before the folder is listed: a file deleted while it is open can stay visible until
    // its last handle closes.
    held.Reset();
    std::vector<std::wstring> entries = FolderEntries(store.Folder());
    // The order of a folder listing is not promised, so it is sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    if (c.restored) {
      // The save that followed the restored store has also retired the backup.
      EXPECT_EQ(entries, std::vector<std::wstring>{Zyr::kStoreFileName});
    } else {
      // The save made no backup, so it retired none: the one it found stays.
      EXPECT_EQ(entries, (std::vector<std::wstring>{Zyr::kStoreFileName, std::wstring(Zyr::kStoreFileName) + L".bak"}));
      std::string backupAfter;
      ASSERT_TRUE(ZyrTest::ReadFileBytes(store.StorePath() + L".bak", &backupAfter));
      EXPECT_EQ(backupAfter, backupBefore);
    }
  }
}

// The installer renews the key while a process that read the old one runs
// on. Whichever process saves first after that, every change acknowledged
// since is read by both, under the new key (the store of the old key is
// gone for all: a new key starts a new store).
TEST(CZyrPersistenceData, AfterTheKeyIsRenewedNoAcknowledgedChangeIsLostWhicheverProcessSavesFirst) {
  // Both orders are run, because the process with the old key can lose changes in two ways: by
  // saving under the old key, or by taking the other's new file for an unusable one.
  for (const bool oldKeyHolderFirst : {false, true}) {
    SCOPED_TRACE(oldKeyHolderFirst ? "the process holding the old key saves first"
                                   : "a process started since saves first");
    ScratchStore store;
    ASSERT_EQ(store.KeyResult(), 0);
    // This process reads the key now and keeps it.
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"old", L"1"), 0);
    ASSERT_EQ(CreateDatabaseKey(store.Root()), 0);

    if (oldKeyHolderFirst) {
      // This process used the old key a moment ago. The save has to take the new one from the
      // registry, or the probe, which starts with the new key, could not read mine.
      ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"mine", L"3"), 0);
      EXPECT_EQ(RunProbe(store, L"get mine 3"), 0u);
      ASSERT_EQ(RunProbe(store, L"set renewed 2"), 0u);
    } else {
      ASSERT_EQ(RunProbe(store, L"set renewed 2"), 0u);
      // The file is now under the new key. If this process tried it with the old one, it would
      // find it unusable, start a new store and drop renewed.
      ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"mine", L"3"), 0);
    }
    EXPECT_EQ(RunProbe(store, L"get renewed 2"), 0u);
    EXPECT_EQ(RunProbe(store, L"get mine 3"), 0u);
    // old=1 is missing as expected: it was in the file of the earlier key. Both changes made since
    // are there.
    EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"mine\":\"3\",\"renewed\":\"2\""));
  }
}

// A process that holds the key cannot read it from the registry now: it
// neither loads nor saves with the key it holds, and nothing is lost.
TEST(CZyrPersistenceData, AKeyThatCannotBeReadNowFailsTheCallsAndReplacesNothing) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
  const std::vector<BYTE> key = store.KeyBlob();
  std::string before;
  ASSERT_TRUE(store.FileBytes(&before));
  // Takes away the registry value only; the store file and the key this process has already read
  // are left.
  ASSERT_EQ(store.DeleteCoreValue(Zyr::kValueDataStore), ERROR_SUCCESS);

  // The key in memory would still fit the file, yet the call fails: a key that cannot be confirmed
  // may have been renewed, and a save with it could be unreadable to the others.
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), kInternal);
  std::wstring value;
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
  EXPECT_NE(RunProbe(store, L"set b 2"), 0u);
  std::string after;
  ASSERT_TRUE(store.FileBytes(&after));
  EXPECT_EQ(after, before);

  // The same bytes are put back, so the untouched file can be read again and b is added to a.
  ASSERT_EQ(store.SetCoreValue(Zyr::kValueDataStore, REG_BINARY, key.data(), static_cast<DWORD>(key.size())),
            ERROR_SUCCESS);
  ASSERT_EQ(RunProbe(store, L"set b 2"), 0u);
  EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\",\"b\":\"2\""));
}

// The store is missing (or an empty placeholder stands in its place) and its
// backup, the last complete store, is there but cannot be read just now (a
// scanner holds it open, sharing nothing but deletion): no setter takes that
// for "no store" and saves, which would also retire the backup.
TEST(CZyrPersistenceData, ABackupThatCannotBeReadNowIsNeverTakenForNoBackup) {
  // Run with the store missing and with an empty file in its place, since both lead the load to
  // the backup.
  for (const bool placeholder : {false, true}) {
    SCOPED_TRACE(placeholder ? "an empty placeholder stands in the store's place" : "the store is missing");
    ScratchStore store;
    ASSERT_EQ(store.KeyResult(), 0);
    ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
    CZyrPersistenceData::ReleaseStore();
    const std::wstring backup = store.StorePath() + L".bak";
    ASSERT_TRUE(MoveFileW(store.StorePath().c_str(), backup.c_str()));
    std::string backupBefore;
    ASSERT_TRUE(ZyrTest::ReadFileBytes(backup, &backupBefore));
    if (placeholder) ASSERT_TRUE(ZyrTest::WriteFileBytes(store.StorePath(), ""));
    // Other handles may rename or delete the backup but not read it. Deletion has to stay possible
    // for this test: a save that took the store for empty could then really remove the backup.
    Halden::UniqueFile scanner(
        CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(scanner);

    EXPECT_EQ(RunProbe(store, L"set b 2"), static_cast<DWORD>(kUnreadable));
    // Asked in this process as well as in the probe, because ReleaseStore has made it start anew.
    EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"c", L"3"), kUnreadable);
    std::wstring value;
    EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
    // The test's own read of the backup would fail as long as the scanner has it open.
    scanner.Reset();
    std::string backupAfter;
    ASSERT_TRUE(ZyrTest::ReadFileBytes(backup, &backupAfter));
    EXPECT_EQ(backupAfter, backupBefore);
    // Stays as it is if there is no file to read, so a store still missing can be told from an
    // empty placeholder.
    std::string storeAfter = "missing";
    store.FileBytes(&storeAfter);
    EXPECT_EQ(storeAfter, placeholder ? "" : "missing");

    // Once it can be read, it is the store again.
    EXPECT_EQ(RunProbe(store, L"get a 1"), 0u);
    ASSERT_EQ(RunProbe(store, L"set b 2"), 0u);
    // a comes from the backup and b from the save after it, so the save was built on the restored
    // store.
    EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\",\"b\":\"2\""));
    EXPECT_EQ(FolderEntries(store.Folder()), std::vector<std::wstring>{Zyr::kStoreFileName});
  }
}

// The store mutex's name taken by an object that this account cannot open
// as the mutex: the store's calls fail instead of running unlocked beside
// the processes that can.
TEST(CZyrPersistenceData, AStoreMutexNameTakenByAnotherFailsTheCallsInsteadOfRunningUnlocked) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"a", L"1"), 0);
  // Taken first, by an object of another kind.
  const std::wstring name = ZyrTest::UniqueName(L"Global\\zyrstoretaken");
  // Named events and mutexes share one set of names in Windows. While this event exists, creating
  // a mutex of the same name fails and gives no handle.
  Halden::UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(taken);

  CZyrJsonFormat::Options options = store.Options();
  options.mutexName = name;
  // The store now in use has its mutex already; it is released so that the next call has to open
  // one by the new name.
  CZyrPersistenceData::ReleaseStore();
  CZyrJsonFormat::SetProcessOptions(options);
  std::string before;
  ASSERT_TRUE(store.FileBytes(&before));
  // Without the mutex there is no lock, so the setter gives up before it changes anything; the
  // bytes compared below confirm it.
  EXPECT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), kUnreadable);
  std::wstring value;
  EXPECT_EQ(CZyrPersistenceData().GetStoreValue(L"a", value), kNotFound);
  std::string after;
  ASSERT_TRUE(store.FileBytes(&after));
  EXPECT_EQ(after, before);

  // Once the name is free the store works as before.
  taken.Reset();
  // Drops the store that was opened without a mutex. The options still give the same name, which
  // can now be created as a mutex.
  CZyrPersistenceData::ReleaseStore();
  ASSERT_EQ(CZyrPersistenceData().SetStoreValue(L"b", L"2"), 0);
  EXPECT_EQ(StoreJson(), JsonWithParameters(L"\"a\":\"1\",\"b\":\"2\""));
}

}  // namespace
