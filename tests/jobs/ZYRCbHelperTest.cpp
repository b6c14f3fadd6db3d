// The UI container's start: the query parameter text as the container gets
// it, and the start of the signed stand-in (testbed/vquicnt) in a scratch
// folder. The user-session start runs through an entry-point table that
// reports one active session whose user is this process's and can refuse the
// process creation; whether the caller is a service is given by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ChildProgram.h"
#include "JobsConstants.h"
#include "MachineValueScope.h"
#include "RegistrySeed.h"
#include "TestSupport.h"
#include "config/ConfigConstants.h"
#include "config/VekRegistry.h"
#include "system/UniqueHandle.h"
#include "launch/VqWin32API.h"
#include "util/UtilConstants.h"
#include "ZYRCbHelper.h"

namespace {

// Checks CZYRCbHelper from the text it builds up to the child process it starts. The text tests
// compare whole strings, first from given values and then from values seeded in the registry. The
// caller test swaps the reads behind IsServiceCaller for functions that answer from the global
// g_caller, which therefore has to be set before each call. The launch tests hand LaunchWebConnect
// a SessionWin32 and a folder, then judge the outcome by its return value, the count of creation
// calls and the record files found in that folder, one for each container that ran.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(CommonQueryParamsTest, ValuesAreUrlEncodedSoTheyCannotAddArgumentsOrParameters) {
  struct Case {
    const wchar_t* guid;
    const wchar_t* lcid;
    bool installed;
    const wchar_t* expected;
  };
  // Whatever could end an argument or begin another must come out as percent codes of its UTF-8
  // bytes: "x&evil=1" becomes x%26evil%3D1, a blank becomes %20 and U+00E9 becomes %C3%A9.
  // Letters, digits, the marks in "A-z.0_9~" and the braces of a GUID stay as they are.
  const Case cases[] = {
      {L"{6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5}", L"1033", true,
       L" /guid={6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5} /lcid=1033 /vekinstalled=1"},
      {L"", L"1036", false, L" /guid= /lcid=1036 /vekinstalled=0"},
      {L"a b", L"10 33", false, L" /guid=a%20b /lcid=10%2033 /vekinstalled=0"},
      {L"x&evil=1", L"1033", false, L" /guid=x%26evil%3D1 /lcid=1033 /vekinstalled=0"},
      {L"100%", L"1033/vekinstalled=1", false, L" /guid=100%25 /lcid=1033%2Fvekinstalled%3D1 /vekinstalled=0"},
      {L"\"quoted\" ?q#f", L"1033", true, L" /guid=%22quoted%22%20%3Fq%23f /lcid=1033 /vekinstalled=1"},
      {L"caf\u00e9-\u65e5", L"1033", false, L" /guid=caf%C3%A9-%E6%97%A5 /lcid=1033 /vekinstalled=0"},
      {L"A-z.0_9~", L"1033", false, L" /guid=A-z.0_9~ /lcid=1033 /vekinstalled=0"},
  };
  for (const Case& c : cases) {
    // The expected text is plain ASCII even for the accented case, because it is already encoded,
    // so narrowing it loses nothing.
    SCOPED_TRACE(Narrow(c.expected));
    EXPECT_EQ(std::wstring(c.expected), CZYRCbHelper::FormatQueryParams(c.guid, c.lcid, c.installed));
  }
}

