/*
 * Runs a piece of work and signals an event when it is done; the concrete task starts a program.
 * Run calls Execute, which hands the stored path, parameters and session flag to runProcess. There
 * the path is resolved, must be fully qualified, is opened and, unless switched off, checked for
 * its signature before CCPHelper creates the process. Setters take effect only if called before
 * Run. The process handle stays with the object until the next start, CloseProcessHandle or
 * destruction.
 */
#include "system/LastError.h"
#include "launch/Task.h"

#include "trust/CheckFileSignature.h"
#include "launch/CreateProcessHelper.h"
#include "system/FormatString.h"
#include "log/Log.h"
#include "launch/LaunchConstants.h"

namespace {

using Halden::LastErrorOrInternal;

}  // namespace

// --- CTask ---------------------------------------------------------------------------

CTask::CTask() : m_result(ERROR_INTERNAL_ERROR) {
  // A manual-reset event, at first not signaled: one completion releases all waiters, and a Wait
  // that comes after the run returns at once.
  m_completionEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_creationError = m_completionEvent ? 0 : LastErrorOrInternal();
}

CTask::~CTask() {
  if (m_resetOnDestroy && m_completionEvent) ResetEvent(m_completionEvent.Get());
}

int CTask::Run() {
  // Cleared first, so that a Wait during a second run does not pass on the signal of the first.
  if (m_completionEvent) ResetEvent(m_completionEvent.Get());
  m_result = Execute();
  // Set only after m_result is stored, so a thread released by Wait reads this run's result from
  // GetResult.
  if (m_completionEvent) SetEvent(m_completionEvent.Get());
  return m_result;
}

DWORD CTask::Wait() { return WaitForSingleObject(m_completionEvent.Get(), INFINITE); }

int CTask::GetResult() { return m_result; }

int CTask::GetModuleFolder(std::wstring& folder) {
  wchar_t name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
  // A length of MAX_PATH means the name was cut off; a folder taken from it could be wrong, so it
  // counts as a failure and folder stays unchanged.
  if (length == 0 || length >= MAX_PATH) return static_cast<int>(LastErrorOrInternal());
  const std::wstring path(name, length);
  const size_t last = path.find_last_of(L'\\');
  if (last == std::wstring::npos) return ERROR_INTERNAL_ERROR;
  // For "C:\App\a.exe" the last backslash is at 6, which gives "C:\App". A program in the root of
  // a drive gives "C:", which ResolveRelativePath completes with its backslash.
  folder = path.substr(0, last);
  return 0;
}

int CTask::ResolveRelativePath(std::wstring& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  if (path.compare(0, 2, L".\\") != 0) return ERROR_NOT_FOUND;
  std::wstring folder;
  if (GetModuleFolder(folder) != 0) return ERROR_NOT_FOUND;
  // Only the leading ".\" names the program's folder; a later one (as in
  // "..\") belongs to the rest of the path.
  path = folder + L"\\" + path.substr(2);
  return 0;
}

int CTask::ExpandEnvironmentVariable(std::wstring& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const size_t first = path.find(L'%');
  if (first == std::wstring::npos) return ERROR_NOT_FOUND;
  const size_t second = path.find(L'%', first + 1);
  if (second == std::wstring::npos) return ERROR_INVALID_PARAMETER;
  // In "%ProgramFiles%\a.exe" the signs are at 0 and 13, so the name is the 12 characters from 1,
  // and the replacement below covers 14 characters. "%%" has an empty name and is refused.
  const std::wstring name = path.substr(first + 1, second - first - 1);
  if (name.empty()) return ERROR_ENVVAR_NOT_FOUND;

  // An unset or too long variable leaves the path as it was, so that the
  // start fails on it rather than on a path that means another folder.
  wchar_t value[Zyr::kEnvironmentValueMaxChars + 1] = {};
  // A length of 0 is returned both for an unset variable and for an empty one. Clearing the last
  // error first keeps an old 203 from making an empty value look unset; an empty value simply
  // removes the token.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value, Zyr::kEnvironmentValueMaxChars + 1);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return ERROR_ENVVAR_NOT_FOUND;
  // When the buffer is too small, the call returns the size needed with terminator: a value of 260
  // characters gives 261, while one of 259 still fits.
  if (length > Zyr::kEnvironmentValueMaxChars) return ERROR_ENVVAR_NOT_FOUND;

  // Only the token itself is replaced: the same letters elsewhere in the path
  // and any other "%" are part of the path.
  path.replace(first, second - first + 1, value, length);
  return 0;
}

// --- CTaskExe ------------------------------------------------------------------------

