/*
 * Starts a program given by a fully qualified path, either with the caller's own token or as a
 * logged-on user, and returns a process handle that the caller must close. RunProcess checks the
 * path and builds the command line, then either uses _RunProcessNormal or tries the active
 * session's token and, if that fails, the token of the running shell. Both user starts enable
 * privileges in this process's token and end in CreateAsUser, which adds the user's profile and
 * environment. A failure returns null with a nonzero error.
 */
#include "system/LastError.h"
#include "launch/CreateProcessHelper.h"

#include <cwchar>
#include <vector>

#include "system/FormatString.h"
#include "log/Log.h"
#include "system/ScopeExit.h"
#include "system/UniqueHandle.h"
#include "launch/LaunchConstants.h"

namespace {

// The last error of a failed call; never 0, so a failure cannot read as success.
using Halden::LastErrorOrInternal;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:" alone names the current folder of drive C, so a program in a drive
// root gets the root itself; no folder at all means the caller's.
std::wstring WorkingFolder(const std::wstring& program) {
  const size_t last = program.find_last_of(L"\\/");
  if (last == std::wstring::npos) return std::wstring();
  std::wstring folder = program.substr(0, last);
  // "C:\a.exe" was cut to "C:" and becomes "C:\"; "C:\Tools\a.exe" was cut to "C:\Tools" and stays
  // so.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

// CreateProcessW and CreateProcessAsUserW may write into the command line they are given, so they
// need a terminated buffer of their own instead of a string's constant text.
std::vector<wchar_t> WritableCopy(const std::wstring& text) {
  std::vector<wchar_t> buffer(text.begin(), text.end());
  buffer.push_back(L'\0');
  return buffer;
}

}  // namespace

// Needs a drive letter, a colon, a separator and at least one more character. "C:\a" passes;
// "C:\", "C:a.exe" and "\\server\share\a.exe" do not.
bool CCPHelper::IsFullyQualifiedPath(const std::wstring& path) {
  if (path.size() < 4) return false;
  const bool driveLetter = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  return driveLetter && path[1] == L':' && IsSeparator(path[2]);
}

// With null the built-in m_api is used. A passed object is not owned and must outlive this one.
CCPHelper::CCPHelper(CVqWin32API* win32) : m_win32(win32 != nullptr ? win32 : &m_api) {}

CCPHelper::~CCPHelper() = default;

// userSession is only compared with 0; another value selects a start as the user but not which
// session. desktop counts only for a start with userSession 0, as the user starts go to
// kInteractiveDesktop.
HANDLE CCPHelper::RunProcess(const wchar_t* path, const wchar_t* parameters, int& error, int userSession,
                             const wchar_t* desktop) {
  error = 0;
  if (path == nullptr || *path == L'\0') {
    error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const std::wstring program(path);
  if (program.size() > Zyr::kProgramPathMaxChars) {
    error = ERROR_FILENAME_EXCED_RANGE;
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to create process (%s). ErrorCode: %u", path, error);
    return nullptr;
  }
  // Only a fully qualified path names one file; anything else would be
  // searched for in other folders than the one that was checked.
  if (!IsFullyQualifiedPath(program)) {
    error = ERROR_INVALID_PARAMETER;
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to create process (%s). ErrorCode: %u", path, error);
    return nullptr;
  }
  // The quotes keep a path with spaces together as the new process's first argument; otherwise
  // "C:\Program Files\a.exe" would be split after "C:\Program".
  std::wstring commandLine = L"\"" + program + L"\"";
  if (parameters != nullptr && *parameters != L'\0') {
    commandLine += L" ";
    commandLine += parameters;
  }
  // A cut parameter text would be another command: refuse instead.
  if (commandLine.size() + 1 > Zyr::kCommandLineChars) {
    // The limit includes the terminating null, so the longest accepted text has kCommandLineChars
    // - 1 characters.
    error = ERROR_INVALID_PARAMETER;
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to create process (%s). ErrorCode: %u", path, error);
    return nullptr;
  }
  const std::wstring folder = WorkingFolder(program);
  const wchar_t* folderArgument = folder.empty() ? nullptr : folder.c_str();

  if (userSession == 0) {
    std::vector<wchar_t> line = WritableCopy(commandLine);
    return _RunProcessNormal(path, line.data(), folderArgument, desktop, error);
  }
  m_win32->Load();
  std::vector<wchar_t> line = WritableCopy(commandLine);
  HANDLE process = _RunProcessAsUserXP(path, line.data(), folderArgument, error);
  if (process != nullptr) return process;
  // The first attempt may have changed the buffer, so the second gets a fresh copy. It also
  // overwrites error: if both fail, the caller sees only the code of the shell attempt.
  line = WritableCopy(commandLine);
  return _RunProcessAsUserNT(path, line.data(), folderArgument, error);
}

HANDLE CCPHelper::_RunProcessNormal(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder,
                                    const wchar_t* desktop, int& error) {
  STARTUPINFOW startupInfo = {};
  startupInfo.cb = sizeof(startupInfo);
  // Declared outside the block because lpDesktop points into it until CreateProcessW returns.
  // Without a desktop name lpDesktop stays null and the new process inherits this process's
  // desktop.
  std::vector<wchar_t> desktopName;
  if (desktop != nullptr && *desktop != L'\0') {
    desktopName = WritableCopy(desktop);
    startupInfo.lpDesktop = desktopName.data();
  }
  PROCESS_INFORMATION information = {};
  // Passing path as the application name means that the program is not searched for by way of the
  // command line. FALSE keeps this process's inheritable handles out of the new one.
  if (!CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, folder,
                      &startupInfo, &information)) {
    // Taken before logging, since the log call may change the last error.
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to create process (%s). ErrorCode: %u", path, error);
    return nullptr;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Successfully created process (%s)", path);
  // Only the process handle goes to the caller; an unclosed thread handle would leak with every
  // start.
  CloseHandle(information.hThread);
  error = 0;
  return information.hProcess;
}

// Stops at the first privilege that cannot be enabled and returns its code, leaving later names
// untried. Those enabled before it stay enabled in the token.
int CCPHelper::EnablePrivilegesForStart(HANDLE ownToken, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    const int result = _AdjustPrivilege(ownToken, name);
    if (result == 0) continue;
    // CreateProcessAsUserW needs this privilege only for a token that the
    // caller may not assign otherwise, and then fails with 1314 itself; a
    // caller without it still gets the call's own verdict.
    if (result == ERROR_NOT_ALL_ASSIGNED && wcscmp(name, SE_ASSIGNPRIMARYTOKEN_NAME) == 0) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"Privilege not held, left to process creation: %s", name);
      continue;
    }
    return result;
  }
  return 0;
}

