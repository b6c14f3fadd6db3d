// The framework from the factory image to its uninstall, on this prefix: the
// fourteen deliverables copied into the core folder, the installer's custom
// actions run with a partner INI (store key, store folder, partner settings
// and the first "VEKDownload" record), the real service under the prefix's
// service manager, and from there everything runs by itself: OOBE and EULA,
// the scheduler, the suite-download job, the updater against the update
// manager's stand-in (whose install runs the installer plug-in, marks the
// suite installed and runs ZyrHelper's post-install command), the suite's
// settings, the framework's pages, and the uninstall.
//
// Each step is read from what it leaves behind: store values, registry
// values, the stand-ins' records, the cloud client's events and the service's
// log lines. A task runs one interval after the scheduler first sees it: the
// test lets that interval pass by moving the record's LastRun and NextRun
// back by it, exactly as waiting would leave them, then wakes the scheduler
// through its task-update event.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProgram.h"
#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"
#include "JobsConstants.h"
#include "MachineValueScope.h"
#include "SuiteFixture.h"
#include "TestSupport.h"
#include "TextLogScope.h"
#include "UpdateManagerStandIn.h"
#include "ZYRCbHelper.h"
#include "ZyrSchedulerTaskMgr.h"
#include "config/ConfigConstants.h"
#include "config/VekRegistry.h"
#include "eula/EulaConstants.h"
#include "instru/InstruConstants.h"
#include "log/LogConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrPersistenceData.h"
#include "sync/SyncConstants.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskConstants.h"
#include "tasks/TaskRecord.h"

namespace {

// The framework's core folder as the maker's installer makes it: the native
// Program Files folder, written literally in task records.
constexpr wchar_t kCoreFolder[] = L"C:\\Program Files\\Ombrix Security\\ZYR";
// The maker's shared installer, as installed with the suite's tools.
constexpr wchar_t kSharedInstallerFolder[] = L"C:\\Program Files\\Tarsel\\VqInst";
constexpr wchar_t kUninstallFileName[] = L"XOB.inf";
constexpr wchar_t kSuiteDisplayName[] = L"Vek Suite";
constexpr DWORD kFirstVekDownloadWaitSec = 300;

constexpr DWORD kServiceStartMs = 30000;
constexpr DWORD kServiceStopMs = 15000;
constexpr DWORD kSchedulerSeesTaskMs = 30000;
constexpr DWORD kJobMs = 120000;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The deliverables, by their place in the build folder.
const wchar_t* const kDeliverables[] = {
    L"service\\ZyrService.exe",
    L"jobs\\ZyrCommonBuild.exe",
    L"helper\\ZyrHelper.exe",
    L"install_update\\updater\\ZyrUpdater.exe",
    L"oobe_idle\\OobeSentry.exe",
    L"suite_integration\\vekintegrate\\ZyrVekIntegrate.dll",
    L"suite_integration\\integrate\\ZyrIntegrate.dll",
    L"install_update\\updatenotify\\ZyrUpdateNotify.dll",
    L"install_update\\plugin\\ZyrPlugin.dll",
    L"install_update\\installhelper\\ZyrInstallHelper.dll",
    L"thirdparty\\ZyrThird.dll",
    L"webui\\webobjects\\ZyrWebObjects.dll",
    L"webui\\webconnect\\ZyrWebConnect.dll",
    L"language\\locpick.dll",
};

bool MakeFolder(const std::wstring& folder) {
  const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::vector<std::wstring> FilesStartingWith(const std::wstring& folder, const std::wstring& prefix) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found));
  if (!find) return files;
  do files.push_back(folder + L"\\" + found.cFileName);
  while (FindNextFileW(find.Get(), &found));
  return files;
}

