/*
 * Checks CCPHelper, which starts programs either directly or in a user's session, by launching a
 * small child program and reading the record it writes. FakeWin32 takes the place of selected
 * system calls to simulate sessions, missing privileges and failed creation, and counts the calls
 * that have to balance. A start in a user session first tries the active session's user and then
 * the shell's user. The tests follow that path through error codes, recorded calls, and the
 * child's command line, folder and exit code.
 */
#include "launch/CreateProcessHelper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using Halden::UniqueHandle;
using ZyrTest::ReadChildRecord;
using ZyrTest::TempFolder;
using ZyrTest::WaitForChildRecord;

// Cuts each character down to a char, which is good enough for ASCII text in failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Answers for the conditions that Wine cannot produce (sessions, a refused
// user token, privileges not held, no shell) and counts profile loads; every
// other call is the real one.
class FakeWin32 : public CVqWin32API {
 public:
  // Load runs before any of the overrides below can forward a call to the base class.
  FakeWin32() { Load(); }

  // Sessions as WTSEnumerateSessionsW reports them.
  std::vector<WTS_SESSION_INFOW> sessions;
  bool enumerateFails = false;
  // Kept apart from the flag so that a call can fail while the last error is 0.
  DWORD enumerateError = 0;
  int frees = 0;

  DWORD queryTokenError = 0;  // non-zero: WTSQueryUserToken fails with it
  // A session is noted before the token is granted or refused, so refused requests appear here as
  // well.
  std::vector<ULONG> queriedSessions;

  std::set<std::wstring> privilegesNotHeld;
  std::vector<std::wstring> privilegesAsked;

  bool noShell = false;  // EnumProcesses lists only this process

  bool createFails = false;
  DWORD createError = 0;
  // Counts attempts, including those made to fail.
  int createCalls = 0;

  // Goes up only when a load succeeds, since a failed load leaves nothing to unload. The tests
  // compare it with the number of unloads.
  int profileLoads = 0;
  int profileUnloads = 0;

  // Hands out the vector's own storage instead of allocated memory. The vector must therefore stay
  // unchanged while the caller uses the list, and WTSFreeMemory may count the call but not free
  // anything. An empty vector is still a successful listing, and the caller is expected to free
  // that too.
  BOOL WTSEnumerateSessionsW(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW** list, DWORD* count) override {
    if (enumerateFails) {
      SetLastError(enumerateError);
      return FALSE;
    }
    *list = sessions.data();
    *count = static_cast<DWORD>(sessions.size());
    return TRUE;
  }
  void WTSFreeMemory(void*) override { ++frees; }

  BOOL WTSQueryUserToken(ULONG session, HANDLE* token) override {
    queriedSessions.push_back(session);
    if (queryTokenError != 0) {
      SetLastError(queryTokenError);
      return FALSE;
    }
    // Stands in for the session user's token with a copy of this process's own, so the child runs
    // as the current user. The copy must be a primary token because CreateProcessAsUserW needs
    // one. The caller owns it and has to close it.
    HANDLE own = nullptr;
    if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return FALSE;
    const BOOL duplicated =
        DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token);
    // Closes just the source handle; the duplicate is independent of it. The result was saved
    // first because the close comes in between.
    CloseHandle(own);
    return duplicated;
  }

  // Changes nothing in the token. It looks at the first entry of the request alone, turns its LUID
  // back into a name and uses that name to choose the answer.
  BOOL AdjustTokenPrivileges(HANDLE, BOOL, TOKEN_PRIVILEGES* state, DWORD, TOKEN_PRIVILEGES*, DWORD*) override {
    // Zeroed so that a failed lookup leaves an empty name instead of stray characters.
    wchar_t name[64] = {};
    DWORD chars = 64;
    LookupPrivilegeNameW(nullptr, &state->Privileges[0].Luid, name, &chars);
    privilegesAsked.push_back(name);
    // As the real call: success, with the last error telling what was not held.
    SetLastError(privilegesNotHeld.count(name) != 0 ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
  }

  BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* returned) override {
    if (!noShell) return CVqWin32API::EnumProcesses(ids, bytes, returned);
    // The test's own process isn't the shell, so a search by image name through this list finds
    // nothing.
    ids[0] = GetCurrentProcessId();
    *returned = sizeof(DWORD);
    return TRUE;
  }

  BOOL CreateProcessAsUserW(HANDLE token, const wchar_t* application, wchar_t* commandLine,
                            SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                            BOOL inherit, DWORD flags, void* environment, const wchar_t* folder,
                            STARTUPINFOW* startupInfo, PROCESS_INFORMATION* information) override {
    ++createCalls;
    // The attempt has been counted by now. With createError 0 this returns FALSE and no last
    // error, a case the helper has to turn into a real error code.
    if (createFails) {
      SetLastError(createError);
      return FALSE;
    }
    return CVqWin32API::CreateProcessAsUserW(token, application, commandLine, processAttributes, threadAttributes,
                                             inherit, flags, environment, folder, startupInfo, information);
  }

  BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile) override {
    const BOOL loaded = CVqWin32API::LoadUserProfileW(token, profile);
    if (loaded) ++profileLoads;
    return loaded;
  }
  BOOL UnloadUserProfile(HANDLE token, HANDLE profile) override {
    ++profileUnloads;
    return CVqWin32API::UnloadUserProfile(token, profile);
  }
};