// The machine's values the common query parameters come from, each put back
// afterwards: the partner's GUID (in a partner key of the test's own, and
// absent from OEM and CORE), the core folder (empty: no language library),
// the test-mode switch with its language override, and the suite's entry.
class CommonQueryParamsMachineTest : public ::testing::Test {
 protected:
  // The order matters: the partner's key gets its unique name first, and both the affid and the
  // seeded key are taken from it.
  void SetUp() override {
    partnerKey_ = std::wstring(Zyr::kPartnerKeyPath) + L"\\" + ZyrTest::UniqueName(L"queryparams");
    // The affid is only the last part of the key path, the text after the final backslash, so that
    // partner key path plus affid leads back to partnerKey_.
    ASSERT_TRUE(affid_.SetText(partnerKey_.substr(partnerKey_.rfind(L'\\') + 1)));
    ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedKey(HKEY_LOCAL_MACHINE, partnerKey_));
    oemGuid_.Delete();
    coreGuid_.Delete();
    ASSERT_TRUE(coreFolder_.SetText(core_.Path()));
    for (const ZyrTest::MachineValueScope* scope : {&testMode_, &testLcid_, &displayName_, &displayName32_}) {
      scope->Delete();
    }
  }
  // Runs after the test body, so the PartnerGuid scope local to the test has already been
  // destroyed when the key goes, and before the member scopes put the machine's own values back.
  void TearDown() override { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, partnerKey_.c_str(), KEY_WOW64_64KEY, 0); }

  std::wstring partnerKey_;
  ZyrTest::TempFolder core_;
  ZyrTest::MachineValueScope affid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  ZyrTest::MachineValueScope oemGuid_{Zyr::kOemKeyPath, Zyr::kValuePartnerGuid};
  ZyrTest::MachineValueScope coreGuid_{Zyr::kCoreKeyPath, Zyr::kValuePartnerGuid};
  ZyrTest::MachineValueScope coreFolder_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope testMode_{Zyr::kRootKeyPath, Zyr::kValueTestMode};
  ZyrTest::MachineValueScope testLcid_{Zyr::kRootKeyPath, Jobs::kValueTestLcid};
  ZyrTest::MachineValueScope displayName_{Vek::kUninstallKeyPath, Vek::kValueDisplayName};
  ZyrTest::MachineValueScope displayName32_{Vek::kUninstallKeyPathWow64, Vek::kValueDisplayName};
};

TEST_F(CommonQueryParamsMachineTest, TextFollowsThePartnerTheLanguageAndTheSuite) {
  struct Case {
    const char* name;
    const wchar_t* guid;       // null: no PartnerGuid
    const wchar_t* testMode;   // null: no test-mode switch
    const wchar_t* testLcid;   // null: no override
    const wchar_t* suiteName;  // null: the suite is not installed
    const wchar_t* expected;
  };
  // The override 1036 shows up only with the switch at "1". With the switch at "0" or absent the
  // same 1036 is ignored and the text says 1033, which is also the answer when the lookup fails. A
  // missing PartnerGuid leaves "/guid=" in place with nothing after it.
  const Case cases[] = {
      // No language library in the core folder: the lookup fails.
      {"the lookup fails", L"{6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5}", nullptr, nullptr, nullptr,
       L" /guid={6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5} /lcid=1033 /vekinstalled=0"},
      {"an override outside test mode", L"{6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5}", nullptr, L"1036", L"Vek",
       L" /guid={6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5} /lcid=1033 /vekinstalled=1"},
      {"test mode overrides the language", L"a b", L"1", L"1036", L"Vek", L" /guid=a%20b /lcid=1036 /vekinstalled=1"},
      {"test mode without an override", L"x&y", L"1", nullptr, nullptr, L" /guid=x%26y /lcid=1033 /vekinstalled=0"},
      {"test mode switched off", L"g", L"0", L"1036", nullptr, L" /guid=g /lcid=1033 /vekinstalled=0"},
      {"the override is sent encoded", L"g", L"1", L"1033 /evil=1", nullptr,
       L" /guid=g /lcid=1033%20%2Fevil%3D1 /vekinstalled=0"},
      {"no partner GUID", nullptr, nullptr, nullptr, nullptr, L" /guid= /lcid=1033 /vekinstalled=0"},
  };
  // Null stands for an absent value, which is a different case from an empty text, so it deletes
  // instead of writing. The true returned there lets both ways go through the same ASSERT_TRUE.
  const auto set = [](const ZyrTest::MachineValueScope& scope, const wchar_t* text) {
    if (text == nullptr) {
      scope.Delete();
      return true;
    }
    return scope.SetText(text);
  };
  // Made here and not as a member because partnerKey_ has no value until SetUp has run.
  ZyrTest::MachineValueScope partnerGuid(partnerKey_, Zyr::kValuePartnerGuid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four values are written or deleted in every case, so nothing carries over from the case
    // before. The 32-bit suite entry stays deleted from SetUp, so /vekinstalled=1 can only come
    // from displayName_.
    ASSERT_TRUE(set(partnerGuid, c.guid));
    ASSERT_TRUE(set(testMode_, c.testMode));
    ASSERT_TRUE(set(testLcid_, c.testLcid));
    ASSERT_TRUE(set(displayName_, c.suiteName));
    EXPECT_EQ(std::wstring(c.expected), CZYRCbHelper::GetCommonQueryParams());
  }
}