// The programs running from folder (process id, file name), this process
// aside.
std::vector<std::pair<DWORD, std::wstring>> ProcessesRunningFrom(const std::wstring& folder) {
  std::vector<std::pair<DWORD, std::wstring>> processes;
  Halden::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return {{0, L"<no process list>"}};
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  const std::wstring prefix = folder + L"\\";
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    Halden::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH + 1] = {};
    DWORD chars = MAX_PATH + 1;
    if (!QueryFullProcessImageNameW(process.Get(), 0, image, &chars)) continue;
    // Programs started by their short path report it: compare long forms.
    wchar_t longImage[MAX_PATH + 1] = {};
    const DWORD longChars = GetLongPathNameW(image, longImage, MAX_PATH + 1);
    const std::wstring path = longChars > 0 && longChars <= MAX_PATH ? std::wstring(longImage, longChars)
                                                                      : std::wstring(image, chars);
    if (path.size() > prefix.size() && _wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0) {
      processes.emplace_back(entry.th32ProcessID, FileNameOf(path));
    }
  }
  return processes;
}

std::vector<std::wstring> ProgramsRunningFrom(const std::wstring& folder) {
  std::vector<std::wstring> programs;
  for (const auto& process : ProcessesRunningFrom(folder)) programs.push_back(process.second);
  return programs;
}

std::string Describe(const std::vector<std::wstring>& texts) {
  std::string text;
  for (const std::wstring& item : texts) text += " [" + Narrow(item) + "]";
  return text;
}

// --- Task records in SCHEDULER (64-bit view) ------------------------------------------------

std::wstring TaskKeyPath(const wchar_t* name) {
  return std::wstring(Zyr::kSchedulerKeyPath) + Zyr::kKeySeparator + name;
}

bool TaskExists(const wchar_t* name) {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) ==
         ERROR_SUCCESS;
}

void DeleteTask(const wchar_t* name) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), KEY_WOW64_64KEY, 0);
}

// A task's QWORD time value; 0 when it has none.
long long TaskTime(const wchar_t* name, const wchar_t* value) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) {
    return 0;
  }
  long long time = 0;
  DWORD bytes = sizeof(time);
  DWORD type = 0;
  if (RegQueryValueExW(key.Get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&time), &bytes) != 0 ||
      type != REG_QWORD) {
    return 0;
  }
  return time;
}

DWORD TaskNumber(const wchar_t* name, const wchar_t* value) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) {
    return 0;
  }
  DWORD number = 0;
  DWORD bytes = sizeof(number);
  RegQueryValueExW(key.Get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &bytes);
  return number;
}

bool SetTaskTime(const wchar_t* name, const wchar_t* value, long long time) {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, TaskKeyPath(name).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                       key.Put()) == 0 &&
         RegSetValueExW(key.Get(), value, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&time), sizeof(time)) == 0;
}

bool NotifyScheduler() {
  Halden::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::SchedulerNotifyEvent));
  return event && SetEvent(event.Get());
}

// --- The store and the cloud client ----------------------------------------------------------

std::wstring StoreValue(const wchar_t* name) {
  CZyrPersistenceData::ReleaseStore();
  std::wstring value;
  if (CZyrPersistenceData().GetStoreValue(name, value) != 0) return L"<missing>";
  return value;
}

int StoreState(int (CZyrPersistenceData::*getter)(int&)) {
  CZyrPersistenceData::ReleaseStore();
  CZyrPersistenceData store;
  int state = -1;
  if ((store.*getter)(state) != 0) return -1;
  return state;
}

// (EventState, EventData) of each event of that name, in order.
std::vector<std::pair<std::wstring, std::wstring>> EventsNamed(const ZyrTest::CloudClientStandIn& client,
                                                               const wchar_t* name) {
  std::vector<std::pair<std::wstring, std::wstring>> events;
  for (const std::wstring& text : client.Events()) {
    const auto event = ZyrTest::ParseEvent(text);
    if (event.valid && event.Data(Zyr::kFieldEventName) == name) {
      events.emplace_back(event.Data(L"EventState"), event.Data(L"EventData"));
    }
  }
  return events;
}