// Everything but the id and state stays zero, including the station name pointer.
WTS_SESSION_INFOW Session(DWORD id, WTS_CONNECTSTATE_CLASS state) {
  WTS_SESSION_INFOW info = {};
  info.SessionId = id;
  info.State = state;
  return info;
}

// Gives each test its own folder holding a copy of the child program and the path of the record
// that the child writes. Using a copy means the program's path and folder are known exactly.
class CCPHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    child_ = temp_.File(L"zyrchild.exe");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // child program.
    ASSERT_TRUE(ZyrTest::CopyChildProgram(child_));
    record_ = temp_.File(L"record.txt");
  }

  // The quotes keep the path one argument even if the temporary folder's name contains spaces.
  std::wstring OutArgument() const { return L"/out:\"" + record_ + L"\""; }

  // Waits for a started child and closes its handle; its exit code.
  static DWORD Finish(HANDLE process) {
    // Takes ownership, so the handle is closed on each way out. A null handle gives 0xFFFFFFFF,
    // which no test expects. If the child is still running after the wait, the code read is
    // STILL_ACTIVE (259), and the comparison in the test fails as well.
    UniqueHandle owner(process);
    if (!owner) return 0xFFFFFFFF;
    WaitForSingleObject(process, 60000);
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process, &exitCode);
    return exitCode;
  }

  TempFolder temp_;
  std::wstring child_;
  std::wstring record_;
};

TEST(CCPHelperPathTest, OnlyLocalPathsWithDriveAndRootAreFullyQualified) {
  struct Case {
    std::wstring path;
    bool expected;
  };
  const Case cases[] = {
      {L"C:\\x.exe", true},
      {L"c:\\dir\\x.exe", true},
      {L"Z:/dir/x.exe", true},
      {L"C:\\dir\\..\\x.exe", true},
      {L"C:x.exe", false},      // drive-relative
      {L"\\dir\\x.exe", false}, // rooted on the current drive
      {L"x.exe", false},
      {L".\\x.exe", false},
      {L"\\\\server\\share\\x.exe", false},
      {L"C:\\", false},
      {L"1:\\x.exe", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CCPHelper::IsFullyQualifiedPath(c.path)) << Narrow(c.path);
  }
}

