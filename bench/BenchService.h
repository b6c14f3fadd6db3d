#pragma once
// The service program on this machine for a benchmark run: a copy of the
// built ZyrService installed with the SCM under a name of its own, over
// machine-wide framework state set for the run and put back after it: the
// SCHEDULER key (emptied; copied aside and restored), the CORE values DBPath
// (a store folder of the run) and DataStore, the root value CoreInstallDir
// (a scratch folder under the all-users data folder that holds the copy) and
// the partner (one of its own, outside OEM mode). Run a benchmark alone, not
// beside the tests.

#include <windows.h>

#include <string>

#include "MachineValueScope.h"
#include "SavedSchedulerKey.h"
#include "config/ConfigConstants.h"
#include "system/UniqueHandle.h"

namespace ZyrBench {

class BenchService {
 public:
  static constexpr DWORD kServiceWaitMs = 30000;

  // name: the prefix of the service's and of the scratch folder's names.
  explicit BenchService(const std::wstring& name);
  ~BenchService();
  BenchService(const BenchService&) = delete;
  BenchService& operator=(const BenchService&) = delete;

  // False, with the reason printed, when the set-up failed.
  bool Ready() const { return ready_; }
  // The core folder, with the service's copy in it.
  const std::wstring& Folder() const { return folder_; }
  const std::wstring& StoreFolder() const { return storeFolder_; }
  const std::wstring& Program() const { return program_; }

  // Starts the service and waits for running: its process id, or 0 when it
  // did not start.
  DWORD Start();
  // Sends the stop control: 0, or the error of ControlService.
  DWORD SendStop();
  // Stops the service, when it runs, and waits for stopped.
  void Stop();
  SERVICE_STATUS_PROCESS Status() const;

 private:
  std::wstring tag_;
  std::wstring folder_;
  std::wstring storeFolder_;
  std::wstring program_;
  std::wstring partner_;
  SavedSchedulerKey scheduler_;
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
  ZyrTest::MachineValueScope coreInstallDir_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope affid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  Halden::UniqueServiceHandle scm_;
  Halden::UniqueServiceHandle service_;
  bool ready_ = false;
};

}  // namespace ZyrBench
