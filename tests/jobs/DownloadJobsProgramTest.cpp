// The download jobs of the built ZyrCommonBuild.exe ("/context=2" and
// "/context=4"), run from a core folder of their own against the machine's
// framework settings, store and suite keys (saved and restored by each
// test). Beside the program: the real ZyrVekIntegrate.dll, the ZyrUpdater
// and ZyrThird test doubles, the UI-container stand-in and a recording child
// as ZyrHelper. The suite's updater stand-in and the cloud-client stand-in
// record what they were asked.

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProgram.h"
#include "CloudClientStandIn.h"
#include "ICBJobs.h"
#include "InstruTestSupport.h"
#include "JobsConstants.h"
#include "MachineValueScope.h"
#include "RegistrySeed.h"
#include "SuiteFixture.h"
#include "TestSupport.h"
#include "ZYRAutoDownload.h"
#include "ZYRVEKDownload.h"
#include "config/ConfigConstants.h"
#include "config/VekRegistry.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "instru/InstruConstants.h"
#include "store/StoreConstants.h"
#include "store/YxCryptKeyGenerate.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"
#include "system/ScopeExit.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskConstants.h"
#include "tasks/ZyrScheduleTaskConfig.h"

namespace {

constexpr DWORD kRunMs = 120000;
// Differs from the seeded 7200 on purpose. An interval of 3600 afterwards shows that the job wrote
// the task again from the partner's settings, while 7200 shows that the record was left alone.
constexpr wchar_t kFrequency[] = L"3600";     // DownloadZyrVekFrequency and AutoDownloadCheckFrequency
constexpr DWORD kSeededIntervalInSec = 7200;  // the record the factory configuration wrote

using Events = std::vector<std::pair<std::wstring, std::wstring>>;  // EventState, EventData

// Cuts each character down to a char, so it suits only the plain ASCII texts used here in failure
// messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// True for a folder as well as a file, and false for a path that cannot be queried.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Files of the folder whose names start with prefix.
int CountFiles(const std::wstring& folder, const std::wstring& prefix) {
  int count = 0;
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found));
  if (!find) return 0;
  // FindFirstFileW has already delivered the first match, so it is counted before the next one is
  // fetched. With no match the function has returned 0 above.
  do ++count;
  while (FindNextFileW(find.Get(), &found));
  return count;
}

std::wstring TaskKeyPath(const wchar_t* name) {
  return std::wstring(Zyr::kSchedulerKeyPath) + Zyr::kKeySeparator + name;
}

// A task record's values as text; empty when the task does not exist.
std::map<std::wstring, std::wstring> TaskValues(const wchar_t* name) {
  std::map<std::wstring, std::wstring> values;
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) {
    return values;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256] = {};
    // RegEnumValueW overwrites both sizes with the actual lengths, so they are set again for each
    // value. Otherwise a short value would leave too little room for the next.
    DWORD nameChars = 256;
    BYTE data[2048] = {};
    // Keeps the last two bytes of the zeroed buffer out of reach, so text stored without a
    // terminator still ends.
    DWORD bytes = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    // Ends on any error, normally because there are no more values. A value too large for the
    // buffers would also end the listing.
    if (RegEnumValueW(key.Get(), index, valueName, &nameChars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
    // Anything that is not REG_SZ is read as a DWORD and turned into decimal text, so an interval
    // of 3600 can be compared with kFrequency.
    values[valueName] = type == REG_SZ ? std::wstring(reinterpret_cast<const wchar_t*>(data))
                                       : std::to_wstring(*reinterpret_cast<const DWORD*>(data));
  }
  return values;
}

// The result is ignored because a passing job may already have deleted its task. The call removes
// only a key without subkeys.
void DeleteTask(const wchar_t* name) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), KEY_WOW64_64KEY, 0);
}

// A value of the store; "<missing>" when it has none.
std::wstring StoreValue(const wchar_t* name) {
  // The program writes the store from its own process, so the store this process holds is released
  // before reading.
  CZyrPersistenceData::ReleaseStore();
  std::wstring value;
  // A failed read and an absent value both give "<missing>", so an expected absence does not show
  // which of the two it was.
  if (CZyrPersistenceData().GetStoreValue(name, value) != 0) return L"<missing>";
  return value;
}

// The state and data of each event of that name the cloud client received.
Events EventsNamed(const ZyrTest::CloudClientStandIn& client, const wchar_t* name) {
  // Also checks the fields each of these events must share, so tests that compare only state and
  // data still cover type, source and partner configuration.
  Events events;
  for (const std::wstring& text : client.Events()) {
    const auto event = ZyrTest::ParseEvent(text);
    if (!event.valid || event.Data(L"EventName") != name) continue;
    EXPECT_EQ(L"Silent", event.Data(L"EventType"));
    EXPECT_EQ(L"Scheduler", event.Data(L"EventSource"));
    EXPECT_FALSE(event.Data(L"PartnerConfiguration").empty());
    events.emplace_back(event.Data(L"EventState"), event.Data(L"EventData"));
  }
  return events;
}