// Finds the active session, enables the privileges and then asks for that session's user token. An
// error at any step returns null, after which RunProcess turns to the shell's token.
HANDLE CCPHelper::_RunProcessAsUserXP(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder,
                                      int& error) {
  DWORD session = 0;
  const int sessionResult = _IsActiveOrAdminSessionAvailable(session);
  if (sessionResult != 0) {
    error = sessionResult;
    ZYR_LOGF1(LOG_LEVEL_ERROR,
              L"CCPHelper::_RunProcessAsUserXP(): Active Session Is Not Available. GetLastError() returned %d\n",
              sessionResult);
    return nullptr;
  }
  Halden::UniqueHandle ownToken;
  if (!m_win32->OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, ownToken.Put())) {
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"OpenProcessToken failed. ErrorCode: %u", error);
    return nullptr;
  }
  // This must precede WTSQueryUserToken, which demands SE_TCB_NAME. An account that does not hold
  // it, as is usual outside LocalSystem, gets ERROR_NOT_ALL_ASSIGNED here and goes no further.
  const int privileges =
      EnablePrivilegesForStart(ownToken.Get(), {SE_TCB_NAME, SE_ASSIGNPRIMARYTOKEN_NAME, SE_INCREASE_QUOTA_NAME});
  if (privileges != 0) {
    error = privileges;
    return nullptr;
  }
  Halden::UniqueHandle userToken;
  if (!m_win32->WTSQueryUserToken(session, userToken.Put())) {
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"WTSQueryUserToken failed. Session ID = %d, GetLastError = %d", session, error);
    return nullptr;
  }
  DWORD createError = 0;
  HANDLE process = CreateAsUser(userToken.Get(), path, commandLine, folder, createError);
  if (process == nullptr) {
    error = static_cast<int>(createError);
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CreateProcessAsUser for XP failed. GetLastError = %d", error);
    return nullptr;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Successfully created process (%s) in the current users context", path);
  error = 0;
  return process;
}

