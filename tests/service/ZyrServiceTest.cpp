// The service program under the SCM of the test prefix: installed under a
// name of its own, configured through the framework's registry keys, with
// the text logger switched on at level 1 so that its log lines can be read.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "log/LogConstants.h"
#include "log/Log.h"
#include "ini/ObfuscatedIniReader.h"
#include "RegTool.h"
#include "ServiceConstants.h"
#include "TestSupport.h"
#include "TextLogScope.h"
#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"
#include "instru/InstruConstants.h"
#include "oobe/OobeConstants.h"
#include "store/ZyrPersistenceData.h"
#include "system/UniqueHandle.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

namespace {

constexpr DWORD kStartMs = 30000;
// The module's own stop is bounded by 8 s; the process ends soon after.
constexpr DWORD kStopMs = 15000;

std::wstring ServiceProgramPath() { return ZyrTest::BuildDir() + L"\\service\\ZyrService.exe"; }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring LogFolder() {
  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  return std::wstring(programData) + ETWLogging::kDefaultLogPath + L"\\" + Zyr::Service::kLogGroupName +
         L"\\ZyrService";
}

// Every line of the service's log files.
std::vector<std::wstring> ReadLogLines() {
  std::vector<std::wstring> lines;
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle find(FindFirstFileW((LogFolder() + L"\\*.log").c_str(), &found));
  if (!find) return lines;
  do {
    std::string bytes;
    if (!ZyrTest::ReadFileBytes(LogFolder() + L"\\" + found.cFileName, &bytes)) continue;
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(L"\r\n", start);
      if (end == std::wstring::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
  } while (FindNextFileW(find.Get(), &found));
  return lines;
}

// The texts of the log lines written by one process, in file order.
std::vector<std::wstring> LogTextsOf(DWORD processId) {
  wchar_t tag[32] = {};
  wsprintfW(tag, L"[PID:%5d ", static_cast<int>(processId));
  std::vector<std::wstring> texts;
  for (const std::wstring& line : ReadLogLines()) {
    if (line.find(tag) == std::wstring::npos) continue;
    size_t text = line.rfind(L"]$ ");
    texts.push_back(text == std::wstring::npos ? line : line.substr(text + 3));
  }
  return texts;
}

// Whether expected appear in texts in this order (other lines between them).
::testing::AssertionResult InOrder(const std::vector<std::wstring>& texts, const std::vector<std::wstring>& expected) {
  auto at = texts.begin();
  for (const std::wstring& line : expected) {
    at = std::find(at, texts.end(), line);
    if (at == texts.end()) {
      std::string missing(line.begin(), line.end());
      return ::testing::AssertionFailure() << "missing or out of order: \"" << missing << "\" (" << texts.size()
                                           << " lines)";
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& line) {
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

// A registry value of HKLM (64-bit view) set for the test and put back after.
class RegistryValueScope {
 public:
  RegistryValueScope(const std::wstring& keyPath, const std::wstring& name) : keyPath_(keyPath), name_(name) {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, nullptr, &bytes) != 0) return;
    saved_.resize(bytes);
    existed_ = RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, saved_.data(), &bytes) == 0;
  }
  ~RegistryValueScope() {
    Halden::UniqueRegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        nullptr, key.Put(), nullptr) != 0) {
      return;
    }
    if (existed_) {
      RegSetValueExW(key.Get(), name_.c_str(), 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    } else {
      RegDeleteValueW(key.Get(), name_.c_str());
    }
  }
  bool SetText(const std::wstring& text) const {
    Halden::UniqueRegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        nullptr, key.Put(), nullptr) != 0) {
      return false;
    }
    return RegSetValueExW(key.Get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == 0;
  }
  void Delete() const {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()) == 0) {
      RegDeleteValueW(key.Get(), name_.c_str());
    }
  }
  std::vector<BYTE> Read() const {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return {};
    std::vector<BYTE> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, nullptr, data.data(), &bytes) != 0) return {};
    data.resize(bytes);
    return data;
  }

 private:
  std::wstring keyPath_;
  std::wstring name_;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> saved_;
};