// The reads of IsServiceCaller as a test sets them: each one can fail, the
// session can be 0 and the account can be one of the service accounts.
struct CallerState {
  // The defaults describe an ordinary user's process in session 1, which is what the case with
  // empty braces uses.
  bool sessionRead = true;
  DWORD session = 1;
  bool tokenOpened = true;
  bool userRead = true;
  WELL_KNOWN_SID_TYPE account = WinBuiltinUsersSid;  // the users group: no service account
};
// Global because the replaced reads are plain functions with the system's signatures and have no
// parameter through which a test could pass its state.
CallerState g_caller;

BOOL WINAPI SessionOfCaller(DWORD, DWORD* session) {
  if (!g_caller.sessionRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *session = g_caller.session;
  return TRUE;
}

// When not refused, this opens a real token, so the code under test holds a genuine handle that it
// can close as usual.
BOOL WINAPI OpenCallerToken(HANDLE process, DWORD access, HANDLE* token) {
  if (!g_caller.tokenOpened) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ::OpenProcessToken(process, access, token);
}

// Answers only TokenUser, and any other class fails like a refused read. The caller's buffer has
// to hold both the TOKEN_USER and the SID, since User.Sid points into that same buffer and is
// valid only as long as it.
BOOL WINAPI UserOfCaller(HANDLE, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD bytes, DWORD* needed) {
  if (!g_caller.userRead || kind != TokenUser) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The account's SID follows the TOKEN_USER it is named by.
  auto* user = static_cast<TOKEN_USER*>(buffer);
  BYTE* sid = static_cast<BYTE*>(buffer) + sizeof(TOKEN_USER);
  // On entry this is the room left behind the TOKEN_USER. CreateWellKnownSid replaces it with the
  // bytes it used, which makes the sum reported in needed the exact size.
  DWORD sidBytes = bytes - sizeof(TOKEN_USER);
  if (!CreateWellKnownSid(g_caller.account, nullptr, sid, &sidBytes)) return FALSE;
  user->User.Sid = sid;
  user->User.Attributes = 0;
  *needed = sizeof(TOKEN_USER) + sidBytes;
  return TRUE;
}

TEST(IsServiceCallerTest, ACallerThatCannotBeIdentifiedIsTakenForAService) {
  // This test program, through the system's own reads: a user's process.
  EXPECT_FALSE(CZYRCbHelper::IsServiceCaller());

  struct Case {
    const char* name;
    CallerState state;
    bool service;
  };
  // The rows with a failed read and the session 0 row keep the users group as account, and the
  // service account rows keep session 1 with every read working. Each row thus differs from the
  // first in one point, and that point alone must turn the answer to true.
  const Case cases[] = {
      {"a user's process", {}, false},
      {"session not read", {false, 1, true, true, WinBuiltinUsersSid}, true},
      {"session 0", {true, 0, true, true, WinBuiltinUsersSid}, true},
      {"token not opened", {true, 1, false, true, WinBuiltinUsersSid}, true},
      {"account not read", {true, 1, true, false, WinBuiltinUsersSid}, true},
      {"LocalSystem", {true, 1, true, true, WinLocalSystemSid}, true},
      {"LocalService", {true, 1, true, true, WinLocalServiceSid}, true},
      {"NetworkService", {true, 1, true, true, WinNetworkServiceSid}, true},
  };
  CZYRCbHelper::CallerReads reads;
  reads.processIdToSessionId = SessionOfCaller;
  reads.openProcessToken = OpenCallerToken;
  reads.getTokenInformation = UserOfCaller;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_caller = c.state;
    EXPECT_EQ(c.service, CZYRCbHelper::IsServiceCaller(reads));
  }
}

// One active session (1) whose user token is this process's; the process
// creation in it can be refused.
class SessionWin32 : public CVqWin32API {
 public:
  // Loaded at once because creations that are not refused are passed on to the base class.
  SessionWin32() { Load(); }

  DWORD createError = 0;  // non-zero: CreateProcessAsUserW fails with it
  // Atomic because one test runs the launch on a second thread.
  std::atomic<int> createCalls{0};