// --- The service's log ------------------------------------------------------------------------

std::wstring ServiceLogFolder() { return ZyrTest::ProgramTextLogFolder(Jobs::kLogGroupName, L"ZyrService"); }

// The texts of the service process's log lines.
std::vector<std::wstring> ServiceLogTexts(DWORD processId) { return ZyrTest::LogTextsIn(ServiceLogFolder(), processId); }

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// --- The fixture ------------------------------------------------------------------------------

class FrameworkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ProgramsRunningFrom(kCoreFolder).size()) << Describe(ProgramsRunningFrom(kCoreFolder));
    ZyrTest::DeleteTree(kCoreFolder);
    DeleteTask(Zyr::kTaskNameVekDownload);
    DeleteTask(Zyr::kTaskNameZyrUninstall);

    // The files, as the maker's installer puts them: the deliverables, the
    // framework's uninstall file, and the suite's UI container stand-in
    // where the jobs program starts it (beside itself).
    ASSERT_TRUE(MakeFolder(kCoreFolder));
    const std::wstring build = ZyrTest::BuildDir();
    for (const wchar_t* deliverable : kDeliverables) {
      const std::wstring source = build + L"\\" + deliverable;
      ASSERT_TRUE(CopyFileW(source.c_str(), Core(FileNameOf(source)).c_str(), FALSE)) << Narrow(source);
    }
    ASSERT_TRUE(CopyFileW((build + L"\\testbed\\vquicnt\\vquicnt.exe").c_str(),
                          Core(Jobs::kUiContainerFileName).c_str(), FALSE));
    ASSERT_TRUE(ZyrTest::WriteFileBytes(Core(kUninstallFileName), "[Uninstall]\r\n"));

    // The maker's shared installer and the suite's custom-uninstall folder.
    ASSERT_TRUE(MakeFolder(kSharedInstallerFolder));
    ASSERT_TRUE(CopyFileW((build + L"\\testbed\\vqinst\\vqinst.exe").c_str(),
                          (std::wstring(kSharedInstallerFolder) + L"\\vqinst.exe").c_str(), FALSE));
    DeleteFileW((std::wstring(kSharedInstallerFolder) + L"\\vqinst.record").c_str());
    ASSERT_TRUE(installerFolder_.SetText(kSharedInstallerFolder));
    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles));
    wchar_t customUninstall[MAX_PATH] = {};
    wsprintfW(customUninstall, Vek::kCustomUninstallFolderFormat, programFiles);
    customUninstall_ = customUninstall;
    ASSERT_TRUE(MakeFolder(customUninstall_));
    DeleteFileW(RegisteredUninstallFile().c_str());

    // The update manager: its install runs the plug-in on a downloaded
    // package, marks the suite installed and runs the suite installer's
    // post-install command.
    ASSERT_TRUE(manager_.SetText(UpdateStandIn::kValueInstallRunsPlugin, Core(L"ZyrPlugin.dll")));
    ASSERT_TRUE(manager_.SetText(UpdateStandIn::kValueInstallPackageFolder, package_.Path()));
    ASSERT_TRUE(manager_.InstallMarksSuite(kSuiteDisplayName));
    ASSERT_TRUE(manager_.InstallRunsHelper(Core(L"ZyrHelper.exe")));
    suite_.name64.Delete();
    suite_.name32.Delete();

    // The cloud client records every event (a service finds its record file
    // in the registry); the service logs from level 1.
    ASSERT_EQ(S_OK, client_.RegisterResult());
    ASSERT_TRUE(clientRecord_.SetText(client_.RecordPath()));
    ASSERT_TRUE(textLog_.Enable(ServiceLogFolder()));

    affid_ = ZyrTest::UniqueName(L"e2e");
    CZyrPersistenceData::ReleaseStore();
  }

  void TearDown() override {
    if (service_) {
      SERVICE_STATUS status = {};
      if (State() != SERVICE_STOPPED) ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status);
      ZyrTest::WaitFor([&] { return State() == SERVICE_STOPPED; }, kServiceStopMs);
      DeleteService(service_.Get());
      service_.Reset();
    }
    // A chain that broke half-way can leave a program of this test's core
    // folder waiting (a job waits hours for the post-install signal): it
    // goes, so that no later test meets it.
    if (!ZyrTest::WaitFor([] { return ProgramsRunningFrom(kCoreFolder).empty(); }, kServiceStopMs)) {
      for (const auto& leftover : ProcessesRunningFrom(kCoreFolder)) {
        ADD_FAILURE() << "still running: " << Narrow(leftover.second);
        Halden::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, leftover.first));
        if (process && TerminateProcess(process.Get(), 1)) WaitForSingleObject(process.Get(), kServiceStopMs);
      }
    }
    DeleteTask(Zyr::kTaskNameVekDownload);
    DeleteTask(Zyr::kTaskNameZyrUninstall);
    if (!affid_.empty()) {
      Halden::UniqueRegKey partners;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kPartnerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        partners.Put()) == 0) {
        RegDeleteTreeW(partners.Get(), affid_.c_str());
      }
    }
    CZyrPersistenceData::ReleaseStore();
    DeleteFileW(RegisteredUninstallFile().c_str());
    ZyrTest::DeleteTree(kCoreFolder);
    ZyrTest::DeleteTree(kSharedInstallerFolder);
  }

  static std::wstring Core(const std::wstring& name) { return std::wstring(kCoreFolder) + L"\\" + name; }
  std::wstring RegisteredUninstallFile() const { return customUninstall_ + L"\\XOB.inf"; }

  // The partner's configuration as the PC maker ships it: store folder,
  // partner, the framework's uninstall file and the first "VEKDownload"
  // record (its interval the partner's first wait, Type last).
  std::string PartnerIni() const {
    const std::string core = Narrow(kCoreFolder);
    const std::string partner = Narrow(affid_);
    std::string ini;
    ini += "[CORE]\r\n1=" + Narrow(Zyr::kValueDBPath) + ";" + Narrow(store_.Path()) + ";REG_SZ\r\n";
    ini += "[PARTNER]\r\n1=" + Narrow(Zyr::kValueAffid) + ";" + partner + ";REG_SZ\r\n";
    ini += "[PARTNER\\" + partner + "]\r\n";
    const std::pair<const wchar_t*, std::string> settings[] = {
        {Zyr::kValueOemMode, "0"},
        {Zyr::kValueJEula, "1"},
        {Zyr::kValueDownloadZyrVek, "1"},
        {Zyr::kValueFirstVekDownloadWait, std::to_string(kFirstVekDownloadWaitSec)},
        {Zyr::kValueDownloadZyrVekFrequency, "3600"},
        {Zyr::kValueMaxVekDownloadAttempts, "20"},
        {Zyr::kValueUninstallWhenVEKUninstalled, "1"},
        {Zyr::kValueRuqInstru, "1"},
        {Zyr::kValueRuqInstruAppID, "e2e-app"},
        {Zyr::kValuePartnerGuid, "{6F1D2A04-0E2E-4E2E-9E2E-0E2E0E2E0E2E}"},
    };
    int line = 0;
    for (const auto& setting : settings) {
      ini += std::to_string(++line) + "=" + Narrow(setting.first) + ";" + setting.second + ";REG_SZ\r\n";
    }
    ini += "[APPS\\" + std::string(Jobs::kZyrAppId) + "]\r\n1=" + Narrow(Zyr::kValueInstallPath) + ";" + core + "\\" +
           Narrow(kUninstallFileName) + ";REG_SZ\r\n";
    ini += "[SCHEDULER\\" + Narrow(Zyr::kTaskNameVekDownload) + "]\r\n";
    const std::pair<const wchar_t*, std::string> record[] = {
        {Zyr::kTaskValueName, Narrow(Zyr::kTaskNameVekDownload) + ";REG_SZ"},
        {Zyr::kTaskValueDescription, "VEKDownload task;REG_SZ"},
        {Zyr::kTaskValuePath, core + "\\" + Narrow(Zyr::kJobsProgramFileName) + ";REG_SZ"},
        {Zyr::kTaskValueParam, Narrow(Zyr::kJobParamVekDownload) + ";REG_SZ"},
        {Zyr::kTaskValueLaunchMode, "1;REG_DWORD"},
        {Zyr::kTaskValueIntervalInSec, std::to_string(kFirstVekDownloadWaitSec) + ";REG_DWORD"},
        {Zyr::kTaskValueRebootWaitCount, "0;REG_DWORD"},
        {Zyr::kTaskValueSettings, "0;REG_DWORD"},
        {Zyr::kTaskValueEnvWaitIntervalInSec, "1800;REG_DWORD"},
        {Zyr::kTaskValueWaitForComplete, "0;REG_DWORD"},
        {Zyr::kTaskValueType, "3;REG_DWORD"},
    };
    line = 0;
    for (const auto& value : record) {
      ini += std::to_string(++line) + "=" + Narrow(value.first) + ";" + value.second + "\r\n";
    }
    return ini;
  }

  // Runs a program and waits for it; its exit code.
  static DWORD Run(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
      ADD_FAILURE() << Narrow(program) << ": CreateProcessW " << GetLastError();
      return 0xDEADDEAD;
    }
    Halden::UniqueHandle process(info.hProcess);
    Halden::UniqueHandle thread(info.hThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), timeoutMs)) << Narrow(program);
    DWORD exitCode = 0xDEADDEAD;
    GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode;
  }

  DWORD State() const { return ZyrTest::ServiceStatus(service_.Get()).dwCurrentState; }
  DWORD ProcessId() const { return ZyrTest::ServiceStatus(service_.Get()).dwProcessId; }

  // Waits until the scheduler has seen the task (its first NextRun is
  // written), then lets one interval pass: LastRun and NextRun move back by
  // it, and the task-update event makes the scheduler read them again.
  void LetIntervalPass(const wchar_t* task, DWORD intervalSec) {
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return TaskTime(task, Zyr::kTaskValueNextRun) != 0; }, kSchedulerSeesTaskMs))
        << Narrow(task) << " was never scheduled";
    const long long lastRun = TaskTime(task, Zyr::kTaskValueLastRun);
    const long long nextRun = TaskTime(task, Zyr::kTaskValueNextRun);
    // A new task runs one interval after it was first seen, not at once.
    EXPECT_EQ(static_cast<long long>(intervalSec), nextRun - lastRun) << Narrow(task);
    EXPECT_GE(lastRun, started_) << Narrow(task);
    EXPECT_LE(lastRun, static_cast<long long>(std::time(nullptr))) << Narrow(task);
    ASSERT_TRUE(SetTaskTime(task, Zyr::kTaskValueLastRun, lastRun - intervalSec));
    ASSERT_TRUE(SetTaskTime(task, Zyr::kTaskValueNextRun, nextRun - intervalSec));
    ASSERT_TRUE(NotifyScheduler()) << GetLastError();
  }

  ZyrTest::TempFolder store_;
  ZyrTest::TempFolder package_;
  std::wstring affid_;
  std::wstring customUninstall_;
  long long started_ = 0;
  // Everything the installer and the run change, put back afterwards.
  ZyrTest::MachineValueScope coreInstallDir_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
  ZyrTest::MachineValueScope partnerAffid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  ZyrTest::MachineValueScope uninstallFile_{std::wstring(Zyr::kAppsKeyPath) + L"\\XOB", Zyr::kValueInstallPath};
  ZyrTest::MachineValueScope installerFolder_{Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir};
  ZyrTest::MachineValueScope clientRecord_{kRuqClientRecordKeyPath, kRuqClientRecordValueName};
  struct SuitePlaces {
    SuiteTest::Places places;
    ZyrTest::MachineValueScope name64{Vek::kUninstallKeyPath, Vek::kValueDisplayName, KEY_WOW64_64KEY};
    ZyrTest::MachineValueScope name32{Vek::kUninstallKeyPath, Vek::kValueDisplayName, KEY_WOW64_32KEY};
  } suite_;
  ZyrTest::UpdateManagerStandIn manager_;
  ZyrTest::CloudClientStandIn client_;
  ZyrTest::TextLogScope textLog_;
  Halden::UniqueServiceHandle scm_;
  Halden::UniqueServiceHandle service_;
};