// Processor time (kernel + user, 100 ns) of a process of this session, from
// the system's process list: under Wine, GetProcessTimes of another process
// does not follow its threads, the process list does.
struct ProcessListEntry {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  LARGE_INTEGER Reserved[3];
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
  UNICODE_STRING ImageName;
  LONG BasePriority;
  HANDLE UniqueProcessId;
};

bool ProcessorTime(DWORD processId, ULONGLONG* time, ULONG* threads) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (query == nullptr) return false;
  std::vector<BYTE> buffer(1 << 20);
  ULONG length = 0;
  constexpr ULONG kSystemProcessInformation = 5;
  if (query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) return false;
  for (size_t offset = 0;;) {
    const auto* entry = reinterpret_cast<const ProcessListEntry*>(buffer.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId)) == processId) {
      *time = static_cast<ULONGLONG>(entry->UserTime.QuadPart + entry->KernelTime.QuadPart);
      *threads = entry->NumberOfThreads;
      return true;
    }
    if (entry->NextEntryOffset == 0) return false;
    offset += entry->NextEntryOffset;
  }
}

class ZyrServiceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(ServiceProgramPath())) << "build ZyrService first";
    program_ = ServiceProgramPath();

    // Text logger at level 1, with process ids in the lines; old log files go.
    ASSERT_TRUE(textLog_.Enable(LogFolder()));
    for (const std::wstring& name : LogFileNames()) DeleteFileW((LogFolder() + L"\\" + name).c_str());

    // The framework's keys: the store in a folder of this test, no store key yet.
    ASSERT_TRUE(dbPath_.SetText(store_.Path()));
    ASSERT_TRUE(coreInstallDir_.SetText(program_.substr(0, program_.find_last_of(L'\\'))));
    dataStore_.Delete();

    // A partner of this test's own, outside OEM mode unless a test says so;
    // the cloud client records the service's events (a service does not see
    // this process's environment, so the record file is named in the registry).
    affid_ = ZyrTest::UniqueName(L"svc");
    ASSERT_TRUE(partnerAffid_.SetText(affid_));
    SetPartner(Zyr::kValueOemMode, L"0");
    SetPartner(Zyr::kValueRuqInstru, L"1");
    SetPartner(Zyr::kValueRuqInstruAppID, L"app-svc");
    ASSERT_EQ(S_OK, client_.RegisterResult());
    ASSERT_TRUE(clientRecord_.SetText(client_.RecordPath()));
    CZyrPersistenceData::ReleaseStore();

    scm_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(scm_.IsValid()) << GetLastError();
    name_ = ZyrTest::UniqueName(L"ZyrServiceTest");
    const std::wstring binary = L"\"" + program_ + L"\"";
    service_.Reset(CreateServiceW(scm_.Get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service_.IsValid()) << GetLastError();
  }

  void TearDown() override {
    if (service_) {
      SERVICE_STATUS status = {};
      if (State() != SERVICE_STOPPED) ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status);
      ZyrTest::WaitFor([&] { return State() == SERVICE_STOPPED; }, kStopMs);
      DeleteService(service_.Get());
      service_.Reset();
    }
    Halden::UniqueRegKey partners;
    if (!affid_.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kPartnerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                         partners.Put()) == 0) {
      RegDeleteTreeW(partners.Get(), affid_.c_str());
    }
    CZyrPersistenceData::ReleaseStore();
  }

  // A value of this test's partner key, which TearDown deletes whole.
  bool SetPartner(const std::wstring& name, const std::wstring& text) const {
    Halden::UniqueRegKey key;
    const std::wstring path = std::wstring(Zyr::kPartnerKeyPath) + L"\\" + affid_;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                           key.Put(), nullptr) == 0 &&
           RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == 0;
  }

  // The events the service sent with this name.
  size_t EventCount(const std::wstring& eventName) const {
    size_t count = 0;
    for (const std::wstring& text : client_.Events()) {
      if (ZyrTest::ParseEvent(text).Data(Zyr::kFieldEventName) == eventName) ++count;
    }
    return count;
  }

  static std::vector<std::wstring> LogFileNames() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    Halden::UniqueFindHandle find(FindFirstFileW((LogFolder() + L"\\*.log").c_str(), &found));
    if (!find) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(find.Get(), &found));
    return names;
  }

  SERVICE_STATUS_PROCESS Status() const {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    QueryServiceStatusEx(service_.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                         &needed);
    return status;
  }
  DWORD State() const { return Status().dwCurrentState; }

  // Starts the service, waits for running and for the module's first
  // reaction; gives the process id and a handle on the process.
  void StartService(DWORD* processId, Halden::UniqueHandle* process, const std::wstring& settledLine) {
    ASSERT_TRUE(::StartServiceW(service_.Get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return State() == SERVICE_RUNNING; }, kStartMs)) << State();
    *processId = Status().dwProcessId;
    ASSERT_NE(*processId, 0u);
    process->Reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *processId));
    ASSERT_TRUE(process->IsValid()) << GetLastError();
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return Contains(LogTextsOf(*processId), settledLine); }, kStartMs));
  }

  // Stops the service: stopped with exit code 0, the process gone with 0.
  void StopService(HANDLE process) {
    SERVICE_STATUS status = {};
    const ULONGLONG at = GetTickCount64();
    ASSERT_TRUE(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return State() == SERVICE_STOPPED; }, kStopMs)) << State();
    EXPECT_EQ(Status().dwWin32ExitCode, 0u);
    ASSERT_EQ(WaitForSingleObject(process, kStopMs), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount64() - at, static_cast<ULONGLONG>(kStopMs));
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeProcess(process, &exitCode));
    EXPECT_EQ(exitCode, 0u);
  }

  const std::wstring kRootKey = Zyr::kRootKeyPath;
  const std::wstring kCoreKey = Zyr::kCoreKeyPath;
  ZyrTest::TextLogScope textLog_;
  ZyrTest::TempFolder store_;
  RegistryValueScope dbPath_{kCoreKey, Zyr::kValueDBPath};
  RegistryValueScope dataStore_{kCoreKey, Zyr::kValueDataStore};
  RegistryValueScope coreInstallDir_{kRootKey, Zyr::kValueCoreInstallDir};
  RegistryValueScope partnerAffid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  ZyrTest::CloudClientStandIn client_;
  RegistryValueScope clientRecord_{kRuqClientRecordKeyPath, kRuqClientRecordValueName};
  std::wstring affid_;
  std::wstring program_;
  Halden::UniqueServiceHandle scm_;
  Halden::UniqueServiceHandle service_;
  std::wstring name_;
};