// How many events of that name and state the cloud client has received.
size_t CountEvents(const ZyrTest::CloudClientStandIn& client, const wchar_t* name, const wchar_t* state) {
  // Makes no expectations of its own, unlike EventsNamed, so it can be called on each store load
  // without repeating failures.
  size_t count = 0;
  for (const std::wstring& text : client.Events()) {
    const auto event = ZyrTest::ParseEvent(text);
    if (event.valid && event.Data(L"EventName") == name && event.Data(L"EventState") == state) ++count;
  }
  return count;
}

// Makes failure messages readable: a started and completed pass prints as " [Started: ] [Complete:
// ]".
std::string Describe(const Events& events) {
  std::string text;
  for (const auto& event : events) text += " [" + Narrow(event.first) + ": " + Narrow(event.second) + "]";
  return text;
}

// The framework installed in a core folder of the test's own (a path the
// task records accept), its settings, store and partner for this test, the
// scheduler's key, and the suite's places cleared.
class DownloadJobProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is not checked because the parent folder may remain from an earlier test. The
    // unique folder below it must be new, and its creation is asserted.
    CreateDirectoryW(L"C:\\zyrjobtests", nullptr);
    core_ = L"C:\\zyrjobtests\\" + ZyrTest::UniqueName(L"core");
    ASSERT_TRUE(CreateDirectoryW(core_.c_str(), nullptr));
    const std::wstring build = ZyrTest::BuildDir();
    // Source path and the name each file must have beside the program. The doubles take the names
    // of the real components, so the program finds them where it would find those.
    const std::pair<std::wstring, const wchar_t*> files[] = {
        {build + L"\\jobs\\ZyrCommonBuild.exe", L"ZyrCommonBuild.exe"},
        {build + L"\\suite_integration\\vekintegrate\\ZyrVekIntegrate.dll", L"ZyrVekIntegrate.dll"},
        {build + L"\\testbed\\zyrthirddouble\\zyrthirddouble.dll", L"ZyrThird.dll"},
        {build + L"\\testbed\\zyrupdaterdouble\\zyrupdaterdouble.exe", L"ZyrUpdater.exe"},
        {build + L"\\testbed\\vquicnt\\vquicnt.exe", L"VqUICnt.exe"},
        {ZyrTest::ChildProgramPath(), L"ZyrHelper.exe"},
    };
    for (const auto& file : files) {
      ASSERT_TRUE(CopyFileW(file.first.c_str(), (core_ + L"\\" + file.second).c_str(), FALSE)) << Narrow(file.first);
    }
    ASSERT_TRUE(coreInstallDir_.SetText(core_));
    UseNewStore();
    // Comes after UseNewStore, so the key is created once the store's folder is set.
    ASSERT_EQ(0, CreateDatabaseKey(HKEY_LOCAL_MACHINE));
    // Puts back the default options, as these are process-wide and a test may replace them.
    CZyrJsonFormat::SetProcessOptions(CZyrJsonFormat::Options());
    CZyrPersistenceData::ReleaseStore();

    partnerKey_ = std::wstring(Zyr::kPartnerKeyPath) + L"\\" + ZyrTest::UniqueName(L"jobspartner");
    // The partner is selected by the last part of its key path, the text after the final
    // backslash. It is unique, so the values seeded below do not mix with a real partner's.
    ASSERT_TRUE(affid_.SetText(partnerKey_.substr(partnerKey_.rfind(L'\\') + 1)));
    const std::pair<const wchar_t*, const wchar_t*> partner[] = {
        {Zyr::kValueRuqInstru, L"1"},
        {Zyr::kValueRuqInstruAppID, L"jobs-app"},
        {Zyr::kValueDownloadZyrVek, L"1"},
        {Zyr::kValueDownloadZyrVekFrequency, kFrequency},
        {Zyr::kValueAutoDownloadCheckFrequency, kFrequency},
        {Zyr::kValueMaxVekDownloadAttempts, L"20"},
        {Zyr::kValueUninstallWhenVEKUninstalled, L"1"},
        {Zyr::kValueJEula, L"1"},
    };
    for (const auto& value : partner) {
      ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedText(HKEY_LOCAL_MACHINE, partnerKey_, value.first, value.second));
    }
    ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedKey(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath));
    ASSERT_EQ(S_OK, client_.RegisterResult());
    helperRecord_ = core_ + L"\\helper.record";
    // Processes started from here inherit the variable, including ZyrHelper when the program
    // starts it. Run passes no environment of its own, which is what lets the path through.
    SetEnvironmentVariableW(ZyrTest::kChildOutVariable, helperRecord_.c_str());
  }

  void TearDown() override {
    SetEnvironmentVariableW(ZyrTest::kChildOutVariable, nullptr);
    DeleteTask(Zyr::kTaskNameVekDownload);
    DeleteTask(Zyr::kTaskNameAutoDownload);
    Halden::UniqueRegKey key;
    // The key goes in two steps: RegDeleteTreeW with a null name empties it through the open
    // handle, then the key itself is deleted by path. RegDeleteKeyExW would refuse a key that
    // still had subkeys.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, partnerKey_.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.Put()) == 0) {
      RegDeleteTreeW(key.Get(), nullptr);
      key.Reset();
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, partnerKey_.c_str(), KEY_WOW64_64KEY, 0);
    }
    // Lets go of the store before its folder is removed, which happens when the fixture's members
    // are destroyed.
    CZyrPersistenceData::ReleaseStore();
    if (!core_.empty()) ZyrTest::DeleteTree(core_);
  }

  // A store folder of its own, empty.
  void UseNewStore() {
    // Replaces the previous case's folder, so counters and completion marks from that case are
    // gone. The store is released last, once the path already points to the new folder.
    store_ = std::make_unique<ZyrTest::TempFolder>();
    ASSERT_TRUE(dbPath_.SetText(store_->Path()));
    CZyrPersistenceData::ReleaseStore();
  }

  // The record the factory configuration writes, interval 7200 s.
  void SeedTask(const TaskRecord& record) {
    // Writes through the same configuration class that defines the record's layout, so the test
    // does not repeat that layout.
    ASSERT_EQ(0, CZyrScheduleTaskConfig(record.Name, std::make_shared<CYXReg>()).Write(record));
  }

  void WriteCoreFile(const wchar_t* name, const std::string& text) {
    ASSERT_TRUE(ZyrTest::WriteFileBytes(core_ + L"\\" + name, text));
  }
  void DeleteCoreFile(const std::wstring& prefix) {
    WIN32_FIND_DATAW found = {};
    Halden::UniqueFindHandle find(FindFirstFileW((core_ + L"\\" + prefix + L"*").c_str(), &found));
    if (!find) return;
    // The first match came with the open call, so the deletion runs before the next one is
    // fetched.
    do DeleteFileW((core_ + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(find.Get(), &found));
  }

  // Runs the program from the core folder as the scheduler does; its exit code.
  DWORD Run(const std::wstring& arguments) {
    // Started from the copy in the test's core folder and not from the build folder, so the files
    // beside it are the doubles copied by SetUp.
    const std::wstring program = core_ + L"\\ZyrCommonBuild.exe";
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
      ADD_FAILURE() << "CreateProcessW " << GetLastError();
      return 0xDEADDEAD;
    }
    Halden::UniqueHandle process(info.hProcess);
    Halden::UniqueHandle thread(info.hThread);
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    // After a timeout the exit code reads as STILL_ACTIVE, 259, so the caller's comparison with 0
    // fails too.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), kRunMs));
    DWORD exitCode = 0xDEADDEAD;
    GetExitCodeProcess(process.Get(), &exitCode);
    // The program may have changed the store, so the next read here must not rely on the one held
    // from before the run.
    CZyrPersistenceData::ReleaseStore();
    return exitCode;
  }

  std::wstring core_;
  std::wstring partnerKey_;
  std::wstring helperRecord_;
  // Declared before the value scopes, so it is destroyed after them: the machine's store path is
  // given back before this folder is deleted.
  std::unique_ptr<ZyrTest::TempFolder> store_;
  ZyrTest::MachineValueScope coreInstallDir_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
  ZyrTest::MachineValueScope affid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  ZyrTest::CloudClientStandIn client_;
};