  // The list handed out is the member session_, so this object must outlive every use of it.
  BOOL WTSEnumerateSessionsW(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW** list, DWORD* count) override {
    session_.SessionId = 1;
    session_.State = WTSActive;
    *list = &session_;
    *count = 1;
    return TRUE;
  }
  // Nothing to free: the list was never allocated, it is part of this object.
  void WTSFreeMemory(void*) override {}
  // The caller receives a duplicate that it owns, a primary token as CreateProcessAsUserW
  // requires, while the handle opened here is closed before returning.
  BOOL WTSQueryUserToken(ULONG, HANDLE* token) override {
    HANDLE own = nullptr;
    if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return FALSE;
    const BOOL duplicated = DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token);
    CloseHandle(own);
    return duplicated;
  }
  BOOL CreateProcessAsUserW(HANDLE token, const wchar_t* application, wchar_t* commandLine,
                            SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                            BOOL inherit, DWORD flags, void* environment, const wchar_t* folder,
                            STARTUPINFOW* startupInfo, PROCESS_INFORMATION* information) override {
    // Counted before the refusal, so that a refused attempt also shows that the user's session was
    // tried.
    ++createCalls;
    if (createError != 0) {
      SetLastError(createError);
      return FALSE;
    }
    return CVqWin32API::CreateProcessAsUserW(token, application, commandLine, processAttributes, threadAttributes,
                                             inherit, flags, environment, folder, startupInfo, information);
  }

 private:
  WTS_SESSION_INFOW session_ = {};
};

bool ServiceCaller() { return true; }
bool InteractiveCaller() { return false; }

// The records of the container's starts in folder.
std::vector<std::wstring> ContainerRecords(const std::wstring& folder) {
  std::vector<std::wstring> records;
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\vquicnt-*.record").c_str(), &found));
  // No match gives an empty list, which the callers read as no container started.
  if (!find) return records;
  do records.push_back(folder + L"\\" + found.cFileName);
  while (FindNextFileW(find.Get(), &found));
  return records;
}

std::wstring ShortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  // On success the length leaves out the terminator, and a buffer that is too small yields the
  // size needed instead. Both that and a failure (0) fall back to the path as given.
  return length == 0 || length >= MAX_PATH ? path : std::wstring(buffer, length);
}

class LaunchWebConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder with a long name and a blank, so that its short form differs.
    folder_ = temp_.File(L"Ombrix UI Folder");
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((ZyrTest::BuildDir() + L"\\testbed\\vquicnt\\vquicnt.exe").c_str(),
                          (folder_ + L"\\VqUICnt.exe").c_str(), FALSE));
    // The content does not matter to these tests, but the file must exist, because
    // GetShortPathNameW fails for a missing one.
    ASSERT_TRUE(ZyrTest::WriteFileBytes(folder_ + L"\\ZyrWebConnect.dll", "plug-in"));
  }

  void SetBehaviour(int behaviour) {
    ASSERT_TRUE(ZyrTest::WriteFileBytes(folder_ + L"\\vquicnt.behaviour", std::to_string(behaviour)));
  }

  ZyrTest::TempFolder temp_;
  std::wstring folder_;
};