// Takes the user's token from the running shell process instead of from the session service, so it
// works without SE_TCB_NAME but only while a shell is running.
HANDLE CCPHelper::_RunProcessAsUserNT(const wchar_t* path, wchar_t* commandLine, const wchar_t* folder,
                                      int& error) {
  DWORD shellPid = 0;
  const int shellResult = _GetShellPid(shellPid);
  if (shellResult != 0) {
    error = shellResult;
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: _GetShellPid returned %u", shellResult);
    return nullptr;
  }
  if (shellPid == 0) {
    error = ERROR_FILE_NOT_FOUND;
    ZYR_LOG(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: _GetShellPid = 0");
    return nullptr;
  }
  Halden::UniqueHandle shell(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellPid));
  if (!shell) {
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: OpenProcess(%u) failed. GetLastError = %u",
              shellPid, error);
    return nullptr;
  }
  Halden::UniqueHandle shellToken;
  // Creating a process with the token needs the assign, duplicate and query rights; loading the
  // user's profile needs the impersonate right as well.
  if (!m_win32->OpenProcessToken(shell.Get(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY,
                                 shellToken.Put())) {
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: OpenProcessToken on the shell failed. GetLastError = %u",
              error);
    return nullptr;
  }
  Halden::UniqueHandle ownToken;
  if (!m_win32->OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, ownToken.Put())) {
    error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: OpenProcessToken failed. GetLastError = %u", error);
    return nullptr;
  }
  const int privileges = EnablePrivilegesForStart(ownToken.Get(), {SE_ASSIGNPRIMARYTOKEN_NAME, SE_INCREASE_QUOTA_NAME});
  if (privileges != 0) {
    error = privileges;
    return nullptr;
  }
  DWORD createError = 0;
  HANDLE process = CreateAsUser(shellToken.Get(), path, commandLine, folder, createError);
  if (process == nullptr) {
    error = static_cast<int>(createError);
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CCPHelper::_RunProcessAsUserNT: CreateProcessAsUser failed. GetLastError = %u",
              error);
    return nullptr;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Successfully created process (%s) in the current users context", path);
  error = 0;
  return process;
}

// Returns a process handle that the caller owns and leaves token open. error is 0 exactly when the
// process was created.
HANDLE CCPHelper::CreateAsUser(HANDLE token, const wchar_t* path, wchar_t* commandLine, const wchar_t* folder,
                               DWORD& error) {
  STARTUPINFOW startupInfo = {};
  startupInfo.cb = sizeof(startupInfo);
  // Named explicitly because a null desktop would be inherited from this process, and a service's
  // desktop is not the one the user sees. The buffer must live until the call below returns.
  std::vector<wchar_t> desktopName = WritableCopy(Zyr::kInteractiveDesktop);
  startupInfo.lpDesktop = desktopName.data();

  HANDLE profile = nullptr;
  // Neither part is required: without a profile the start goes on, and with a null environment the
  // new process gets a copy of this process's variables.
  void* environment = _LoadProfileAndEnvironment(token, &profile);
  PROCESS_INFORMATION information = {};
  // CREATE_UNICODE_ENVIRONMENT must be set because CreateEnvironmentBlock makes a Unicode block,
  // which would otherwise be read as ANSI text.
  const BOOL created = m_win32->CreateProcessAsUserW(token, path, commandLine, nullptr, nullptr, FALSE,
                                                     CREATE_UNICODE_ENVIRONMENT, environment, folder, &startupInfo,
                                                     &information);
  // Saved at once, since the cleanup below may overwrite the last error.
  error = created ? 0 : LastErrorOrInternal();
  // The new process has its own copy by now, so the block can go whether or not the start
  // succeeded.
  if (environment != nullptr) DestroyEnvironmentBlock(environment);
  // The user's own logon keeps the profile loaded for the new process; our
  // reference would otherwise stay until this process ends, one per start.
  if (profile != nullptr && !m_win32->UnloadUserProfile(token, profile)) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Could not unload user profile. Error: %d", static_cast<int>(GetLastError()));
  }
  if (!created) return nullptr;
  CloseHandle(information.hThread);
  return information.hProcess;
}