// The suite's places one pass reads and writes, cleared for it: its
// uninstall entry in both views, and the markers and automatic-download
// values.
struct SuitePlaces {
  SuiteTest::Places places;
  // Both registry views are cleared, because a suite name left in either could make the job take
  // the suite as installed. Tests then set just the one they need.
  ZyrTest::MachineValueScope name64{Vek::kUninstallKeyPath, Vek::kValueDisplayName, KEY_WOW64_64KEY};
  ZyrTest::MachineValueScope name32{Vek::kUninstallKeyPath, Vek::kValueDisplayName, KEY_WOW64_32KEY};
  SuitePlaces() {
    name64.Delete();
    name32.Delete();
  }
};

// Any failure to read counts as no value.
bool HasValue(const std::wstring& path, const wchar_t* name, REGSAM view) {
  return SuiteTest::ReadValue(path, name, view).result == ERROR_SUCCESS;
}

// What the success steps leave in the suite's settings: the query parameter
// in both views under both keys, OOBE done and the EULA under both keys.
void ExpectSuiteIntegrated(bool integrated) {
  // The six markers are checked in the 32-bit view, and the two query parameters also in the
  // 64-bit view. The flag is compared with each presence, so passing false demands that all of
  // them are absent, not merely that one is.
  const std::pair<const wchar_t*, const wchar_t*> markers[] = {
      {Vek::kQueryParamsKeyPath, Vek::kValueZyr},   {Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr},
      {Vek::kOemKeyPath, Vek::kValueOobeDone},      {Vek::kAllyhubOemKeyPath, Vek::kValueOobeDone},
      {Vek::kOemInfoKeyPath, Vek::kValueJEula},     {Vek::kAllyhubOemInfoKeyPath, Vek::kValueJEula},
  };
  for (const auto& marker : markers) {
    EXPECT_EQ(integrated, HasValue(marker.first, marker.second, KEY_WOW64_32KEY)) << Narrow(marker.first);
  }
  for (const wchar_t* path : {Vek::kQueryParamsKeyPath, Vek::kAllyhubQueryParamsKeyPath}) {
    EXPECT_EQ(integrated, HasValue(path, Vek::kValueZyr, KEY_WOW64_64KEY)) << Narrow(path) << " (64-bit view)";
  }
}

// --- The suite-download job ("/context=2") -------------------------------------------------