TEST(CCPHelperSessionTest, FirstActiveSessionIsChosenAndTheListIsFreed) {
  struct Case {
    const char* name;
    std::vector<WTS_SESSION_INFOW> sessions;
    bool enumerateFails;
    DWORD enumerateError;
    int expectedResult;
    DWORD expectedSession;
    int expectedFrees;
  };
  // Connected isn't active: with sessions 0, 4, 6 and 7 the first two are passed over and 6 is
  // chosen before 7. A successful listing is freed once even when it is empty, a failed one not at
  // all. A failure with last error 0 must come back as 1359, because 0 would read as success.
  const Case cases[] = {
      {"none", {}, false, 0, 1312, 0, 1},
      {"one active", {Session(1, WTSActive)}, false, 0, 0, 1, 1},
      {"disconnected before active", {Session(2, WTSDisconnected), Session(3, WTSActive)}, false, 0, 0, 3, 1},
      {"only disconnected", {Session(2, WTSDisconnected)}, false, 0, 1312, 0, 1},
      {"first of two active",
       {Session(0, WTSDisconnected), Session(4, WTSConnected), Session(6, WTSActive), Session(7, WTSActive)},
       false, 0, 0, 6, 1},
      {"listing refused", {}, true, ERROR_ACCESS_DENIED, 5, 0, 0},
      {"listing fails without an error", {}, true, 0, 1359, 0, 0},
  };
  for (const Case& c : cases) {
    FakeWin32 win32;
    win32.sessions = c.sessions;
    win32.enumerateFails = c.enumerateFails;
    win32.enumerateError = c.enumerateError;
    // The helper works through this pointer, so win32 is declared first and outlives it.
    CCPHelper helper(&win32);
    DWORD session = 0;
    EXPECT_EQ(c.expectedResult, helper._IsActiveOrAdminSessionAvailable(session)) << c.name;
    EXPECT_EQ(c.expectedSession, session) << c.name;
    EXPECT_EQ(c.expectedFrees, win32.frees) << c.name;
  }
}

TEST(CCPHelperPrivilegeTest, PrivilegeThatIsNotHeldIsNotReportedAsEnabled) {
  // The real calls: under Wine as on Windows an administrator's token holds
  // SeIncreaseQuotaPrivilege but not SeAssignPrimaryTokenPrivilege.
  UniqueHandle token;
  // Changing privileges needs the adjust right, and reading back their previous state needs the
  // query right.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put()));
  struct Case {
    HANDLE token;
    const wchar_t* name;
    int expected;
  };
  // AdjustTokenPrivileges succeeds even when the token doesn't hold the privilege and tells so
  // only through the last error. The 1300 row would become 0 if the helper looked at the return
  // value alone.
  const Case cases[] = {
      {token.Get(), SE_INCREASE_QUOTA_NAME, 0},
      {token.Get(), SE_ASSIGNPRIMARYTOKEN_NAME, 1300},
      {token.Get(), L"SeNoSuchPrivilege", 1313},
      {token.Get(), L"", 87},
      {token.Get(), nullptr, 87},
      {nullptr, SE_INCREASE_QUOTA_NAME, 87},
  };
  CCPHelper helper;
  for (const Case& c : cases) {
    // The null check matters because building a std::wstring from a null pointer is undefined.
    EXPECT_EQ(c.expected, helper._AdjustPrivilege(c.token, c.name)) << (c.name ? Narrow(c.name) : "null");
  }
}

TEST(CCPHelperShellTest, ShellProcessIsFoundByItsImageName) {
  ASSERT_TRUE(ZyrTest::EnsureDesktopShell());
  // The shell is found by its image name, which can be read from processes
  // of either width (module lists of 64-bit processes cannot be).
  CCPHelper helper;
  std::wstring shell;
  ASSERT_EQ(0, helper._GetShellProgram(shell));
  EXPECT_FALSE(shell.empty());
  DWORD pid = 0;
  EXPECT_EQ(0, helper._GetShellPid(pid));
  EXPECT_NE(0u, pid);

  FakeWin32 win32;
  win32.noShell = true;
  CCPHelper noShell(&win32);
  // A non-zero start shows that a failed search sets the output to 0 and doesn't just leave it
  // alone.
  pid = 7;
  EXPECT_EQ(2, noShell._GetShellPid(pid));
  EXPECT_EQ(0u, pid);
}

