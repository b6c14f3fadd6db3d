/*
 * Runs the real service program through the service control manager and lets tests judge it by its
 * log lines, its registry writes and the events recorded for it. SetUp prepares the registry, log
 * and store settings before it creates the service, so that the process finds them at its first
 * start. A test then calls StartService, which hands out the process id that selects the log lines
 * and the process handle that StopService needs. TearDown also copes with a SetUp or a test that
 * ended early.
 */
#include "ZyrServiceProgram.h"

#include <shlobj.h>

#include <algorithm>

#include "InstruTestSupport.h"
#include "instru/InstruConstants.h"
#include "log/LogConstants.h"
#include "ServiceConstants.h"
#include "store/ZyrPersistenceData.h"

namespace ZyrTest {

std::wstring ServiceProgramPath() { return BuildDir() + L"\\service\\ZyrService.exe"; }

// True for a folder too; every failure to read the attributes counts as absent.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ServiceLogFolder() { return ProgramTextLogFolder(Zyr::Service::kLogGroupName, L"ZyrService"); }

std::vector<std::wstring> LogTextsOf(DWORD processId) { return LogTextsIn(ServiceLogFolder(), processId); }

::testing::AssertionResult InOrder(const std::vector<std::wstring>& texts, const std::vector<std::wstring>& expected) {
  // The search position only moves forward: texts A, B, A satisfy expected B, A but not B, B.
  auto at = texts.begin();
  for (const std::wstring& line : expected) {
    at = std::find(at, texts.end(), line);
    if (at == texts.end()) {
      std::string missing(line.begin(), line.end());
      return ::testing::AssertionFailure() << "missing or out of order: \"" << missing << "\" (" << texts.size()
                                           << " lines)";
    }
    // Steps past the match, so a line expected twice must be logged twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& line) {
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

SchedulerKeyScope::SchedulerKeyScope() {
  Halden::UniqueRegKey scheduler;
  existed_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                           scheduler.Put()) == 0;
  if (!existed_) return;
  saved_ = RegCopyTreeW(scheduler.Get(), nullptr, backup_.Get()) == 0;
  // With a null subkey this clears the values and subkeys but leaves the key itself in place.
  if (saved_) RegDeleteTreeW(scheduler.Get(), nullptr);
}

SchedulerKeyScope::~SchedulerKeyScope() {
  Halden::UniqueRegKey scheduler;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                    scheduler.Put()) == 0) {
    RegDeleteTreeW(scheduler.Get(), nullptr);
    // A copy merges into what is there, so entries from the test have to be deleted first or they
    // would stay beside the restored ones.
    if (saved_) RegCopyTreeW(backup_.Get(), nullptr, scheduler.Get());
  }
  scheduler.Reset();
  // RegDeleteKeyExW refuses a key that has subkeys, so this relies on the tree having been cleared
  // above.
  if (!existed_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, KEY_WOW64_64KEY, 0);
}

