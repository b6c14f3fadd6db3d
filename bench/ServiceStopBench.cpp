// Stop benchmark on the service program itself, installed with the SCM under
// a name of its own and run outside OEM mode (BenchService): cycles of start
// and stop, in two kinds:
//
// 1. Stop right after start: the stop control is sent as soon as the SCM
//    reports the service running, while its worker threads are starting.
// 2. Plain stop: the stop control is sent once the service has settled (its
//    scheduler runs and its first pass is over).
//
// For each kind: the time from the stop control to stopped as the SCM
// reports it, and to the end of the service process (median and maximum),
// and the failed cycles (the start failed, the control was refused, stopped
// was not reported or the process did not end within 30 s, or a non-zero
// exit code) with their reasons.
//
//   build/wine-run.sh build/bench/servicestopbench.exe [cycles per kind, 100]
//
// It changes machine-wide framework state for its run and puts it back after
// it. Run it alone, not beside the tests.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "BenchService.h"
#include "BenchSupport.h"
#include "sync/SyncConstants.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrBench::BenchService;
using ZyrBench::NowMs;

constexpr DWORD kWaitMs = BenchService::kServiceWaitMs;
// The scheduler's first pass comes a second after it starts.
constexpr DWORD kSettleMs = 1500;

struct Figures {
  std::vector<double> toStopped;
  std::vector<double> toEnded;
  std::vector<std::wstring> failures;
};

bool SchedulerRuns() {
  Halden::UniqueHandle notify(OpenEventW(SYNCHRONIZE, FALSE, Zyr::SchedulerNotifyEvent));
  return notify.IsValid();
}

// The reasons why one cycle failed; empty when it did not.
std::wstring RunCycle(BenchService& service, bool settle, Figures* figures) {
  std::wstring reasons;
  auto fail = [&reasons](const std::wstring& reason) { reasons += (reasons.empty() ? L"" : L"; ") + reason; };
  const DWORD processId = service.Start();
  if (processId == 0) {
    fail(L"start failed, error " + std::to_wstring(GetLastError()) + L", state " +
         std::to_wstring(service.Status().dwCurrentState));
    service.Stop();
    return reasons;
  }
  Halden::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (settle) {
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    while (!SchedulerRuns() && GetTickCount64() < deadline) Sleep(10);
    Sleep(kSettleMs);
  }

  const double sent = NowMs();
  const DWORD error = service.SendStop();
  if (error != 0) fail(L"stop control refused, error " + std::to_wstring(error));
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  SERVICE_STATUS_PROCESS status = service.Status();
  while (status.dwCurrentState != SERVICE_STOPPED && GetTickCount64() < deadline) {
    Sleep(1);
    status = service.Status();
  }
  const double stopped = NowMs();
  if (status.dwCurrentState != SERVICE_STOPPED) {
    fail(L"not stopped, state " + std::to_wstring(status.dwCurrentState));
    return reasons;
  }
  if (status.dwWin32ExitCode != 0) fail(L"stopped with exit code " + std::to_wstring(status.dwWin32ExitCode));
  if (!process || WaitForSingleObject(process.Get(), kWaitMs) != WAIT_OBJECT_0) {
    fail(L"the process did not end");
    return reasons;
  }
  const double ended = NowMs();
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);
  if (exitCode != 0) fail(L"process exit code " + std::to_wstring(exitCode));
  figures->toStopped.push_back(stopped - sent);
  figures->toEnded.push_back(ended - sent);
  return reasons;
}

void RunCycles(BenchService& service, bool settle, int cycles, Figures* figures) {
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const std::wstring reasons = RunCycle(service, settle, figures);
    if (!reasons.empty()) figures->failures.push_back(L"cycle " + std::to_wstring(cycle) + L": " + reasons);
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void Print(const wchar_t* kind, int cycles, const Figures& figures) {
  wprintf(L"%ls: %d cycles, %d measured, %d failed\n", kind, cycles, static_cast<int>(figures.toStopped.size()),
          static_cast<int>(figures.failures.size()));
  wprintf(L"  stop control to stopped:     median %.1f ms, max %.1f ms\n", Median(figures.toStopped),
          Maximum(figures.toStopped));
  wprintf(L"  stop control to process end: median %.1f ms, max %.1f ms\n", Median(figures.toEnded),
          Maximum(figures.toEnded));
  for (const std::wstring& failure : figures.failures) wprintf(L"  %ls\n", failure.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int cycles = argc > 1 ? _wtoi(argv[1]) : 100;
  BenchService service(L"ZyrStopBench");
  if (!service.Ready() || cycles <= 0) return 1;

  Figures rightAfterStart;
  RunCycles(service, false, cycles, &rightAfterStart);
  Print(L"stop right after start", cycles, rightAfterStart);
  Figures plain;
  RunCycles(service, true, cycles, &plain);
  Print(L"plain stop", cycles, plain);
  return rightAfterStart.failures.empty() && plain.failures.empty() ? 0 : 2;
}