const std::wstring kAuditReaction = L"<----------- ZYRMODULE EVENT - AUDIT MODE ----------->";
const std::wstring kNormalStartReaction = L"<----------- ZYRMODULE EVENT - NORMAL START ----------->";
const std::wstring kEulaStart = L"EULAAPP: Start";

TEST_F(ZyrServiceProgram, StartsRunsAndStopsAndStartsAgain) {
  std::vector<BYTE> keyOfFirstStart;
  DWORD firstProcess = 0;
  for (int round = 1; round <= 2; ++round) {
    DWORD processId = 0;
    Halden::UniqueHandle process;
    ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kEulaStart)) << round;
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
      EXPECT_EQ(dataStore_.Read(), keyOfFirstStart);
      EXPECT_FALSE(Contains(LogTextsOf(processId),
                            L"Database key is missing,deleting old db file and recreating the key / file."));
    }
    EXPECT_TRUE(FileExists(store_.File(Zyr::kStoreFileName)));

    ASSERT_NO_FATAL_FAILURE(StopService(process.Get())) << round;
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
  dbPath_.Delete();
  const std::wstring rootStore = std::wstring(L"C:\\") + Zyr::kStoreFileName;
  ASSERT_FALSE(FileExists(rootStore));
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, L"Failed to initalize Database"));
  std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_TRUE(InOrder(texts, {L"Module start", L"SERVICEMODULE: Database initialization ",
                              L"Database path cant be empty . Major issue", L"Failed to initalize Database"}));
  EXPECT_FALSE(Contains(texts, L"SERVICEMODULE: Thread Started,Name:CZYRServiceModule"));
  EXPECT_FALSE(FileExists(rootStore));
  EXPECT_TRUE(dataStore_.Read().empty());
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceProgram, StartedFromACommandLineTheDispatcherFails) {
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  std::wstring commandLine = L"\"" + program_ + L"\"";
  ASSERT_TRUE(CreateProcessW(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info))
      << GetLastError();
  Halden::UniqueHandle process(info.hProcess);
  Halden::UniqueHandle thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(process.Get(), kStartMs), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.Get(), &exitCode));
  EXPECT_EQ(exitCode, 0xFFFFFFFFu);
  EXPECT_TRUE(InOrder(LogTextsOf(info.dwProcessId), {L"Starting ZyrService...", L"Process Exit - ERROR_FAIL"}));
  EXPECT_FALSE(Contains(LogTextsOf(info.dwProcessId), L"Module start"));
}