// A failed step is logged and does not stop the rest, so *profile and the result can each be null
// independently. The caller unloads the one and destroys the other. The profile is loaded first
// because the user's own variables are read from its registry hive.
void* CCPHelper::_LoadProfileAndEnvironment(HANDLE token, HANDLE* profile) {
  *profile = nullptr;
  DWORD needed = 0;
  // Called without a buffer only to learn the size. It is expected to fail, so its result is
  // ignored and needed alone is used.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> userBuffer(needed > 0 ? needed : 1);
  if (needed > 0 && GetTokenInformation(token, TokenUser, userBuffer.data(), needed, &needed)) {
    // User.Sid points into userBuffer, behind the structure, so the buffer must stay in place
    // until the account lookup is done.
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(userBuffer.data());
    wchar_t name[512] = {};
    wchar_t domain[512] = {};
    DWORD nameChars = 512;
    DWORD domainChars = 512;
    SID_NAME_USE use = SidTypeUnknown;
    if (LookupAccountSidW(nullptr, user->User.Sid, name, &nameChars, domain, &domainChars, &use)) {
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Got user name: %s", name);
      PROFILEINFOW information = {};
      information.dwSize = sizeof(information);
      // PI_NOUI keeps profile errors from opening a message box, which could block a process that
      // nobody is watching.
      information.dwFlags = PI_NOUI;
      information.lpUserName = name;
      if (m_win32->LoadUserProfileW(token, &information)) {
        *profile = information.hProfile;
      } else {
        ZYR_LOGF1(LOG_LEVEL_ERROR, L"Could not Load user profile. Error: %d", static_cast<int>(GetLastError()));
      }
    } else {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"LookupAccountSid failed. Error: %d", static_cast<int>(GetLastError()));
    }
  } else {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"GetTokenInformation failed. Error: %d", static_cast<int>(GetLastError()));
  }
  void* environment = nullptr;
  // FALSE leaves this process's own variables out of the user's block.
  if (!CreateEnvironmentBlock(&environment, token, FALSE)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"CreateEnvironmentBlock failed. Error: %d", static_cast<int>(GetLastError()));
    return nullptr;
  }
  return environment;
}

// Picks the first session in state WTSActive; disconnected ones are logged but never chosen. With
// session 1 disconnected and 2 and 3 active the result is 2, and with none active it is
// ERROR_NO_SUCH_LOGON_SESSION.
int CCPHelper::_IsActiveOrAdminSessionAvailable(DWORD& session) {
  m_win32->Load();
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!m_win32->WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    const int error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"WTSEnumerateSessions failed: GetLastError() returned %d\n", error);
    return error;
  }
  // Covers the return inside the loop as well as the one after it. entry refers into this array,
  // so the session id is copied out before the array is freed.
  auto freeSessions = Halden::MakeScopeExit([&] { m_win32->WTSFreeMemory(sessions); });
  for (DWORD i = 0; i < count; ++i) {
    const WTS_SESSION_INFOW& entry = sessions[i];
    if (entry.State == WTSActive) {
      ZYR_LOGF2(LOG_LEVEL_NORMAL, L"_IsActiveOrAdminSessionAvailable: Active SessionId = %u, State = %u\n",
                entry.SessionId, static_cast<unsigned>(entry.State));
      session = entry.SessionId;
      return 0;
    }
    if (entry.State == WTSDisconnected) {
      ZYR_LOGF2(LOG_LEVEL_NORMAL, L"_IsActiveOrAdminSessionAvailable: SessionId = %u, State = %u\n",
                entry.SessionId, static_cast<unsigned>(entry.State));
    }
  }
  return ERROR_NO_SUCH_LOGON_SESSION;
}

// Reads the configured shell and reduces it to a file name that can be compared with process
// images. shellName is empty on every failure.
int CCPHelper::_GetShellProgram(std::wstring& shellName) {
  shellName.clear();
  // The value that Winlogon itself reads: the 64-bit view on 64-bit Windows.
  Halden::UniqueRegKey key;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kWinlogonKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                              key.Put());
  if (result != ERROR_SUCCESS) return static_cast<int>(result);
  // The buffer has a fixed size, so a longer value makes RegGetValueW fail and its code is
  // returned. On success that function guarantees a terminating null, which lets the data be read
  // as a string below.
  std::vector<wchar_t> value(Zyr::kShellValueChars, L'\0');
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  result = RegGetValueW(key.Get(), nullptr, Zyr::kValueShell, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
  if (result != ERROR_SUCCESS) return static_cast<int>(result);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"The shell program is: %s", value.data());
  std::wstring shell(value.data());
  // "C:\Windows\explorer.exe" becomes "explorer.exe"; a value without a backslash is kept whole.
  // One that ends in a backslash leaves nothing and is refused below.
  const size_t last = shell.find_last_of(L'\\');
  if (last != std::wstring::npos) shell = shell.substr(last + 1);
  if (shell.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Trying to get PID of the Shell. The shell name is EMPTY");
    return ERROR_INVALID_PARAMETER;
  }
  shellName = shell;
  return 0;
}

