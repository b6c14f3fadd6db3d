#pragma once
// One process's figures from the system's process list: its processor time
// and its threads' context switches. Under Wine, GetProcessTimes of another
// process does not follow its threads; the process list does (Wine keeps no
// context-switch counts there: they read 0).

#include <windows.h>
#include <winternl.h>

#include <vector>

namespace ZyrTest {

// The system's process list entry and its threads.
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

struct ProcessSample {
  bool found = false;
  double cpuMs = 0;
  ULONGLONG switches = 0;
};

inline ProcessSample SampleProcess(DWORD processId) {
  ProcessSample sample;
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (query == nullptr) return sample;
  std::vector<BYTE> buffer(4 << 20);
  ULONG length = 0;
  constexpr ULONG kSystemProcessInformation = 5;
  if (query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) return sample;
  for (size_t offset = 0;;) {
    const auto* entry = reinterpret_cast<const ProcessEntry*>(buffer.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId)) == processId) {
      sample.found = true;
      sample.cpuMs = static_cast<double>(entry->UserTime.QuadPart + entry->KernelTime.QuadPart) / 10000.0;
      for (ULONG i = 0; i < entry->NumberOfThreads; ++i) sample.switches += entry->Threads[i].ContextSwitches;
      return sample;
    }
    if (entry->NextEntryOffset == 0) return sample;
    offset += entry->NextEntryOffset;
  }
}

}  // namespace ZyrTest