TEST_F(CCPHelperTest, UserSessionStartFallsBackFromTheActiveSessionToTheShell) {
  ASSERT_TRUE(ZyrTest::EnsureDesktopShell());
  struct Case {
    const char* name;
    std::vector<WTS_SESSION_INFOW> sessions;
    DWORD queryTokenError;
    std::set<std::wstring> notHeld;
    bool noShell;
    int expectedError;
    std::vector<ULONG> expectedQueries;  // the active-session attempt asked for these sessions' tokens
  };
  // The active session is second in the list, so a query for session 1 shows that the state was
  // looked at, not the position.
  const std::vector<WTS_SESSION_INFOW> active = {Session(3, WTSDisconnected), Session(1, WTSActive)};
  const Case cases[] = {
      {"active session", active, 0, {}, false, 0, {1}},
      {"active session, shell missing", active, 0, {}, true, 0, {1}},
      {"no active session: the shell's user", {Session(3, WTSDisconnected)}, 0, {}, false, 0, {}},
      {"no active session, no shell", {}, 0, {}, true, 2, {}},
      {"user token refused: the shell's user", active, ERROR_PRIVILEGE_NOT_HELD, {}, false, 0, {1}},
      {"user token refused, no shell", active, ERROR_PRIVILEGE_NOT_HELD, {}, true, 2, {1}},
      // SeTcbPrivilege is needed for the user token only.
      {"no SeTcb: the shell's user", active, 0, {SE_TCB_NAME}, false, 0, {}},
      {"no SeTcb, no shell", active, 0, {SE_TCB_NAME}, true, 2, {}},
      // SeIncreaseQuotaPrivilege is needed by both attempts.
      {"no SeIncreaseQuota", active, 0, {SE_INCREASE_QUOTA_NAME}, false, 1300, {}},
      // Process creation decides itself whether it needs SeAssignPrimaryToken.
      {"no SeAssignPrimaryToken", active, 0, {SE_ASSIGNPRIMARYTOKEN_NAME}, true, 0, {1}},
  };
  for (const Case& c : cases) {
    // Removes the record of the previous case; otherwise a start that never happened could be
    // judged by old content.
    DeleteFileW(record_.c_str());
    FakeWin32 win32;
    win32.sessions = c.sessions;
    win32.queryTokenError = c.queryTokenError;
    win32.privilegesNotHeld = c.notHeld;
    win32.noShell = c.noShell;
    // Starts at a value that no case expects, so the 0 of a successful start must have been
    // written by RunProcess.
    int error = -1;
    HANDLE process;
    {
      // The helper is destroyed before the checks. The returned process handle has to outlive it,
      // and its profile unloads must have happened by then.
      CCPHelper helper(&win32);
      // The last argument 1 asks for a start in a user session. Exit code 4 can't be confused with
      // a default of 0.
      process = helper.RunProcess(child_.c_str(), (OutArgument() + L" /exit:4").c_str(), error, 1);
    }
    EXPECT_EQ(c.expectedError, error) << c.name;
    EXPECT_EQ(c.expectedQueries, win32.queriedSessions) << c.name;
    EXPECT_EQ(win32.profileLoads, win32.profileUnloads) << c.name << ": a loaded profile was kept";
    if (c.expectedError == 0) {
      EXPECT_NE(nullptr, process) << c.name;
      EXPECT_EQ(4u, Finish(process)) << c.name;
      // The helper builds the command line from the quoted program path, one space and the
      // parameters unchanged.
      EXPECT_EQ(L"\"" + child_ + L"\" " + OutArgument() + L" /exit:4", ReadChildRecord(record_)[L"commandline"])
          << c.name;
      // One creation even in the fallback rows: there the first attempt ends at the privilege or
      // the token, before it gets to create anything.
      EXPECT_EQ(1, win32.createCalls) << c.name;
    } else {
      EXPECT_EQ(nullptr, process) << c.name;
      EXPECT_EQ(0, win32.createCalls) << c.name;
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record_.c_str())) << c.name;
    }
  }
}

TEST_F(CCPHelperTest, FailedUserSessionCreationReportsAnErrorAndReleasesTheProfile) {
  ASSERT_TRUE(ZyrTest::EnsureDesktopShell());
  struct Case {
    DWORD createError;
    int expectedError;
  };
  // A failure without a last error must not read as success.
  const Case cases[] = {{ERROR_ACCESS_DENIED, 5}, {0, 1359}};
  for (const Case& c : cases) {
    FakeWin32 win32;
    // Token and privileges are granted, so both attempts get as far as creation and fail there.
    win32.sessions = {Session(1, WTSActive)};
    win32.createFails = true;
    win32.createError = c.createError;
    int error = -1;
    CCPHelper helper(&win32);
    EXPECT_EQ(nullptr, helper.RunProcess(child_.c_str(), L"", error, 1));
    EXPECT_EQ(c.expectedError, error);
    EXPECT_EQ(2, win32.createCalls) << "the active session's user, then the shell's";
    // Without this the comparison below would also hold if no profile had been loaded at all, as 0
    // equals 0.
    EXPECT_GT(win32.profileLoads, 0);
    EXPECT_EQ(win32.profileLoads, win32.profileUnloads);
  }
}

