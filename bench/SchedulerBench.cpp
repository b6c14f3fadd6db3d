// Scheduler benchmark, on the scheduler app with its real thread (as the
// service runs it) over a scratch registry root and an in-memory store:
//
// 1. The delay from setting the task-update event to the start of the task
//    program of a due record (the update arms a pass one second later, then
//    the program's signature is checked and it is started), next to the cost
//    of the signature check alone and of a plain process start, measured in
//    the same run.
// 2. The process's processor time and the scheduler thread's context
//    switches while it idles with ten records, none due, over a period
//    (300 s unless the first argument gives other seconds).
//
//   build/wine-run.sh build/bench/schedulerbench.exe [idle seconds]
//
// It needs the signed test child of the build (testbed/zyrchild), which it
// copies into a scratch folder under the all-users data folder.
#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "config/ConfigConstants.h"
#include "launch/Task.h"
#include "scheduler/SchedulerTime.h"
#include "scheduler/ZYRSchedulerApp.h"
#include "store/IPersistenceScheduleTask.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskConstants.h"
#include "tasks/TaskRecord.h"
#include "trust/CheckFileSignature.h"

namespace {

constexpr int kDelayRuns = 5;
constexpr int kSignatureRuns = 50;
constexpr int kIdleRecords = 10;

class EmptyStore : public IPersistenceScheduleTask {
 public:
  int AddTask(const std::wstring&, const StoreRecord&) override { return 0; }
  int GetTask(const std::wstring&, StoreRecord&) override { return ERROR_NOT_FOUND; }
  int GetTaskNames(std::vector<std::wstring>&) override { return 0; }
  int DeleteTask(const std::wstring&) override { return 0; }
  int ClearTasks() override { return 0; }
};

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

LONG SetValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
              DWORD bytes) {
  Halden::UniqueRegKey key;
  LONG result = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                key.Put(), nullptr);
  if (result != 0) return result;
  return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG SetText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  return SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value) {
  return SetValue(root, path, name, REG_DWORD, &value, sizeof(value));
}

LONG SetQword(HKEY root, const std::wstring& path, const std::wstring& name, LONGLONG value) {
  return SetValue(root, path, name, REG_QWORD, &value, sizeof(value));
}

void WritePeriodicRecord(HKEY root, const std::wstring& name, const std::wstring& program, const std::wstring& param,
                         LONGLONG lastRun, LONGLONG nextRun) {
  const std::wstring path = std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + name;
  SetText(root, path, Zyr::kTaskValueName, name);
  SetText(root, path, Zyr::kTaskValuePath, program);
  SetText(root, path, Zyr::kTaskValueParam, param);
  SetDword(root, path, Zyr::kTaskValueIntervalInSec, 3600);
  SetDword(root, path, Zyr::kTaskValueLaunchMode, TaskLaunchSchedulerContext);
  SetDword(root, path, Zyr::kTaskValueSettings, 0);
  SetQword(root, path, Zyr::kTaskValueLastRun, lastRun);
  SetQword(root, path, Zyr::kTaskValueNextRun, nextRun);
  SetDword(root, path, Zyr::kTaskValueType, TaskTypePeriodic);
}

bool WaitForFile(const std::wstring& path, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
  return true;
}

// Context switches of the threads of this process whose start belongs to
// none of the given thread ids (the scheduler thread starts after them).
struct ThreadEntry {
  LARGE_INTEGER KernelTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER CreateTime;
  ULONG WaitTime;
  PVOID StartAddress;
  CLIENT_ID ClientId;
  LONG Priority;
  LONG BasePriority;
  ULONG ContextSwitches;
  ULONG ThreadState;
  ULONG WaitReason;
};
struct ProcessEntry {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  LARGE_INTEGER Reserved[3];
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
  UNICODE_STRING ImageName;
  LONG BasePriority;
  HANDLE UniqueProcessId;
  HANDLE InheritedFromUniqueProcessId;
  ULONG HandleCount;
  ULONG SessionId;
  ULONG_PTR UniqueProcessKey;
  SIZE_T PeakVirtualSize;
  SIZE_T VirtualSize;
  ULONG PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
  SIZE_T PrivatePageCount;
  LARGE_INTEGER IoCounters[6];
  ThreadEntry Threads[1];
};

