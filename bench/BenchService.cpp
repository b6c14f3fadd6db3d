/*
 * Installs a copy of the service program with the SCM for one run and removes it afterwards. The
 * constructor makes the folders, copies the program, sets the registry values and creates the
 * service last; a failed check returns early with ready_ still false, so ask Ready() before
 * Start(). Start() and Stop() poll Status() against a deadline of kServiceWaitMs. After the
 * destructor body, the members that hold the saved registry state are destroyed.
 */
#include "BenchService.h"

#include <shlobj.h>

#include <cstdio>

#include "BenchSupport.h"
#include "TestSupport.h"

namespace ZyrBench {

namespace {

std::wstring ProgramDataFolder() {
  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  return programData;
}

}  // namespace

// With the name ZyrStopBench and process id 1234, the folder and the service are both called
// ZyrStopBench_1234 and the partner is bench1234. The initializers build on one another, so tag_
// and folder_ must stay declared before the members that use them.
BenchService::BenchService(const std::wstring& name)
    : tag_(std::to_wstring(GetCurrentProcessId())),
      // The core folder: plain names, as the task path rule asks.
      folder_(ProgramDataFolder() + L"\\" + name + L"_" + tag_),
      storeFolder_(folder_ + L"\\store"),
      program_(folder_ + L"\\ZyrService.exe"),
      partner_(L"bench" + tag_),
      scheduler_(L"SOFTWARE\\ZYRBench\\scheduler_" + tag_) {
  CreateDirectoryW(folder_.c_str(), nullptr);
  CreateDirectoryW(storeFolder_.c_str(), nullptr);
  if (!CopyFileW((ExeFolder() + L"\\..\\service\\ZyrService.exe").c_str(), program_.c_str(), FALSE)) {
    wprintf(L"cannot copy the service (build it first)\n");
    return;
  }
  // Clear() empties the live key, so go on only when there was no key or its copy succeeded.
  if (!scheduler_.Ready()) {
    wprintf(L"cannot set aside the SCHEDULER key\n");
    return;
  }
  SavedSchedulerKey::Clear();
  SetText(Zyr::kCoreKeyPath, Zyr::kValueDBPath, storeFolder_);
  SetText(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, folder_);
  SetText(Zyr::kPartnerKeyPath, Zyr::kValueAffid, partner_);
  SetText(std::wstring(Zyr::kPartnerKeyPath) + L"\\" + partner_, Zyr::kValueOemMode, L"0");

  scm_.Reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  const std::wstring serviceName = name + L"_" + tag_;
  // Quoted so that a space in the path cannot split the command line.
  const std::wstring binary = L"\"" + program_ + L"\"";
  if (scm_) {
    service_.Reset(CreateServiceW(scm_.Get(), serviceName.c_str(), serviceName.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  if (!service_) {
    wprintf(L"cannot install the service: %lu\n", GetLastError());
    return;
  }
  ready_ = true;
}

BenchService::~BenchService() {
  if (service_) {
    // DeleteService only marks a running service for deletion, and its program file stays locked,
    // so stop it first.
    Stop();
    DeleteService(service_.Get());
    service_.Reset();
  }
  scm_.Reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(Zyr::kPartnerKeyPath) + L"\\" + partner_).c_str(),
                  KEY_WOW64_64KEY, 0);
  ZyrTest::DeleteTree(folder_);
}

DWORD BenchService::Start() {
  if (!StartServiceW(service_.Get(), 0, nullptr)) return 0;
  const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  // StartServiceW can return while the start is still pending.
  while (Status().dwCurrentState != SERVICE_RUNNING) {
    if (GetTickCount64() >= deadline) return 0;
    Sleep(1);
  }
  return Status().dwProcessId;
}

DWORD BenchService::SendStop() {
  SERVICE_STATUS status = {};
  return ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status) ? 0 : GetLastError();
}

void BenchService::Stop() {
  if (Status().dwCurrentState == SERVICE_STOPPED) return;
  SendStop();
  const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  while (Status().dwCurrentState != SERVICE_STOPPED && GetTickCount64() < deadline) Sleep(10);
}

SERVICE_STATUS_PROCESS BenchService::Status() const { return ZyrTest::ServiceStatus(service_.Get()); }

}  // namespace ZyrBench
