// Scheduler benchmark on the service program itself, installed with the SCM
// under a name of its own and run outside OEM mode over the machine's
// SCHEDULER key:
//
// 1. The delay from setting the task-update event to the start of the task
//    program of a due record (the update arms a pass one second later; the
//    pass checks the program's signature and starts it), next to the cost of
//    the signature check alone and of a plain start of the same program,
//    measured in the same run.
// 2. The service process's processor time and context switches while it
//    idles with 200 records, none due, over a period (300 s unless the first
//    argument gives other seconds).
//
//   build/wine-run.sh build/bench/schedulerbench.exe [idle seconds]
//
// It changes machine-wide framework state for its run and puts it back
// after (BenchService); the core folder also holds a copy of the signed test
// child as the task program. Run it alone, not beside the tests.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "BenchService.h"
#include "BenchSupport.h"
#include "ProcessSample.h"
#include "config/ConfigConstants.h"
#include "launch/Task.h"
#include "scheduler/SchedulerTime.h"
#include "sync/SyncConstants.h"
#include "system/UniqueHandle.h"
#include "tasks/TaskConstants.h"
#include "tasks/TaskRecord.h"
#include "trust/CheckFileSignature.h"

namespace {

using ZyrBench::BenchService;
using ZyrBench::NowMs;
using ZyrBench::SavedSchedulerKey;
using ZyrBench::SetDword;
using ZyrBench::SetQword;
using ZyrBench::SetText;

constexpr DWORD kServiceWaitMs = BenchService::kServiceWaitMs;
constexpr int kDelayRuns = 5;
constexpr int kSignatureRuns = 50;
constexpr int kIdleRecords = 200;
constexpr DWORD kIdleIntervalInSec = 3600;

bool WaitUntil(bool (*condition)(const void*), const void* context, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!condition(context)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
  return true;
}

bool FileExists(const void* path) {
  return GetFileAttributesW(static_cast<const std::wstring*>(path)->c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WritePeriodicRecord(const std::wstring& name, const std::wstring& program, const std::wstring& param,
                         LONGLONG lastRun, LONGLONG nextRun) {
  const std::wstring path = std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + name;
  SetText(path, Zyr::kTaskValueName, name);
  SetText(path, Zyr::kTaskValuePath, program);
  SetText(path, Zyr::kTaskValueParam, param);
  SetDword(path, Zyr::kTaskValueIntervalInSec, kIdleIntervalInSec);
  SetDword(path, Zyr::kTaskValueLaunchMode, TaskLaunchSchedulerContext);
  SetDword(path, Zyr::kTaskValueSettings, 0);
  SetDword(path, Zyr::kTaskValueEnvWaitIntervalInSec, 60);
  SetQword(path, Zyr::kTaskValueLastRun, lastRun);
  SetQword(path, Zyr::kTaskValueNextRun, nextRun);
  SetDword(path, Zyr::kTaskValueType, TaskTypePeriodic);
}

// Wine keeps no context-switch counts in the process list; its host does.
// Under Wine the host's process folder is reachable through the drive that
// maps the host's root (Z:), and a Wine process's command line there begins
// with its Windows program path. The sum of the voluntary and involuntary
// switches of every thread of the host process whose command line begins
// with program; -1 when there is none (not under Wine, or not found).
std::string ReadWholeFile(const std::wstring& path) {
  Halden::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  std::string text;
  if (!file) return text;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file.Get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) text.append(chunk, read);
  return text;
}

LONGLONG HostContextSwitches(const std::wstring& program) {
  std::string wanted;
  for (wchar_t c : program) wanted.push_back(static_cast<char>(c));
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle processes(FindFirstFileW(L"Z:\\proc\\*", &found));
  if (!processes) return -1;
  do {
    if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9') continue;
    const std::wstring folder = std::wstring(L"Z:\\proc\\") + found.cFileName;
    std::string commandLine = ReadWholeFile(folder + L"\\cmdline");
    if (!commandLine.empty() && commandLine[0] == '"') commandLine.erase(0, 1);
    if (commandLine.size() < wanted.size() || _strnicmp(commandLine.c_str(), wanted.c_str(), wanted.size()) != 0) {
      continue;
    }
    LONGLONG switches = 0;
    WIN32_FIND_DATAW task = {};
    Halden::UniqueFindHandle tasks(FindFirstFileW((folder + L"\\task\\*").c_str(), &task));
    if (!tasks) return -1;
    do {
      if (task.cFileName[0] < L'0' || task.cFileName[0] > L'9') continue;
      const std::string status = ReadWholeFile(folder + L"\\task\\" + task.cFileName + L"\\status");
      for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        size_t at = status.find(std::string("\n") + field);
        if (at != std::string::npos) switches += _atoi64(status.c_str() + at + 1 + strlen(field));
      }
    } while (FindNextFileW(tasks.Get(), &task));
    return switches;
  } while (FindNextFileW(processes.Get(), &found));
  return -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int idleSeconds = argc > 1 ? _wtoi(argv[1]) : 300;
  int result = 0;
  {
    BenchService service(L"ZyrSchedBench");
    const std::wstring& folder = service.Folder();
    const std::wstring program = folder + L"\\zyrtask.exe";
    const std::wstring& serviceProgram = service.Program();
    if (!service.Ready()) {
      result = 1;
    } else if (!CopyFileW((ZyrBench::ExeFolder() + L"\\..\\testbed\\zyrchild\\zyrchild.exe").c_str(),
                          program.c_str(), FALSE)) {
      wprintf(L"cannot copy the test child (build it first)\n");
      result = 1;
    }

    // 1. Update-to-start delay, then the signature check and a plain start.
    double delaySum = 0;
    int delays = 0;
    if (result == 0) {
      SavedSchedulerKey::Clear();
      const DWORD processId = service.Start();
      Halden::UniqueHandle notify;
      const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
      while (processId != 0 && !notify && GetTickCount64() < deadline) {
        notify.Reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::SchedulerNotifyEvent));
        if (!notify) Sleep(10);
      }
      if (!notify) {
        wprintf(L"the service did not start its scheduler\n");
        result = 1;
      } else {
        Sleep(3000);  // past the first pass of the start
        for (int run = 0; run < kDelayRuns; ++run) {
          const std::wstring out = folder + L"\\out" + std::to_wstring(run) + L".txt";
          const LONGLONG now = Zyr::Scheduler::NowSeconds();
          WritePeriodicRecord(L"Due" + std::to_wstring(run), program, L"/out:" + out, now - 7200, now - 10);
          const double set = NowMs();
          SetEvent(notify.Get());
          if (!WaitUntil(FileExists, &out, 30000)) {
            wprintf(L"run %d: the task did not start\n", run);
            continue;
          }
          delaySum += NowMs() - set;
          ++delays;
        }
      }
      service.Stop();
    }
    if (result == 0) {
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
      wprintf(L"update to task start: %.1f ms (mean of %d; the service arms the pass 1000 ms after the update)\n",
              delayMs, delays);
      wprintf(L"signature check alone: %.2f ms (mean of %d), %.1f%% of the delay, %.1f%% of what follows the "
              L"1000 ms\n",
              signatureMs, kSignatureRuns, delayMs > 0 ? 100.0 * signatureMs / delayMs : 0.0,
              delayMs > 1000 ? 100.0 * signatureMs / (delayMs - 1000) : 0.0);
      wprintf(L"unchecked start and end of the same program: %.1f ms (mean of %d)\n", startSum / kDelayRuns,
              kDelayRuns);
    }