// Context switches per thread id of this process; empty when the list
// cannot be read.
std::map<DWORD, ULONG> ContextSwitches() {
  std::map<DWORD, ULONG> switches;
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (query == nullptr) return switches;
  std::vector<BYTE> buffer(4 << 20);
  ULONG length = 0;
  if (query(5, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) return switches;
  for (size_t offset = 0;;) {
    const auto* entry = reinterpret_cast<const ProcessEntry*>(buffer.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId)) == GetCurrentProcessId()) {
      for (ULONG i = 0; i < entry->NumberOfThreads; ++i) {
        const ThreadEntry& thread = entry->Threads[i];
        switches[static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(thread.ClientId.UniqueThread))] =
            thread.ContextSwitches;
      }
      return switches;
    }
    if (entry->NextEntryOffset == 0) return switches;
    offset += entry->NextEntryOffset;
  }
}

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int idleSeconds = argc > 1 ? _wtoi(argv[1]) : 300;
  const std::wstring child = ExeFolder() + L"\\..\\testbed\\zyrchild\\zyrchild.exe";

  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  const std::wstring folder =
      std::wstring(programData) + L"\\ZyrSchedBench_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"\\zyrtask.exe";
  if (!CopyFileW(child.c_str(), program.c_str(), FALSE)) {
    wprintf(L"cannot copy the test child %ls (build it first)\n", child.c_str());
    return 1;
  }

  const std::wstring rootPath = L"SOFTWARE\\ZYRBench\\scheduler_" + std::to_wstring(GetCurrentProcessId());
  Halden::UniqueRegKey root;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, rootPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                  root.Put(), nullptr);
  SetText(root.Get(), Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, folder);
  const std::wstring eventName = L"Global\\ZyrSchedBench_" + std::to_wstring(GetCurrentProcessId());

  EmptyStore store;
  CZYRSchedulerApp::Options options;
  options.registryRoot = root.Get();
  options.store = &store;
  options.notifyEventName = eventName;

  // 1. Update-to-start delay.
  CZYRSchedulerApp app(options);
  app.PreStart();
  app.Start();
  Halden::UniqueHandle notify(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
  Sleep(2000);  // past the first pass of the start
  double delaySum = 0;
  int delays = 0;
  for (int run = 0; run < kDelayRuns; ++run) {
    const std::wstring out = folder + L"\\out" + std::to_wstring(run) + L".txt";
    const LONGLONG now = Zyr::Scheduler::NowSeconds();
    WritePeriodicRecord(root.Get(), L"Due" + std::to_wstring(run), program, L"/out:" + out, now - 7200, now - 10);
    const double set = NowMs();
    SetEvent(notify.Get());
    if (!WaitForFile(out, 30000)) {
      wprintf(L"run %d: the task did not start\n", run);
      continue;
    }
    delaySum += NowMs() - set;
    ++delays;
  }
  app.Stop();

  double signatureSum = 0;
  for (int run = 0; run < kSignatureRuns; ++run) {
    const double start = NowMs();
    CheckFileSignature(program.c_str());
    signatureSum += NowMs() - start;
  }
  double startSum = 0;
  for (int run = 0; run < kDelayRuns; ++run) {
    CTaskExe exe(program, L"");
    exe.SetVerifySignature(0);
    exe.SetWaitForCompletion(30000);
    const double start = NowMs();
    exe.Run();
    startSum += NowMs() - start;
  }
  const double delayMs = delays > 0 ? delaySum / delays : 0;
  const double signatureMs = signatureSum / kSignatureRuns;
  wprintf(L"update to task start: %.1f ms (mean of %d; the pass is armed 1000 ms after the update)\n", delayMs,
          delays);
  wprintf(L"signature check alone: %.2f ms (mean of %d), ratio %.1f%% of the delay\n", signatureMs, kSignatureRuns,
          delayMs > 0 ? 100.0 * signatureMs / delayMs : 0.0);
  wprintf(L"unchecked start and end of the same program: %.1f ms (mean of %d)\n", startSum / kDelayRuns,
          kDelayRuns);

  // 2. Idle cost with ten records, none due.
  RegDeleteTreeW(root.Get(), Zyr::kSchedulerKeyPath);
  const LONGLONG now = Zyr::Scheduler::NowSeconds();
  for (int i = 0; i < kIdleRecords; ++i) {
    WritePeriodicRecord(root.Get(), L"Idle" + std::to_wstring(i), program, L"", now, now + 3600);
  }
  const std::map<DWORD, ULONG> threadsBefore = ContextSwitches();
  CZYRSchedulerApp idle(options);
  idle.PreStart();
  idle.Start();
  Sleep(3000);  // past the first pass
  std::map<DWORD, ULONG> startSwitches = ContextSwitches();
  const double cpuStart = ProcessCpuMs();
  Sleep(static_cast<DWORD>(idleSeconds) * 1000);
  const double cpuEnd = ProcessCpuMs();
  std::map<DWORD, ULONG> endSwitches = ContextSwitches();
  idle.Stop();

  ULONG schedulerSwitches = 0;
  bool reported = false;
  for (const auto& thread : endSwitches) {
    if (threadsBefore.count(thread.first) != 0 || thread.first == GetCurrentThreadId()) continue;
    auto start = startSwitches.find(thread.first);
    if (start == startSwitches.end()) continue;
    schedulerSwitches += thread.second - start->second;
    reported = reported || thread.second != 0;
  }
  wprintf(L"idle %d s with %d records, none due: process CPU %.1f ms (%.4f%% of one core)\n", idleSeconds,
          kIdleRecords, cpuEnd - cpuStart, 100.0 * (cpuEnd - cpuStart) / (idleSeconds * 1000.0));
  if (reported) {
    wprintf(L"scheduler thread context switches while idle: %lu\n", schedulerSwitches);
  } else {
    wprintf(L"scheduler thread context switches while idle: not reported by this platform\n");
  }

  root.Reset();
  Halden::UniqueRegKey bench;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, rootPath.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, bench.Put()) == 0) {
    RegDeleteTreeW(bench.Get(), nullptr);
    bench.Reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, rootPath.c_str(), KEY_WOW64_64KEY, 0);
  }
  for (int run = 0; run < kDelayRuns; ++run) DeleteFileW((folder + L"\\out" + std::to_wstring(run) + L".txt").c_str());
  DeleteFileW(program.c_str());
  RemoveDirectoryW(folder.c_str());
  return 0;
}
