/*
 * Ends the running programs that come from one folder. ListZyrPrograms supplies the file names
 * that may be ended; StopZyrProcesses copies the process list from a snapshot, then walks the copy
 * and ends a process only when its name is in that list and ProcessFolder confirms where its
 * module lies. Paths are compared as exact text, so coreFolder must have no trailing backslash and
 * must match the letter case of the module path. A process that cannot be opened is passed over.
 */
#include "StopZyrProcesses.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>

#include "HelperConstants.h"
#include "log/Log.h"
#include "system/UniqueHandle.h"

namespace {

// The folder of the process's main module (without the file name); false
// when the process cannot be opened or its path read.
bool ProcessFolder(DWORD processId, std::wstring& folder) {
  // GetModuleFileNameExW needs both of these rights on the handle.
  Halden::UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) return false;
  wchar_t path[Helper::kModulePathChars] = {};
  const DWORD length = ::GetModuleFileNameExW(process.Get(), nullptr, path, Helper::kModulePathChars);
  if (length == 0 || length >= Helper::kModulePathChars) return false;
  const std::wstring fullPath(path, length);
  const size_t lastBackslash = fullPath.rfind(L'\\');
  if (lastBackslash == std::wstring::npos) return false;
  // "C:\Zyr\Core\Tool.exe" gives "C:\Zyr\Core", without the last backslash.
  folder = fullPath.substr(0, lastBackslash);
  return true;
}

}  // namespace

std::vector<std::wstring> ListZyrPrograms(const std::wstring& coreFolder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  const std::wstring pattern = coreFolder + Helper::kAllEntriesPattern;
  Halden::UniqueFindHandle search(::FindFirstFileW(pattern.c_str(), &found));
  if (!search) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // The last dot counts: "a.b.exe" is kept, while "Tool.EXE" and "tool.exe.bak" are not.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.compare(dot, std::wstring::npos, Helper::kExeExtension) != 0) continue;
    names.push_back(name);
  } while (::FindNextFileW(search.Get(), &found));

  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::wstring& name) {
                               return name == Helper::kServiceProgramName || name == Helper::kUninstallerProgramName;
                             }),
              names.end());
  return names;
}

void StopZyrProcesses(const std::wstring& coreFolder) {
  const std::vector<std::wstring> candidates = ListZyrPrograms(coreFolder);

  // Keyed by process id, so the walk below goes in ascending order of id.
  std::map<DWORD, std::wstring> processes;
  Halden::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextProcessListError);
    return;
  }
  do {
    processes[entry.th32ProcessID] = entry.szExeFile;
  } while (::Process32NextW(snapshot.Get(), &entry));
  snapshot.Reset();

  const DWORD ownProcessId = ::GetCurrentProcessId();
  for (const auto& process : processes) {
    // This program may run from the core folder itself; ending itself in the
    // middle of the walk would leave the programs behind it running.
    if (process.first == ownProcessId) continue;
    const auto candidate = std::find(candidates.begin(), candidates.end(), process.second);
    if (candidate == candidates.end()) continue;
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Helper::kTextProcessDetected, candidate->c_str());

    std::wstring folder;
    // A program of the same name in another folder, or one whose path cannot be read, is left
    // alone.
    if (!ProcessFolder(process.first, folder) || folder != coreFolder) continue;
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Helper::kTextProcessInFolder, candidate->c_str());
    // Opened again because the handle in ProcessFolder does not ask for the right to terminate.
    Halden::UniqueHandle handle(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, process.first));
    if (handle) ::TerminateProcess(handle.Get(), 0);
  }
}