void ZyrServiceProgram::SetUp() {
  ASSERT_TRUE(schedulerKey_.Emptied());
  ASSERT_TRUE(FileExists(ServiceProgramPath())) << "build ZyrService first";
  program_ = ServiceProgramPath();

  // Text logger at level 1, with process ids in the lines; old log files go.
  ASSERT_TRUE(textLog_.Enable(ServiceLogFolder()));
  // Windows reuses process ids, so lines of an older run could otherwise pass for those of this
  // one.
  DeleteLogFiles(ServiceLogFolder());

  // The framework's keys: the store in a folder of this test, no store key yet.
  ASSERT_TRUE(dbPath_.SetText(store_.Path()));
  ASSERT_TRUE(coreInstallDir_.SetText(program_.substr(0, program_.find_last_of(L'\\'))));
  dataStore_.Delete();

  // A partner of this test's own, outside OEM mode unless a test says so;
  // the cloud client records the service's events (a service does not see
  // this process's environment, so the record file is named in the registry).
  affid_ = UniqueName(L"svc");
  ASSERT_TRUE(partnerAffid_.SetText(affid_));
  // SetPartner builds its path from affid_, which must be set by now.
  SetPartner(Zyr::kValueOemMode, L"0");
  SetPartner(Zyr::kValueRuqInstru, L"1");
  SetPartner(Zyr::kValueRuqInstruAppID, L"app-svc");
  ASSERT_EQ(S_OK, client_.RegisterResult());
  ASSERT_TRUE(clientRecord_.SetText(client_.RecordPath()));
  CZyrPersistenceData::ReleaseStore();

  scm_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(scm_.IsValid()) << GetLastError();
  name_ = UniqueName(L"ZyrServiceTest");
  // The quotes keep a path with spaces together as one program name.
  const std::wstring binary = L"\"" + program_ + L"\"";
  // Without an account name the service runs as LocalSystem, and demand start keeps it idle until
  // a test starts it.
  service_.Reset(CreateServiceW(scm_.Get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(),
                                nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(service_.IsValid()) << GetLastError();
}

void ZyrServiceProgram::TearDown() {
  if (service_) {
    SERVICE_STATUS status = {};
    // A test that failed midway may have left the service running.
    if (State() != SERVICE_STOPPED) ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status);
    WaitFor([&] { return State() == SERVICE_STOPPED; }, kServiceStopMs);
    // This only marks the service; its entry goes once it has stopped and its handles are closed.
    DeleteService(service_.Get());
    service_.Reset();
  }
  Halden::UniqueRegKey partners;
  // affid_ is still empty if SetUp ended before choosing it, and then there is no partner key to
  // remove.
  if (!affid_.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kPartnerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                       partners.Put()) == 0) {
    RegDeleteTreeW(partners.Get(), affid_.c_str());
  }
  CZyrPersistenceData::ReleaseStore();
}

// Creates the partner key on first use and opens it afterwards. The size counts bytes with the
// terminator: "0" takes (1 + 1) * 2 = 4.
bool ZyrServiceProgram::SetPartner(const std::wstring& name, const std::wstring& text) const {
  Halden::UniqueRegKey key;
  const std::wstring path = std::wstring(Zyr::kPartnerKeyPath) + L"\\" + affid_;
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                         key.Put(), nullptr) == 0 &&
         RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == 0;
}

// Repeats count separately, so a test can tell an event sent twice from one sent once.
size_t ZyrServiceProgram::EventCount(const std::wstring& eventName) const {
  size_t count = 0;
  for (const std::wstring& text : client_.Events()) {
    if (ParseEvent(text).Data(Zyr::kFieldEventName) == eventName) ++count;
  }
  return count;
}

SERVICE_STATUS_PROCESS ZyrServiceProgram::Status() const { return ServiceStatus(service_.Get()); }

// A failed ASSERT returns only from this method, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void ZyrServiceProgram::StartService(DWORD* processId, Halden::UniqueHandle* process,
                                     const std::wstring& settledLine) {
  ASSERT_TRUE(::StartServiceW(service_.Get(), 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitFor([&] { return State() == SERVICE_RUNNING; }, kServiceStartMs)) << State();
  *processId = Status().dwProcessId;
  ASSERT_NE(*processId, 0u);
  // Opened while the service runs, because the handle keeps the exit code readable after the
  // process has ended.
  process->Reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *processId));
  ASSERT_TRUE(process->IsValid()) << GetLastError();
  // The running state can come before the start-up work is done, so the log line gets a wait of
  // its own.
  ASSERT_TRUE(WaitFor([&] { return Contains(LogTextsOf(*processId), settledLine); }, kServiceStartMs));
}

void ZyrServiceProgram::StopService(HANDLE process) {
  SERVICE_STATUS status = {};
  const ULONGLONG at = GetTickCount64();
  ASSERT_TRUE(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  ASSERT_TRUE(WaitFor([&] { return State() == SERVICE_STOPPED; }, kServiceStopMs)) << State();
  EXPECT_EQ(Status().dwWin32ExitCode, 0u);
  // A service reports stopped while its process still exists, so the exit is awaited separately.
  ASSERT_EQ(WaitForSingleObject(process, kServiceStopMs), WAIT_OBJECT_0);
  // Each wait alone may take up to 15 s; this bounds their sum. Stopping in 9 s and exiting 8 s
  // later passes both waits but fails here at 17 s.
  EXPECT_LT(GetTickCount64() - at, static_cast<ULONGLONG>(kServiceStopMs));
  // Starts at 1 so that a failed read cannot look like a successful exit.
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeProcess(process, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace ZyrTest