TEST_F(CCPHelperTest, WorkingFolderIsTheProgramsFolderAndARootIsARoot) {
  ASSERT_TRUE(ZyrTest::EnsureDesktopShell());
  // A program in a drive root runs in that root, not in the drive's current folder.
  const std::wstring rootCopy = L"C:\\" + ZyrTest::UniqueName(L"zyrchild") + L".exe";
  ASSERT_TRUE(ZyrTest::CopyChildProgram(rootCopy));
  struct Case {
    std::wstring program;
    std::wstring expectedFolder;
  };
  // The temporary folder is expected as its plain path, but the root has to keep its backslash,
  // since C: alone means the current folder of that drive.
  const Case cases[] = {{child_, temp_.Path()}, {rootCopy, L"C:\\"}};
  for (const Case& c : cases) {
    // Covers the direct start (0) and the start in a user session (1), which must choose the same
    // folder.
    for (int userSession = 0; userSession <= 1; ++userSession) {
      DeleteFileW(record_.c_str());
      int error = -1;
      CCPHelper helper;
      HANDLE process = helper.RunProcess(c.program.c_str(), OutArgument().c_str(), error, userSession);
      EXPECT_EQ(0, error) << Narrow(c.program);
      EXPECT_EQ(0u, Finish(process));
      EXPECT_EQ(c.expectedFolder, ReadChildRecord(record_)[L"folder"]) << Narrow(c.program) << " " << userSession;
    }
  }
  // This copy lies outside the temporary folder, so it needs its own removal. Finish has waited
  // for the child by now, and a running program's file couldn't be deleted.
  DeleteFileW(rootCopy.c_str());
}

TEST_F(CCPHelperTest, OverlongCommandLineOrPathIsRefusedNotCut) {
  // The command line holds at most 1,039 characters and its terminator.
  const std::wstring head = L"\"" + child_ + L"\" " + OutArgument() + L" ";
  // The full line is head plus the run of x, so the padding is 1039 minus head's length and the
  // total is exactly 1039. This needs head to be no longer than 1039, since the unsigned
  // subtraction would wrap.
  const std::wstring fits = OutArgument() + L" " + std::wstring(1039 - head.size(), L'x');
  ASSERT_EQ(1039u, (L"\"" + child_ + L"\" " + fits).size());

  int error = -1;
  CCPHelper helper;
  HANDLE process = helper.RunProcess(child_.c_str(), fits.c_str(), error, 0);
  EXPECT_EQ(0, error);
  EXPECT_EQ(0u, Finish(process));
  EXPECT_EQ(L"\"" + child_ + L"\" " + fits, ReadChildRecord(record_)[L"commandline"]);

  // The accepted start left a record, which has to go before the final check that no refused start
  // produced one.
  DeleteFileW(record_.c_str());
  struct Case {
    std::wstring program;
    std::wstring parameters;
    int expectedError;
  };
  const Case cases[] = {
      {child_, fits + L"y", 87},
      {L"C:\\" + std::wstring(256, L'a') + L".exe", L"", 206},
      {L"", L"", 87},
      {L"zyrchild.exe", L"", 87},
  };
  for (const Case& c : cases) {
    error = -1;
    EXPECT_EQ(nullptr, helper.RunProcess(c.program.c_str(), c.parameters.c_str(), error, 0));
    EXPECT_EQ(c.expectedError, error) << c.program.size() << " " << c.parameters.size();
  }
  error = -1;
  EXPECT_EQ(nullptr, helper.RunProcess(nullptr, nullptr, error, 0));
  EXPECT_EQ(87, error);
  // Refused starts return no handle to wait on, so the test allows some time for a record to turn
  // up before it concludes that no child ran.
  EXPECT_FALSE(WaitForChildRecord(record_, 300));
}

}  // namespace