    // 2. The idle service with 200 records, none due.
    if (result == 0) {
      SavedSchedulerKey::Clear();
      const LONGLONG now = Zyr::Scheduler::NowSeconds();
      for (int i = 0; i < kIdleRecords; ++i) {
        WritePeriodicRecord(L"Idle" + std::to_wstring(i), program, L"", now, now + kIdleIntervalInSec);
      }
      const DWORD processId = service.Start();
      Sleep(5000);  // past the start and the first pass
      const ZyrTest::ProcessSample start = ZyrTest::SampleProcess(processId);
      const LONGLONG hostStart = HostContextSwitches(serviceProgram);
      Sleep(static_cast<DWORD>(idleSeconds) * 1000);
      const ZyrTest::ProcessSample end = ZyrTest::SampleProcess(processId);
      const LONGLONG hostEnd = HostContextSwitches(serviceProgram);
      service.Stop();
      if (processId == 0 || !start.found || !end.found) {
        wprintf(L"the service did not run through the idle period\n");
        result = 1;
      } else {
        const double cpuMs = end.cpuMs - start.cpuMs;
        // The totals since the service started show that the sources count.
        wprintf(L"service idle %d s with %d records, none due: processor time %.1f ms (%.4f%% of one core; "
                L"%.1f ms since its start)\n",
                idleSeconds, kIdleRecords, cpuMs, 100.0 * cpuMs / (idleSeconds * 1000.0), end.cpuMs);
        if (end.switches != 0) {
          wprintf(L"service context switches while idle: %llu (process list; %llu since its start)\n",
                  end.switches - start.switches, end.switches);
        } else if (hostStart >= 0 && hostEnd >= 0) {
          wprintf(L"service context switches while idle: %lld (host threads of the Wine process; %lld since its "
                  L"start)\n",
                  hostEnd - hostStart, hostEnd);
        } else {
          wprintf(L"service context switches while idle: not reported by this platform\n");
        }
      }
    }
  }
  return result;
}