TEST_F(ZyrServiceProgram, IdleServiceUsesNoProcessorTime) {
  DWORD processId = 0;
  Halden::UniqueHandle process;
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, kEulaStart));

  ULONGLONG before = 0;
  ULONG threads = 0;
  ASSERT_TRUE(ProcessorTime(processId, &before, &threads));
  EXPECT_GT(before, 0u) << "the process list reports no processor time at all";
  // Sampled over 20 s: every thread of an idle service waits on a handle.
  const ULONGLONG until = GetTickCount64() + 20000;
  ULONGLONG after = before;
  while (GetTickCount64() < until) {
    Sleep(1000);
    ASSERT_TRUE(ProcessorTime(processId, &after, &threads));
  }
  const ULONGLONG usedMs = (after - before) / 10000;
  EXPECT_LE(usedMs, 20u) << "processor time used while idle: " << usedMs << " ms";
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
}

TEST_F(ZyrServiceProgram, OutsideOemModeTheChainRunsFromOobeThroughTheEulaApp) {
  ASSERT_TRUE(SetPartner(Zyr::kValueJEula, L"1"));
  const long long before = static_cast<long long>(time(nullptr));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    DWORD processId = 0;
    Halden::UniqueHandle process;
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

  CZyrPersistenceData store;
  int state = 0;
  ASSERT_EQ(0, store.GetOobeState(state));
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
  RegistryValueScope imageState(Zyr::Service::kSetupStateKeyPath, Zyr::Service::kImageStateValueName);
  ASSERT_TRUE(imageState.SetText(Zyr::Service::kImageStateComplete));
  DWORD processId = 0;
  Halden::UniqueHandle process;
  const std::wstring waiting = L"OOBEAPP: Waiting for an interactive user session (none is active)";
  ASSERT_NO_FATAL_FAILURE(StartService(&processId, &process, waiting));
  const std::vector<std::wstring> texts = LogTextsOf(processId);
  EXPECT_TRUE(InOrder(texts, {L"OOBEAPP: beforeStart , interactive user session 0",
                              L"OOBE EVENT: operating system return oobe is completed....", waiting}));
  EXPECT_FALSE(Contains(texts, kNormalStartReaction));
  int state = 0;
  ASSERT_EQ(0, CZyrPersistenceData().GetOobeState(state));
  EXPECT_EQ(1, state);
  ASSERT_NO_FATAL_FAILURE(StopService(process.Get()));
  EXPECT_EQ(0u, EventCount(Zyr::Service::kOobeEventName));
}

}  // namespace