TEST_F(DownloadJobProgram, SuiteDownloadPasses) {
  // What the run did to the seeded record: left it unchanged, deleted it, or wrote it again with
  // the partner's interval.
  enum class Task { kKept, kDeleted, kReAdded };
  struct Case {
    const char* name;
    bool suiteInstalled;
    const char* otherVendor;    // the detector's answer
    const char* updater;        // the updater double's settings
    const wchar_t* countBefore;  // null: none stored
    bool coreFolder;
    Events events;
    const wchar_t* countAfter;
    Task task;
    bool updaterStarted;
    // One flag for effects that must appear together or not at all, so a pass that did only some
    // of them fails.
    bool integrated;  // completion stored, suite settings, uninstall registration, pages
  };
  const Events aborted = {{L"Aborted", L"Pre Vekdownload check failed."}};
  // The limit is 20 attempts: a stored 19 still runs and becomes 20, while a stored 20 stops
  // before the updater is started. A failing updater leaves the count at 3, so an attempt is
  // counted only once the updater has succeeded.
  const Case cases[] = {
      {"suite already installed", true, "0", "", nullptr, true,
       {{L"Success", L""}, {L"Aborted", L"Pre Vekdownload check failed."}}, nullptr, Task::kDeleted, false, true},
      {"another vendor's product", false, "1", "", nullptr, true,
       {{L"Aborted", L"3rdParty Product Detected"}, {L"Aborted", L"Pre Vekdownload check failed."}}, nullptr,
       Task::kKept, false, false},
      {"a detector answer other than 1 is no other vendor", false, "2", "exit=1603\n", nullptr, true,
       {{L"Started", L""}}, nullptr, Task::kKept, true, false},
      {"attempts used up", false, "0", "", L"20", true,
       {{L"Failure", L"MaxVekDownloadAttemptReached"}, {L"Aborted", L"Pre Vekdownload check failed."}}, L"20",
       Task::kDeleted, false, false},
      {"updater fails", false, "0", "exit=1603\n", L"3", true, {{L"Started", L""}}, L"3", Task::kKept, true, false},
      {"no core folder", false, "0", "", nullptr, false, {{L"Started", L""}}, nullptr, Task::kKept, false, false},
      {"signal while the updater runs, suite installed", false, "0",
       "postinstall=1\ndisplayname=Vek Suite\nlinger=1500\n", L"19", true,
       {{L"Started", L""}, {L"Complete", L""}, {L"Success", L""}}, L"20", Task::kDeleted, true, true},
      {"signal while the updater runs, suite not installed", false, "0", "postinstall=1\nlinger=1500\n", nullptr, true,
       {{L"Started", L""}, {L"Complete", L""}}, L"1", Task::kReAdded, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so suite settings written by a successful pass are cleared
    // before the next one.
    SuitePlaces suite;
    UseNewStore();
    // All cases share one core folder, so a record left by an earlier case would look like a start
    // in this one.
    for (const wchar_t* record : {L"zyrupdater.record", L"zyrthird.record", L"vquicnt-", L"helper.record"}) {
      DeleteCoreFile(record);
    }
    SeedTask(CZYRVEKDownload::VekDownloadTaskRecord(core_, kSeededIntervalInSec));
    // A snapshot of the record as written, later compared value by value to prove it was kept or
    // to build the expected replacement.
    const auto seeded = TaskValues(Zyr::kTaskNameVekDownload);
    if (c.suiteInstalled) {
      ASSERT_TRUE(suite.name32.SetText(L"Vek Suite"));
    }
    if (c.countBefore != nullptr) {
      ASSERT_EQ(0, CZyrPersistenceData().SetStoreValue(Zyr::kStoreParamVekDownloadCount, c.countBefore));
    }
    // Removed only after the seeding is done. The program is still started by its full path, so
    // just its own lookup of the core folder fails.
    if (!c.coreFolder) coreInstallDir_.Delete();
    WriteCoreFile(L"zyrthird.cfg", c.otherVendor);
    WriteCoreFile(L"zyrupdater.cfg", c.updater);
    const size_t before = EventsNamed(client_, Jobs::kEventVekDownload).size();

    EXPECT_EQ(0u, Run(L"/context=2"));
    // Set again right after the run, before any check can end the test, so later cases find the
    // folder.
    if (!c.coreFolder) {
      ASSERT_TRUE(coreInstallDir_.SetText(core_));
    }

    Events events = EventsNamed(client_, Jobs::kEventVekDownload);
    // Leaves only this case's events. The minimum keeps the range valid should fewer events be
    // returned than before.
    events.erase(events.begin(), events.begin() + std::min(events.size(), before));
    EXPECT_EQ(c.events, events) << Describe(events);
    EXPECT_EQ(c.countAfter != nullptr ? c.countAfter : L"<missing>", StoreValue(Zyr::kStoreParamVekDownloadCount));
    const auto task = TaskValues(Zyr::kTaskNameVekDownload);
    switch (c.task) {
      case Task::kKept:
        EXPECT_EQ(seeded, task);
        break;
      case Task::kDeleted:
        EXPECT_TRUE(task.empty());
        break;
      case Task::kReAdded: {
        // Everything but the interval must match the seeded record, so a task added again with a
        // different command or schedule value would fail.
        auto expected = seeded;
        expected[Zyr::kTaskValueIntervalInSec] = kFrequency;
        EXPECT_EQ(expected, task);
        break;
      }
    }
    const std::wstring updaterRecord = core_ + L"\\zyrupdater.record";
    EXPECT_EQ(c.updaterStarted, FileExists(updaterRecord));
    if (c.updaterStarted) {
      const auto record = ZyrTest::ReadChildRecord(updaterRecord);
      EXPECT_NE(std::wstring::npos, record.at(L"commandline").find(L" /Install:zyrvek")) << Narrow(record.at(L"commandline"));
      // The job's event existed while the updater ran: the signal was kept.
      if (std::string(c.updater).find("postinstall=1") != std::string::npos) {
        // The updater double records how its signal went. Success means the event could be opened,
        // so the job must have created it before starting the updater and not after.
        EXPECT_EQ(L"0", record.at(L"postinstall"));
      }
    }
    EXPECT_EQ(c.integrated ? L"1" : L"<missing>", StoreValue(Zyr::kStoreParamVekDownloadComplete));
    ExpectSuiteIntegrated(c.integrated);
    EXPECT_EQ(c.integrated, FileExists(helperRecord_));
    // The file is tested again because the check above does not stop the test, and reading a
    // record that is not there would only add noise.
    if (c.integrated && FileExists(helperRecord_)) {
      const std::wstring commandLine = ZyrTest::ReadChildRecord(helperRecord_)[L"commandline"];
      EXPECT_NE(std::wstring::npos, commandLine.find(L" /RegisterAppidWithVEK:XOB")) << Narrow(commandLine);
    }
    EXPECT_EQ(c.integrated ? 1 : 0, CountFiles(core_, L"vquicnt-")) << "the framework's pages";
    // The detector is asked only when the suite is not installed yet.
    EXPECT_EQ(!c.suiteInstalled, FileExists(core_ + L"\\zyrthird.record"));
  }
}

TEST_F(DownloadJobProgram, PagesAreShownOnlyByThePassThatRecordsTheCompletion) {
  SuitePlaces suite;
  ASSERT_TRUE(suite.name64.SetText(L"Vek Suite"));
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass deletes its task, so it is seeded again before the second one. The store is not
    // renewed, and that is what carries the completion from the first pass to the second.
    SeedTask(CZYRVEKDownload::VekDownloadTaskRecord(core_, kSeededIntervalInSec));
    EXPECT_EQ(0u, Run(L"/context=2"));
    EXPECT_TRUE(TaskValues(Zyr::kTaskNameVekDownload).empty());
  }
  // Two passes but one page: the second finds the completion already stored and reports its events
  // without showing the pages again.
  EXPECT_EQ(1, CountFiles(core_, L"vquicnt-"));
  // Only the start of the record's name is known, so the lambda looks up the one matching file.
  // The page must have been told that the suite is installed.
  const auto record = ZyrTest::ReadChildRecord(core_ + L"\\" + [&] {
    WIN32_FIND_DATAW found = {};
    Halden::UniqueFindHandle find(FindFirstFileW((core_ + L"\\vquicnt-*").c_str(), &found));
    return std::wstring(find ? found.cFileName : L"");
  }());
  EXPECT_NE(std::wstring::npos, record.at(L"commandline").find(L"/vekinstalled=1")) << Narrow(record.at(L"commandline"));
  const Events events = EventsNamed(client_, Jobs::kEventVekDownload);
  const Events expected = {{L"Success", L""}, {L"Aborted", L"Pre Vekdownload check failed."},
                           {L"Success", L""}, {L"Aborted", L"Pre Vekdownload check failed."}};
  EXPECT_EQ(expected, events) << Describe(events);
}