TEST_F(LaunchWebConnectTest, ContainerStartsInTheUsersSessionAndOnlyANonServiceFallsBackWhenNoneStarted) {
  struct Case {
    const char* name;
    int behaviour;          // the container's exit code
    DWORD userCreateError;  // the user-session creation fails with it
    bool (*isService)();
    int expected;
    size_t starts;  // containers that ran
  };
  // A container that ran decides the result: exit code 5 comes back as 5 with one start, whoever
  // the caller is. If the creation is refused, an interactive caller still gets one container in
  // its own context and that container's exit code, such as 7, while a service caller gets the
  // creation error and no container.
  const Case cases[] = {
      {"ran and ended well", 0, 0, InteractiveCaller, 0, 1},
      {"ran and failed: no second start", 5, 0, InteractiveCaller, 5, 1},
      {"ran and failed as a service's start", 5, 0, ServiceCaller, 5, 1},
      {"no user session start, caller's context", 0, ERROR_PRIVILEGE_NOT_HELD, InteractiveCaller, 0, 1},
      {"no user session start, caller's start failed", 7, ERROR_PRIVILEGE_NOT_HELD, InteractiveCaller, 7, 1},
      {"no user session start, service caller", 0, ERROR_PRIVILEGE_NOT_HELD, ServiceCaller,
       ERROR_PRIVILEGE_NOT_HELD, 0},
  };
  const std::wstring query = CZYRCbHelper::FormatQueryParams(L"{6F1A2B3C-0D4E-4F50-8A9B-C0D1E2F3A4B5}", L"1033", false);
  // The query already begins with a blank, so two blanks stand between the library's path and
  // /guid.
  const std::wstring expectedTail = L" /dummy " + ShortForm(folder_ + L"\\ZyrWebConnect.dll") + L" " + query;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records of the case before would be counted as starts of this one.
    for (const std::wstring& record : ContainerRecords(folder_)) DeleteFileW(record.c_str());
    SetBehaviour(c.behaviour);
    SessionWin32 win32;
    win32.createError = c.userCreateError;
    CZYRCbHelper::WebConnectOptions options;
    options.folder = folder_;
    options.waitLimitMs = 60000;
    options.win32 = &win32;
    options.isServiceCaller = c.isService;

    EXPECT_EQ(c.expected, CZYRCbHelper::LaunchWebConnect(query, options));
    // The user's session is always tried first.
    EXPECT_LE(1, win32.createCalls.load());
    const std::vector<std::wstring> records = ContainerRecords(folder_);
    ASSERT_EQ(c.starts, records.size());
    for (const std::wstring& record : records) {
      const std::wstring commandLine = ZyrTest::ReadChildRecord(record)[L"commandline"];
      // Must be fatal: with a shorter command line the unsigned subtraction below would wrap and
      // substr would throw.
      ASSERT_GE(commandLine.size(), expectedTail.size()) << Narrow(commandLine);
      EXPECT_EQ(expectedTail, commandLine.substr(commandLine.size() - expectedTail.size())) << Narrow(commandLine);
      // The container's short path leads, quoted.
      EXPECT_EQ(L"\"" + ShortForm(folder_ + L"\\VqUICnt.exe") + L"\"", commandLine.substr(0, commandLine.find(L" ")));
    }
  }
}

TEST_F(LaunchWebConnectTest, ContainerStillRunningAtTheLimitIsEndedWith1067AndNotStartedAgain) {
  // With this behaviour the container does not end by itself, so only the limit can end it.
  SetBehaviour(-1);
  SessionWin32 win32;
  CZYRCbHelper::WebConnectOptions options;
  options.folder = folder_;
  options.waitLimitMs = 3000;
  options.win32 = &win32;
  options.isServiceCaller = InteractiveCaller;

  std::atomic<int> result{-1};
  // Runs on its own thread because the call blocks until the limit, and the container has to be
  // opened while it is still alive.
  std::thread launch([&] { result = CZYRCbHelper::LaunchWebConnect(L" /guid= /lcid=1033 /vekinstalled=0", options); });
  // The running container, held open to read how it ended.
  Halden::UniqueHandle container;
  const bool seen = ZyrTest::WaitFor([&] { return !ContainerRecords(folder_).empty(); }, 20000);
  if (seen) {
    const std::wstring record = ContainerRecords(folder_).front();
    // The process id follows the last hyphen of the path, and _wtoi stops at the dot:
    // "vquicnt-4321.record" gives 4321. Searching from the end keeps hyphens in the folder's path
    // out of it.
    const size_t dash = record.rfind(L'-');
    const DWORD processId = static_cast<DWORD>(_wtoi(record.c_str() + dash + 1));
    // An open handle keeps the exit code readable after the process has ended and its id from
    // being reused.
    container.Reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  }
  // Joined before any fatal assertion, since returning with a joinable thread would terminate the
  // test program. The thread also uses options, win32 and result by reference.
  launch.join();
  ASSERT_TRUE(seen);
  // Reaching the limit is reported as 0, and the 1067 shows only as the container's own exit code.
  // The initial -1 tells a returned 0 from no result.
  EXPECT_EQ(0, result.load());
  EXPECT_EQ(1u, ContainerRecords(folder_).size());
  EXPECT_EQ(1, win32.createCalls.load());
  ASSERT_TRUE(container.IsValid());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(container.Get(), 10000));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(container.Get(), &exitCode));
  EXPECT_EQ(1067u, exitCode);
}

}  // namespace
