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
// after: the SCHEDULER key (copied aside and restored), the CORE values
// DBPath and the root value CoreInstallDir (a scratch folder under the
// all-users data folder that holds a copy of the service and of the signed
// test child as the task program), and the partner (one of its own, outside
// OEM mode). Run it alone, not beside the tests.
#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "MachineValueScope.h"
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

constexpr int kDelayRuns = 5;
constexpr int kSignatureRuns = 50;
constexpr int kIdleRecords = 200;
constexpr DWORD kServiceWaitMs = 30000;
constexpr DWORD kIdleIntervalInSec = 3600;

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

LONG SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
  Halden::UniqueRegKey key;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, key.Put(), nullptr);
  if (result != 0) return result;
  return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG SetText(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  return SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(const std::wstring& path, const std::wstring& name, DWORD value) {
  return SetValue(path, name, REG_DWORD, &value, sizeof(value));
}

LONG SetQword(const std::wstring& path, const std::wstring& name, LONGLONG value) {
  return SetValue(path, name, REG_QWORD, &value, sizeof(value));
}

// The SCHEDULER key's tree, copied aside under a scratch key and put back
// after the run.
class SavedSchedulerKey {
 public:
  explicit SavedSchedulerKey(const std::wstring& asidePath) : asidePath_(asidePath) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, asidePath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                    aside_.Put(), nullptr);
    Halden::UniqueRegKey scheduler;
    existed_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                             scheduler.Put()) == 0;
    saved_ = existed_ && aside_ && RegCopyTreeW(scheduler.Get(), nullptr, aside_.Get()) == 0;
  }
  ~SavedSchedulerKey() {
    Clear();
    Halden::UniqueRegKey scheduler;
    if (saved_ && RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                scheduler.Put()) == 0) {
      RegCopyTreeW(aside_.Get(), nullptr, scheduler.Get());
    }
    scheduler.Reset();
    if (!existed_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, KEY_WOW64_64KEY, 0);
    if (aside_) RegDeleteTreeW(aside_.Get(), nullptr);
    aside_.Reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, asidePath_.c_str(), KEY_WOW64_64KEY, 0);
  }
  SavedSchedulerKey(const SavedSchedulerKey&) = delete;
  SavedSchedulerKey& operator=(const SavedSchedulerKey&) = delete;

  bool Ready() const { return !existed_ || saved_; }
  // Every task record and scheduler value goes.
  static void Clear() {
    Halden::UniqueRegKey scheduler;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      scheduler.Put()) == 0) {
      RegDeleteTreeW(scheduler.Get(), nullptr);
    }
  }

 private:
  std::wstring asidePath_;
  Halden::UniqueRegKey aside_;
  bool existed_ = false;
  bool saved_ = false;
};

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

// The service, installed under a name of its own and deleted at the end.
class BenchService {
 public:
  BenchService(const std::wstring& name, const std::wstring& program) {
    scm_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm_) return;
    const std::wstring binary = L"\"" + program + L"\"";
    service_.Reset(CreateServiceW(scm_.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  ~BenchService() {
    if (!service_) return;
    Stop();
    DeleteService(service_.Get());
  }
  BenchService(const BenchService&) = delete;
  BenchService& operator=(const BenchService&) = delete;

  bool Installed() const { return service_.IsValid(); }
  // The process id of the running service; 0 when it did not start.
  DWORD Start() {
    if (!StartServiceW(service_.Get(), 0, nullptr)) return 0;
    const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
    while (Status().dwCurrentState != SERVICE_RUNNING) {
      if (GetTickCount64() >= deadline) return 0;
      Sleep(10);
    }
    return Status().dwProcessId;
  }
  void Stop() {
    SERVICE_STATUS status = {};
    if (Status().dwCurrentState == SERVICE_STOPPED) return;
    ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status);
    const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
    while (Status().dwCurrentState != SERVICE_STOPPED && GetTickCount64() < deadline) Sleep(10);
  }

 private:
  SERVICE_STATUS_PROCESS Status() const {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    QueryServiceStatusEx(service_.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                         &needed);
    return status;
  }

  Halden::UniqueServiceHandle scm_;
  Halden::UniqueServiceHandle service_;
};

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
  const std::wstring build = ExeFolder() + L"\\..";
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());

  // The core folder: plain names, as the task path rule asks.
  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  const std::wstring folder = std::wstring(programData) + L"\\ZyrSchedBench_" + tag;
  const std::wstring storeFolder = folder + L"\\store";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(storeFolder.c_str(), nullptr);
  const std::wstring program = folder + L"\\zyrtask.exe";
  const std::wstring serviceProgram = folder + L"\\ZyrService.exe";
  if (!CopyFileW((build + L"\\testbed\\zyrchild\\zyrchild.exe").c_str(), program.c_str(), FALSE) ||
      !CopyFileW((build + L"\\service\\ZyrService.exe").c_str(), serviceProgram.c_str(), FALSE)) {
    wprintf(L"cannot copy the test child or the service (build them first)\n");
    return 1;
  }

  int result = 0;
  {
    const std::wstring partner = L"bench" + tag;
    SavedSchedulerKey scheduler(L"SOFTWARE\\ZYRBench\\scheduler_" + tag);
    ZyrTest::MachineValueScope dbPath(Zyr::kCoreKeyPath, Zyr::kValueDBPath);
    ZyrTest::MachineValueScope coreInstallDir(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir);
    ZyrTest::MachineValueScope affid(Zyr::kPartnerKeyPath, Zyr::kValueAffid);
    SetText(Zyr::kCoreKeyPath, Zyr::kValueDBPath, storeFolder);
    SetText(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, folder);
    SetText(Zyr::kPartnerKeyPath, Zyr::kValueAffid, partner);
    SetText(std::wstring(Zyr::kPartnerKeyPath) + L"\\" + partner, Zyr::kValueOemMode, L"0");
    BenchService service(L"ZyrSchedBench_" + tag, serviceProgram);
    if (!scheduler.Ready() || !service.Installed()) {
      wprintf(L"cannot set aside the SCHEDULER key or install the service\n");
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
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(Zyr::kPartnerKeyPath) + L"\\" + partner).c_str(),
                    KEY_WOW64_64KEY, 0);
  }

  for (int run = 0; run < kDelayRuns; ++run) DeleteFileW((folder + L"\\out" + std::to_wstring(run) + L".txt").c_str());
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle stored(FindFirstFileW((storeFolder + L"\\*").c_str(), &found));
  if (stored) {
    do DeleteFileW((storeFolder + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(stored.Get(), &found));
  }
  stored.Reset();
  RemoveDirectoryW(storeFolder.c_str());
  DeleteFileW(program.c_str());
  DeleteFileW(serviceProgram.c_str());
  RemoveDirectoryW(folder.c_str());
  return result;
}