TEST_F(DownloadJobProgram, AnotherVendorsProductStartsTheFrameworksUninstallWhenConfigured) {
  SuitePlaces suite;
  // Stands in for the folder of the suite's installer, so the program starts the recording double
  // from here.
  ZyrTest::TempFolder installer;
  ASSERT_TRUE(CopyFileW((ZyrTest::BuildDir() + L"\\testbed\\vqinst\\vqinst.exe").c_str(),
                        (installer.Path() + L"\\vqinst.exe").c_str(), FALSE));
  // Contains spaces, so the final check also proves that the path is quoted on the installer's
  // command line.
  const std::wstring uninstallFile = L"C:\\Program Files\\Ombrix Security\\ZYR\\zyr uninstall.inf";
  ZyrTest::MachineValueScope installPath(std::wstring(Zyr::kAppsKeyPath) + L"\\XOB", Zyr::kValueInstallPath);
  ZyrTest::MachineValueScope installerFolder(Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir);
  ASSERT_TRUE(installPath.SetText(uninstallFile));
  ASSERT_TRUE(installerFolder.SetText(installer.Path()));
  // The switch that separates this test from the table's row for another vendor's product, where
  // the same detection only aborts the pass and is followed by a second event.
  ASSERT_EQ(ERROR_SUCCESS,
            ZyrTest::SeedText(HKEY_LOCAL_MACHINE, partnerKey_, Zyr::kValueUninstallOnTPSoftwareDetection, L"1"));
  SeedTask(CZYRVEKDownload::VekDownloadTaskRecord(core_, kSeededIntervalInSec));
  const auto seeded = TaskValues(Zyr::kTaskNameVekDownload);
  WriteCoreFile(L"zyrthird.cfg", "1");

  EXPECT_EQ(0u, Run(L"/context=2"));

  // The program ended as the installer started: no event after the detection.
  const Events events = EventsNamed(client_, Jobs::kEventVekDownload);
  const Events expected = {{L"Aborted", L"3rdParty Product Detected"}};
  EXPECT_EQ(expected, events) << Describe(events);
  // The task must survive, since the pass ended without reaching any step that deletes or rewrites
  // it.
  EXPECT_EQ(seeded, TaskValues(Zyr::kTaskNameVekDownload));
  EXPECT_FALSE(FileExists(core_ + L"\\zyrupdater.record"));
  const std::wstring record = installer.Path() + L"\\vqinst.record";
  // The installer is a separate process that the program does not wait for, so its record may
  // appear only after Run has returned. Up to 20 seconds are allowed.
  ASSERT_TRUE(ZyrTest::WaitForChildRecord(record, 20000));
  const std::wstring commandLine = ZyrTest::ReadChildRecord(record)[L"commandline"];
  EXPECT_NE(std::wstring::npos, commandLine.find(L" /uninstall \"" + uninstallFile + L"\"")) << Narrow(commandLine);
}