CTaskExe::CTaskExe(const std::wstring& path, const std::wstring& parameters)
    : m_path(path), m_parameters(parameters) {}

CTaskExe::~CTaskExe() = default;

int CTaskExe::Execute() { return runProcess(m_path, m_parameters, m_runInUserSession); }

void CTaskExe::SetWaitForCompletion(DWORD milliseconds) {
  m_waitForCompletion = true;
  m_waitLimitMs = milliseconds;
}

void CTaskExe::SetRunInUserSession(int flag) { m_runInUserSession = flag; }

void CTaskExe::SetDesktop(const std::wstring& desktop) { m_desktop = desktop; }

void CTaskExe::SetPriority(DWORD priorityClass) { m_priorityClass = priorityClass; }

void CTaskExe::SetVerifySignature(int flag) { m_verifySignature = flag; }

HANDLE CTaskExe::GetProcessHandle() { return m_process.Get(); }

int CTaskExe::CloseProcessHandle() {
  m_process.Reset();
  return 0;
}

DWORD CTaskExe::GetPriority() { return m_priorityClass; }

void CTaskExe::OnProgramFileHeld(const std::wstring&) {}

CVqWin32API* CTaskExe::Win32Api() { return nullptr; }

int CTaskExe::runProcess(const std::wstring& path, const std::wstring& parameters, int userSession) {
  CloseProcessHandle();
  std::wstring program = path;
  // Both results are ignored because a path without ".\" or "%" is normal; the check below judges
  // what comes out. The order matters: a variable's value that begins with ".\" is not resolved
  // any more and is refused there.
  ResolveRelativePath(program);
  ExpandEnvironmentVariable(program);

  if (!CCPHelper::IsFullyQualifiedPath(program)) {
    ZYR_LOG(LOG_LEVEL_ERROR, Halden::FormatString(L"Launch process:%s %s, errorcode:%d", program.c_str(),
                                                  parameters.c_str(), ERROR_INVALID_PARAMETER)
                                 .c_str());
    return ERROR_INVALID_PARAMETER;
  }

  // The file stays open without write or delete sharing from the signature
  // check until the process exists: it can be neither rewritten nor replaced
  // in between.
  Halden::UniqueFile file(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  // Read straight after the open, before signature check or logging can change the last error.
  const DWORD openError = file ? 0 : LastErrorOrInternal();
  // With the check on, a file that cannot be opened is also reported as 87; with it off, a missing
  // file gives its own open error, such as 2.
  if (m_verifySignature != 0 && (!file || CheckFileSignature(program.c_str(), file.Get()) != 0)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Invalid Ombrix Security Signature :%s", program.c_str());
    return ERROR_INVALID_PARAMETER;
  }
  if (!file) {
    ZYR_LOG(LOG_LEVEL_ERROR, Halden::FormatString(L"Launch process:%s %s, errorcode:%d", program.c_str(),
                                                  parameters.c_str(), static_cast<int>(openError))
                                 .c_str());
    return static_cast<int>(openError);
  }
  OnProgramFileHeld(program);

  int error = 0;
  HANDLE process = nullptr;
  {
    CCPHelper helper(Win32Api());
    process = helper.RunProcess(program.c_str(), parameters.c_str(), error, userSession,
                                m_desktop.empty() ? nullptr : m_desktop.c_str());
  }
  file.Reset();
  if (process == nullptr) {
    // A failed start must not return 0, which callers would take for success.
    if (error == 0) error = ERROR_INTERNAL_ERROR;
    ZYR_LOG(LOG_LEVEL_ERROR, Halden::FormatString(L"Launch process:%s %s, errorcode:%d", program.c_str(),
                                                  parameters.c_str(), error)
                                 .c_str());
    return error;
  }
  m_process.Reset(process);
  // The process already runs here, so a refused priority is only logged and the start still counts
  // as successful.
  if (!SetPriorityClass(process, m_priorityClass)) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Setting priority for the process failed %d", static_cast<int>(GetLastError()));
  }
  ZYR_LOG(LOG_LEVEL_NORMAL,
          Halden::FormatString(L"Launch process:%s %s, errorcode:%d", program.c_str(), parameters.c_str(), 0).c_str());
  if (!m_waitForCompletion) return 0;

  ZYR_LOG(LOG_LEVEL_NORMAL, L"Launch process wait for completion");
  // The limit ends only the wait, not the process: with 900000 the call returns after 15 minutes
  // at the latest, and the handle stays available through GetProcessHandle.
  WaitForSingleObject(process, m_waitLimitMs);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) return static_cast<int>(LastErrorOrInternal());
  return static_cast<int>(exitCode);
}