// Walks the process list and returns the first process whose file name equals the configured
// shell's. processId is 0 unless the result is 0.
int CCPHelper::_GetShellPid(DWORD& processId) {
  processId = 0;
  std::wstring shell;
  const int shellResult = _GetShellProgram(shell);
  if (shellResult != 0) return shellResult;

  m_win32->Load();
  std::vector<DWORD> ids(Zyr::kProcessIdSlots, 0);
  DWORD bytes = 0;
  if (!m_win32->EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) {
    const int error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"EnumProcesses failed. ErrorCode: %u", error);
    return error;
  }
  // bytes tells how much was filled in, so 400 bytes are 100 ids.
  const DWORD count = bytes / sizeof(DWORD);
  for (DWORD i = 0; i < count && i < ids.size(); ++i) {
    // The image name comes from QueryFullProcessImageNameW: module lists of
    // 64-bit processes (the shell on 64-bit Windows) cannot be read from
    // this 32-bit process.
    Halden::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]));
    if (!process) {
      ZYR_LOGF2(LOG_LEVEL_NORMAL, L"OpenProcess(%u) failed. ErrorCode: %u", ids[i], GetLastError());
      // Some processes cannot be opened, such as the idle process with id 0, and others end during
      // the walk; one of them must not stop the search.
      continue;
    }
    wchar_t image[1024] = {};
    // Goes in as the buffer's capacity and comes back as the length, so it has to be set anew for
    // each process.
    DWORD chars = 1024;
    if (!QueryFullProcessImageNameW(process.Get(), 0, image, &chars)) {
      ZYR_LOGF2(LOG_LEVEL_NORMAL, L"QueryFullProcessImageName(%u) failed. ErrorCode: %u", ids[i], GetLastError());
      continue;
    }
    const wchar_t* baseName = image;
    for (const wchar_t* p = image; *p != L'\0'; ++p) {
      if (*p == L'\\') baseName = p + 1;
    }
    // Ordinal and without regard to case, so "Explorer.EXE" matches "explorer.exe" whatever the
    // system locale.
    if (CompareStringOrdinal(baseName, -1, shell.c_str(), -1, TRUE) == CSTR_EQUAL) {
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"The Current Shell PID = %u", ids[i]);
      processId = ids[i];
      return 0;
    }
  }
  ZYR_LOG(LOG_LEVEL_ERROR, L"Could not find the Shell PID");
  return ERROR_FILE_NOT_FOUND;
}

// Enables a single privilege in token, which must have been opened with TOKEN_ADJUST_PRIVILEGES.
// The result is 0 only if the privilege is really enabled.
int CCPHelper::_AdjustPrivilege(HANDLE token, const wchar_t* name) {
  if (token == nullptr || name == nullptr || *name == L'\0') return ERROR_INVALID_PARAMETER;
  m_win32->Load();
  // The numeric id of a privilege can differ between systems and restarts, so it is looked up by
  // name on each call.
  LUID luid = {};
  if (!m_win32->LookupPrivilegeValueW(nullptr, name, &luid)) {
    const int error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"LookupPrivilegeValue() failed. ErrorCode: %u", error);
    return error;
  }
  TOKEN_PRIVILEGES privileges = {};
  // With one privilege per call, ERROR_NOT_ALL_ASSIGNED can only mean this one.
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = luid;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // Cleared so that a code left by an earlier call cannot be taken for this call's verdict, which
  // is read from the last error even on success.
  SetLastError(ERROR_SUCCESS);
  if (!m_win32->AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr)) {
    const int error = static_cast<int>(LastErrorOrInternal());
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"AdjustTokenPrivileges failed. ErrorCode: %u", error);
    return error;
  }
  // The call succeeds for a privilege that the token does not hold; only
  // the last error tells that nothing was enabled.
  if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"AdjustTokenPrivileges failed. ErrorCode: %u", ERROR_NOT_ALL_ASSIGNED);
    return ERROR_NOT_ALL_ASSIGNED;
  }
  return 0;
}