TEST_F(DownloadJobProgram, WithoutThePostInstallSignalThePassGoesOnWhenItsWaitEnds) {
  SuitePlaces suite;
  SeedTask(CZYRVEKDownload::VekDownloadTaskRecord(core_, kSeededIntervalInSec));
  auto expected = TaskValues(Zyr::kTaskNameVekDownload);
  expected[Zyr::kTaskValueIntervalInSec] = kFrequency;
  WriteCoreFile(L"zyrthird.cfg", "0");
  // The updater double succeeds at once and is not told to signal, so the job has to use up its
  // wait for the signal.
  WriteCoreFile(L"zyrupdater.cfg", "linger=0\n");
  {
    // The job's own waits, in a test's time: updater, post-install signal, helper.
    CZYRVEKDownload job(60000, 1000, 60000, core_);
    EXPECT_EQ(0, job.ProcessJob());
  }
  const Events events = EventsNamed(client_, Jobs::kEventVekDownload);
  const Events started = {{L"Started", L""}, {L"Complete", L""}};
  EXPECT_EQ(started, events) << Describe(events);
  // The attempt counts although no signal came, so a suite that never signals still moves towards
  // the attempt limit.
  EXPECT_EQ(L"1", StoreValue(Zyr::kStoreParamVekDownloadCount));
  EXPECT_EQ(expected, TaskValues(Zyr::kTaskNameVekDownload));
}

// --- The automatic-download job ("/context=4") ---------------------------------------------

std::wstring SecondsAgo(long long seconds) { return std::to_wstring(static_cast<long long>(std::time(nullptr)) - seconds); }

TEST_F(DownloadJobProgram, AutomaticDownloadPasses) {
  enum class Task { kKept, kDeleted, kRewritten };
  struct Case {
    const char* name;
    long long oobeEndedAgo;  // seconds; negative: no completion time stored
    DWORD trialCount;        // the suite's automatic-download attempts so far (at most 3)
    const char* suiteUpdater;
    Events events;
    const wchar_t* countAfter;
    const wchar_t* complete;
    Task task;
    bool suiteUpdaterStarted;
  };
  // The wait is 1200 s. The 1140 row stays 60 s below it, so a slow start of the program does not
  // carry it over the limit, while 1200 can only grow during the run. A wait not yet over rewrites
  // the task with the partner's interval, whereas an unfinished download leaves the record
  // untouched.
  const Case cases[] = {
      {"no OOBE time, the suite completes", -1, 0, "autodownloadcomplete=1\n",
       {{L"Started", L""}, {L"Complete", L""}, {L"Success", L""}}, L"1", L"1", Task::kDeleted, true},
      {"OOBE ended 1140 s ago", 1140, 0, "autodownloadcomplete=1\n",
       {{L"Aborted", L"InitialLaunchTime not elapsed"}}, L"<missing>", L"<missing>", Task::kRewritten, false},
      {"OOBE ended 1200 s ago, the suite does not complete", 1200, 1, "autodownloadcomplete=2\n",
       {{L"Started", L""}, {L"Complete", L""}, {L"Failure", L""}}, L"1", L"<missing>", Task::kKept, true},
      {"the suite's attempts are over", -1, 3, "autodownloadcomplete=1\n",
       {{L"Failure", L"MaxAutoDownloadAttemptReached"}}, L"<missing>", L"<missing>", Task::kDeleted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuitePlaces suite;
    SuiteTest::UpdaterStandIn suiteUpdater(true, c.suiteUpdater);
    ASSERT_TRUE(suiteUpdater.Installed());
    // The suite's own count of attempts, kept in the registry. At 3 the job gives up before
    // starting the suite's updater, and its own counter in the store stays absent.
    ASSERT_EQ(ERROR_SUCCESS, SuiteTest::SetDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, c.trialCount));
    UseNewStore();
    // A negative number leaves the time out of the store altogether. The job then does not wait,
    // so those rows go on to the checks that follow.
    if (c.oobeEndedAgo >= 0) {
      ASSERT_EQ(0, CZyrPersistenceData().SetOobeParameter(Zyr::kStoreKeyCompletedTime, SecondsAgo(c.oobeEndedAgo)));
    }
    SeedTask(CZYRAutoDownload::AutoDownloadTaskRecord(core_, kSeededIntervalInSec));
    const auto seeded = TaskValues(Zyr::kTaskNameAutoDownload);
    const size_t before = EventsNamed(client_, Jobs::kEventAutoDownload).size();

    EXPECT_EQ(0u, Run(L"/context=4"));

    // As in the suite job's table, the events of earlier cases are cut off before comparing.
    Events events = EventsNamed(client_, Jobs::kEventAutoDownload);
    events.erase(events.begin(), events.begin() + std::min(events.size(), before));
    EXPECT_EQ(c.events, events) << Describe(events);
    EXPECT_EQ(c.countAfter, StoreValue(Zyr::kStoreParamAutoDownloadCount));
    EXPECT_EQ(c.complete, StoreValue(Zyr::kStoreParamAutoDownloadComplete));
    const auto task = TaskValues(Zyr::kTaskNameAutoDownload);
    switch (c.task) {
      case Task::kKept:
        EXPECT_EQ(seeded, task);
        break;
      case Task::kDeleted:
        EXPECT_TRUE(task.empty());
        break;
      case Task::kRewritten: {
        auto expected = seeded;
        expected[Zyr::kTaskValueIntervalInSec] = kFrequency;
        EXPECT_EQ(expected, task);
        break;
      }
    }
    // Checked for the aborting rows too, so a job that reported an abort and still started the
    // updater would fail.
    EXPECT_EQ(c.suiteUpdaterStarted, suiteUpdater.Started());
  }
}