TEST_F(FrameworkEndToEnd, FromTheFactoryImageToTheUninstall) {
  // --- The maker's installer: custom actions with the partner INI.
  const std::wstring ini = store_.File(L"partner.ini");
  ASSERT_TRUE(ZyrTest::WriteFileBytes(ini, PartnerIni()));
  ASSERT_EQ(0u, Run(ZyrTest::BuildDir() + L"\\testbed\\zyrinstaller\\zyrinstaller.exe",
                    L"\"" + std::wstring(kCoreFolder) + L"\" \"" + store_.Path() + L"\" \"" + ini + L"\"", 60000));
  EXPECT_EQ(static_cast<size_t>(Zyr::kStoreKeyBlobBytes), dataStore_.Read().size());
  EXPECT_TRUE(FileExists(store_.File(Zyr::kStoreFileName)));
  EXPECT_EQ(kFirstVekDownloadWaitSec, TaskNumber(Zyr::kTaskNameVekDownload, Zyr::kTaskValueIntervalInSec));
  EXPECT_EQ(static_cast<DWORD>(TaskTypePeriodic), TaskNumber(Zyr::kTaskNameVekDownload, Zyr::kTaskValueType));
  EXPECT_EQ(0, TaskTime(Zyr::kTaskNameVekDownload, Zyr::kTaskValueNextRun));

  // --- The service starts (outside OEM mode): OOBE over, EULA accepted.
  scm_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(scm_.IsValid()) << GetLastError();
  const std::wstring name = ZyrTest::UniqueName(L"ZyrServiceE2E");
  const std::wstring binary = L"\"" + Core(L"ZyrService.exe") + L"\"";
  service_.Reset(CreateServiceW(scm_.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr));
  ASSERT_TRUE(service_.IsValid()) << GetLastError();
  started_ = static_cast<long long>(std::time(nullptr));
  ASSERT_TRUE(StartServiceW(service_.Get(), 0, nullptr)) << GetLastError();
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return State() == SERVICE_RUNNING; }, kServiceStartMs)) << State();
  const DWORD serviceProcess = ProcessId();
  Halden::UniqueHandle serviceHandle(OpenProcess(SYNCHRONIZE, FALSE, serviceProcess));
  ASSERT_TRUE(ZyrTest::WaitFor(
      [] {
        return StoreState(&CZyrPersistenceData::GetOobeState) == 2 &&
               StoreState(&CZyrPersistenceData::GetEulaState) == 1;
      },
      kServiceStartMs))
      << "oobestate " << StoreState(&CZyrPersistenceData::GetOobeState) << ", eulastate "
      << StoreState(&CZyrPersistenceData::GetEulaState);
  // The acceptance is stored before its event is sent.
  EXPECT_TRUE(ZyrTest::WaitFor(
      [&] { return EventsNamed(client_, Zyr::Service::kActivationEventName).size() == 1; }, kServiceStartMs));

  // --- The scheduler sees "VEKDownload"; its first wait passes; the job runs.
  ASSERT_NO_FATAL_FAILURE(LetIntervalPass(Zyr::kTaskNameVekDownload, kFirstVekDownloadWaitSec));
  ASSERT_TRUE(ZyrTest::WaitFor(
      [] {
        return !TaskExists(Zyr::kTaskNameVekDownload) && ProgramsRunningFrom(kCoreFolder) ==
                                                             std::vector<std::wstring>{L"ZyrService.exe"};
      },
      kJobMs))
      << "VEKDownload still there: " << TaskExists(Zyr::kTaskNameVekDownload)
      << "; running:" << Describe(ProgramsRunningFrom(kCoreFolder));
  EXPECT_TRUE(Contains(ServiceLogTexts(serviceProcess), L"Launching Periodic Task VEKDownload"));

  // The updater asked the update manager for the suite; the manager's install
  // ran the plug-in, which ran the maker's installer in the package folder;
  // then the suite was installed and the post-install command signalled it.
  const auto installs = manager_.Calls(UpdateStandIn::kRecordInstall);
  ASSERT_EQ(1u, installs.size());
  EXPECT_EQ((ZyrTest::UpdateManagerStandIn::Fields{L"zyrclass\n0", L"zyrvek;"}), installs[0]);
  const auto postInstall = manager_.Calls(UpdateStandIn::kRecordPostInstall);
  const std::vector<ZyrTest::UpdateManagerStandIn::Fields> expectedPostInstall = {
      {L"Plugin", L"0", L"1"}, {L"MarkSuite", L"0x00000000"}, {L"Helper", L"0x00000000"}};
  EXPECT_EQ(expectedPostInstall, postInstall);
  const auto packageInstall = ZyrTest::ReadChildRecord(package_.File(L"vqinst.record"));
  ASSERT_FALSE(packageInstall.empty());
  EXPECT_NE(std::wstring::npos,
            packageInstall.at(L"commandline").find(L"/install /NoProductRefCountIncrement ZYRVEKCabInstaller.inf"))
      << Narrow(packageInstall.at(L"commandline"));
  EXPECT_EQ(package_.Path(), packageInstall.at(L"workingfolder"));

  // The job counted the pass, recorded the suite, wrote the suite's settings
  // and registered the framework with the suite's uninstaller.
  EXPECT_EQ(L"1", StoreValue(Zyr::kStoreParamVekDownloadCount));
  EXPECT_EQ(L"1", StoreValue(Zyr::kStoreParamVekDownloadComplete));
  const std::pair<const wchar_t*, const wchar_t*> markers[] = {
      {Vek::kQueryParamsKeyPath, Vek::kValueZyr}, {Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr},
      {Vek::kOemKeyPath, Vek::kValueOobeDone},    {Vek::kAllyhubOemKeyPath, Vek::kValueOobeDone},
      {Vek::kOemInfoKeyPath, Vek::kValueJEula},   {Vek::kAllyhubOemInfoKeyPath, Vek::kValueJEula},
  };
  for (const auto& marker : markers) {
    EXPECT_EQ(ERROR_SUCCESS, SuiteTest::ReadValue(marker.first, marker.second).result) << Narrow(marker.first);
  }
  for (const wchar_t* path : {Vek::kQueryParamsKeyPath, Vek::kAllyhubQueryParamsKeyPath}) {
    EXPECT_EQ(ERROR_SUCCESS, SuiteTest::ReadValue(path, Vek::kValueZyr, KEY_WOW64_64KEY).result) << Narrow(path);
  }
  EXPECT_TRUE(FileExists(RegisteredUninstallFile())) << Narrow(RegisteredUninstallFile());
  const std::vector<std::pair<std::wstring, std::wstring>> vekEvents = {
      {L"Started", L""}, {L"Complete", L""}, {L"Success", L""}};
  EXPECT_EQ(vekEvents, EventsNamed(client_, Jobs::kEventVekDownload));

  // The framework's pages: the UI container with the plug-in and the common
  // query parameters. Wine reports no active session, and the shell, the
  // service and its job are one account in one session there, so where the
  // container runs shows nothing: the session choices are pinned through their
  // seams (CCPHelperTest, LaunchWebConnectTest).
  const auto containers = FilesStartingWith(kCoreFolder, L"vquicnt-");
  ASSERT_EQ(1u, containers.size());
  const std::wstring container = ZyrTest::ReadChildRecord(containers[0]).at(L"commandline");
  const std::wstring first = Jobs::kUiContainerFirstArgument;
  const size_t plugInAt = container.find(first);
  ASSERT_NE(std::wstring::npos, plugInAt) << Narrow(container);
  std::wstring plugIn = container.substr(plugInAt + first.size());
  plugIn = plugIn.substr(0, plugIn.find(L" /"));
  plugIn.erase(plugIn.find_last_not_of(L' ') + 1);
  plugIn.erase(std::remove(plugIn.begin(), plugIn.end(), L'"'), plugIn.end());
  wchar_t longPlugIn[MAX_PATH] = {};
  GetLongPathNameW(plugIn.c_str(), longPlugIn, MAX_PATH);
  EXPECT_EQ(0, _wcsicmp(Core(Jobs::kWebConnectLibraryName).c_str(), longPlugIn)) << Narrow(container);
  EXPECT_NE(std::wstring::npos, container.find(L" /vekinstalled=1")) << Narrow(container);
  DeleteFileW(containers[0].c_str());

  // --- The uninstall request: the "ZyrUninstall" record, written through
  // the task manager as the jobs program writes it (which wakes the
  // scheduler), an hour later; the job starts the maker's installer.
  CZyrScheduleTaskMgr taskMgr;
  ASSERT_EQ(0, CZYRCbHelper::AddUninstallerScheduler(taskMgr, kCoreFolder));
  ASSERT_NO_FATAL_FAILURE(LetIntervalPass(Zyr::kTaskNameZyrUninstall, Jobs::kUninstallTaskIntervalInSec));
  const std::wstring uninstallRecord = std::wstring(kSharedInstallerFolder) + L"\\vqinst.record";
  ASSERT_TRUE(ZyrTest::WaitForChildRecord(uninstallRecord, kJobMs));
  const std::wstring uninstall = ZyrTest::ReadChildRecord(uninstallRecord).at(L"commandline");
  EXPECT_NE(std::wstring::npos, uninstall.find(L" /uninstall \"" + Core(kUninstallFileName) + L"\""))
      << Narrow(uninstall);
  EXPECT_TRUE(Contains(ServiceLogTexts(serviceProcess), L"Launching Periodic Task ZyrUninstall"));

  // --- The maker's uninstall ends the framework's programs (the suite's UI
  // container is still open from the core folder), then stops the service.
  ASSERT_TRUE(ZyrTest::WriteFileBytes(Core(L"vquicnt.behaviour"), "-1"));
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  std::wstring commandLine = L"\"" + Core(Jobs::kUiContainerFileName) + L"\"";
  ASSERT_TRUE(CreateProcessW(Core(Jobs::kUiContainerFileName).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info));
  Halden::UniqueHandle openContainer(info.hProcess);
  Halden::UniqueHandle containerThread(info.hThread);
  ASSERT_TRUE(ZyrTest::WaitFor([] { return FilesStartingWith(kCoreFolder, L"vquicnt-").size() == 1; }, 30000));
  EXPECT_EQ(0u, Run(Core(L"ZyrHelper.exe"), L"/Uninstall", 60000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(openContainer.Get(), 30000));

  SERVICE_STATUS status = {};
  ASSERT_TRUE(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return State() == SERVICE_STOPPED; }, kServiceStopMs)) << State();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(serviceHandle.Get(), kServiceStopMs));
  EXPECT_TRUE(ZyrTest::WaitFor([] { return ProgramsRunningFrom(kCoreFolder).empty(); }, kServiceStopMs))
      << Describe(ProgramsRunningFrom(kCoreFolder));
}

}  // namespace
