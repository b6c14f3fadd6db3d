/*
 * Keeps this program and the programs started from it in one job, and ends those left over. Adopt
 * has to run before anything is started, since child processes join the job by inheriting it;
 * without a job EndAll finds nothing to end. EndAll waits for the listed processes and passes the
 * ids of those still running to EndProcesses, which terminates and names them.
 */
#include "OwnProcesses.h"

#include "system/UniqueHandle.h"

namespace ZyrTest {
namespace {

// Lives as long as the program: a job whose last handle is closed keeps its
// processes, but no longer lists them.
HANDLE g_job = nullptr;

// The ids of the job's processes, this one included.
std::vector<DWORD> JobProcessIds() {
  std::vector<DWORD> ids;
  if (g_job == nullptr) return ids;
  // Room for 1025 ids: the structure holds the first, the others follow it in the buffer.
  std::vector<BYTE> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (!QueryInformationJobObject(g_job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()),
                                 nullptr)) {
    return ids;
  }
  const ULONG_PTR* entries = list->ProcessIdList;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) ids.push_back(static_cast<DWORD>(entries[i]));
  return ids;
}

// The full path of a process's program; empty when it cannot be read.
std::wstring ProgramPath(HANDLE process) {
  wchar_t path[MAX_PATH * 2] = {};
  // Goes in as the buffer's size in characters and comes back as the path's length without the
  // null.
  DWORD length = MAX_PATH * 2;
  return QueryFullProcessImageNameW(process, 0, path, &length) ? std::wstring(path, length) : std::wstring();
}

// Whether the program lies in the Windows folder (Wine's own programs).
bool IsSystemProgram(const std::wstring& path) {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // The path must be longer than the folder, so that path[length] below is a character of it.
  if (length == 0 || length >= MAX_PATH || path.size() <= length) return false;
  // The backslash check keeps out folders that only begin alike: for C:\Windows the length is 10,
  // so C:\Windows\a.exe matches but C:\WindowsOld\a.exe does not.
  return _wcsnicmp(path.c_str(), windows, length) == 0 && path[length] == L'\\';
}

// " <program> (process <id>)".
std::wstring Describe(const std::wstring& path, DWORD processId) {
  const std::wstring name = path.empty() ? L"?" : path.substr(path.find_last_of(L'\\') + 1);
  return L" " + name + L" (process " + std::to_wstring(processId) + L")";
}

}  // namespace

bool OwnProcesses::Adopt() {
  if (g_job != nullptr) return true;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return false;
  if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    return false;
  }
  g_job = job;
  return true;
}

std::wstring OwnProcesses::EndAll(DWORD waitMs) {
  std::vector<Halden::UniqueHandle> running;
  std::vector<DWORD> ids;
  for (DWORD id : JobProcessIds()) {
    if (id == GetCurrentProcessId()) continue;
    Halden::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process || IsSystemProgram(ProgramPath(process.Get()))) continue;
    ids.push_back(id);
    // Grows in step with ids, so running[i] belongs to ids[i]. The open handles also keep Windows
    // from giving an id to a new process before EndProcesses has used it.
    running.push_back(std::move(process));
  }
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  std::vector<DWORD> left;
  for (size_t i = 0; i < running.size(); ++i) {
    const ULONGLONG now = GetTickCount64();
    // All processes share one deadline: with 60000 ms, if the first ends after 45000, the second
    // gets 15000. Past the deadline the wait is 0, which still tells ended from running and keeps
    // the unsigned difference from wrapping.
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(running[i].Get(), wait) == WAIT_TIMEOUT) left.push_back(ids[i]);
  }
  return EndProcesses(left);
}

std::wstring EndProcesses(const std::vector<DWORD>& processIds) {
  std::wstring ended;
  for (DWORD id : processIds) {
    Halden::UniqueHandle process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) continue;
    const std::wstring path = ProgramPath(process.Get());
    TerminateProcess(process.Get(), ERROR_TIMEOUT);
    // TerminateProcess returns before the process is gone, so its end is awaited here, for up to
    // 10 seconds.
    WaitForSingleObject(process.Get(), 10000);
    ended += Describe(path, id);
  }
  return ended;
}

}  // namespace ZyrTest