TEST_F(DownloadJobProgram, AFailedSaveOfTheCompletionKeepsTheTask) {
  SuitePlaces suite;
  SuiteTest::UpdaterStandIn suiteUpdater(true, "autodownloadcomplete=1\n");
  ASSERT_TRUE(suiteUpdater.Installed());
  ASSERT_EQ(ERROR_SUCCESS, SuiteTest::SetDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, 0));
  // Far beyond the 1200 s wait, so the job goes on. Writing it also creates the store file, which
  // the handle below needs because it opens only an existing file.
  ASSERT_EQ(0, CZyrPersistenceData().SetOobeParameter(Zyr::kStoreKeyCompletedTime, SecondsAgo(100000)));
  SeedTask(CZYRAutoDownload::AutoDownloadTaskRecord(core_, kSeededIntervalInSec));
  const auto seeded = TaskValues(Zyr::kTaskNameAutoDownload);
  {
    // Readable, but no save can replace it while this handle is open.
    Halden::UniqueFile held(CreateFileW((store_->Path() + L"\\" + Zyr::kStoreFileName).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(0u, Run(L"/context=4"));
  }
  const Events events = EventsNamed(client_, Jobs::kEventAutoDownload);
  // The success is still reported although it could not be stored, so the events alone do not show
  // that the completion was saved.
  const Events expected = {{L"Started", L""}, {L"Complete", L""}, {L"Success", L""}};
  EXPECT_EQ(expected, events) << Describe(events);
  EXPECT_TRUE(suiteUpdater.Started());
  // Read after the block has closed the handle, so the absence means that the save failed and not
  // that the file was still held.
  EXPECT_EQ(L"<missing>", StoreValue(Zyr::kStoreParamAutoDownloadComplete));
  // Keeping the task is what gives the job another run, in which the completion can be recorded.
  EXPECT_EQ(seeded, TaskValues(Zyr::kTaskNameAutoDownload));
}

// --- Both jobs --------------------------------------------------------------------------------

// The store cannot be read while the attempt is counted, and the pass's later
// store writes work again: the count is not read as 0 and written back as 1.
// The rest of the pass goes on as after a failed store write.
TEST_F(DownloadJobProgram, AStoreThatCannotBeReadWhileTheAttemptIsCountedKeepsTheCount) {
  enum class Task { kReAdded, kDeleted };
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing and get
    // the core folder as an argument.
    std::unique_ptr<ICBJobs> (*makeJob)(const std::wstring& core);
    const wchar_t* eventName;
    const wchar_t* counter;
    Events events;
    const wchar_t* completion;       // the store value of the job's completion
    const wchar_t* completionAfter;  // "<missing>" when the pass records none
    const wchar_t* task;
    Task taskAfter;
  };
  const Case cases[] = {
      {"/context=2, the suite not installed: the task is re-added for a retry",
       [](const std::wstring& core) -> std::unique_ptr<ICBJobs> {
         // The job's own waits, in a test's time: updater, post-install signal, helper.
         return std::make_unique<CZYRVEKDownload>(60000, 60000, 60000, core);
       },
       Jobs::kEventVekDownload, Zyr::kStoreParamVekDownloadCount, {{L"Started", L""}, {L"Complete", L""}},
       Zyr::kStoreParamVekDownloadComplete, L"<missing>", Zyr::kTaskNameVekDownload, Task::kReAdded},
      // The completion is written after the count, by a store change that works:
      // it is recorded and the task goes.
      {"/context=4, the suite completes: the completion is stored and the task deleted",
       [](const std::wstring& core) -> std::unique_ptr<ICBJobs> { return std::make_unique<CZYRAutoDownload>(core); },
       Jobs::kEventAutoDownload, Zyr::kStoreParamAutoDownloadCount,
       {{L"Started", L""}, {L"Complete", L""}, {L"Success", L""}}, Zyr::kStoreParamAutoDownloadComplete, L"1",
       Zyr::kTaskNameAutoDownload, Task::kDeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuitePlaces suite;
    SuiteTest::UpdaterStandIn suiteUpdater(true, "autodownloadcomplete=1\n");
    ASSERT_TRUE(suiteUpdater.Installed());
    ASSERT_EQ(ERROR_SUCCESS, SuiteTest::SetDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, 0));
    UseNewStore();
    // A count of 5 separates the outcomes: 5 is the count kept, 6 an attempt counted normally, and
    // 1 a failed read taken for 0 and written back.
    ASSERT_EQ(0, CZyrPersistenceData().SetStoreValue(c.counter, L"5"));
    // Both tasks are seeded in both cases. Only the one named in the case is compared afterwards.
    SeedTask(CZYRVEKDownload::VekDownloadTaskRecord(core_, kSeededIntervalInSec));
    SeedTask(CZYRAutoDownload::AutoDownloadTaskRecord(core_, kSeededIntervalInSec));
    const auto seeded = TaskValues(c.task);
    WriteCoreFile(L"zyrthird.cfg", "0");
    WriteCoreFile(L"zyrupdater.cfg", "postinstall=1\nlinger=0\n");
    const size_t before = EventsNamed(client_, c.eventName).size();
    // Taken before the run, as the client also holds "Complete" events from the previous case.
    // Only a larger number means that this run has reached that point.
    const size_t completeBefore = CountEvents(client_, c.eventName, Jobs::kStateComplete);

    // Both jobs count their attempt right after the cloud client has recorded
    // their "Complete" event (in this process, during the call), with no store
    // access in between. So the store's configuration seam can fail exactly the
    // count's transaction, without timing: the first store load after that
    // record is given a configuration without the store key, and every other
    // load the machine's.
    ZyrTest::ScratchRegKey withoutStoreKey;
    int loadsFailed = 0;
    CZyrJsonFormat::Options options;
    // Called for store loads and captures the locals of this case by reference, so it must not
    // stay installed once the case ends.
    options.settings = [&]() -> std::shared_ptr<CZYRSettings> {
      auto reg = std::make_shared<CYXReg>();
      // The counter makes the failure happen once. Later loads, including the one that stores the
      // completion, get the machine's settings again.
      if (loadsFailed == 0 && CountEvents(client_, c.eventName, Jobs::kStateComplete) > completeBefore) {
        ++loadsFailed;
        reg->SetRoot(withoutStoreKey.Get());
      }
      return std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg));
    };
    {
      CZyrJsonFormat::SetProcessOptions(options);
      CZyrPersistenceData::ReleaseStore();
      // Puts the default options back at the end of the block, even if the job throws, and so
      // before the checks below read the store.
      const auto restore = Halden::MakeScopeExit([] {
        CZyrJsonFormat::SetProcessOptions(CZyrJsonFormat::Options());
        CZyrPersistenceData::ReleaseStore();
      });
      // The job has to run in this process, since the options replaced above do not reach a
      // separate program.
      EXPECT_EQ(0, c.makeJob(core_)->ProcessJob());
    }
    // Guards the test itself: with 0 no load would have failed, and the count would have been kept
    // or raised for other reasons.
    EXPECT_EQ(1, loadsFailed) << "a store load after the Complete event";

    Events events = EventsNamed(client_, c.eventName);
    events.erase(events.begin(), events.begin() + std::min(events.size(), before));
    EXPECT_EQ(c.events, events) << Describe(events);
    EXPECT_EQ(L"5", StoreValue(c.counter));
    EXPECT_EQ(c.completionAfter, StoreValue(c.completion));
    const auto task = TaskValues(c.task);
    switch (c.taskAfter) {
      case Task::kReAdded: {
        auto expected = seeded;
        expected[Zyr::kTaskValueIntervalInSec] = kFrequency;
        EXPECT_EQ(expected, task);
        break;
      }
      case Task::kDeleted:
        EXPECT_TRUE(task.empty());
        break;
    }
  }
}

TEST(CZYRAutoDownloadTest, InitialLaunchWaitCountsWholeSecondsSinceTheEndOfOobe) {
  // The current time is passed in, so the boundary can be tested to the second without depending
  // on the clock.
  const time_t now = 1700000000;
  // The boundary is inclusive: with a wait of 1200, an age of 1199 is too short and 1200 is
  // enough. A time in the future has not elapsed. Digits followed by other text count by the
  // digits, so the last row behaves like 1199.
  struct Case {
    std::wstring completedTime;
    int wait;
    bool elapsed;
  } cases[] = {
      {L"", 1200, true},
      {L"0", 1200, true},
      {std::to_wstring(now - 1199), 1200, false},
      {std::to_wstring(now - 1200), 1200, true},
      {std::to_wstring(now - 10), 0, true},
      {std::to_wstring(now + 5000), 1200, false},
      {L"abc", 1200, true},  // reads as 0: long ago
      {std::to_wstring(now - 1199) + L"x", 1200, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.elapsed, CZYRAutoDownload::InitialLaunchWaitElapsed(c.completedTime, c.wait, now))
        << Narrow(c.completedTime) << " wait " << c.wait;
  }
}

}  // namespace
