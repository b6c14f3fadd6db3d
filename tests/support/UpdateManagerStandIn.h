#pragma once
// The stand-ins of the maker's update manager (a local COM server with its
// proxy/stub library), its update agent (an in-process server) and its
// utility program, registered for the machine for the life of the object
// and driven through their configuration key (testbed/vqupdmgr/
// UpdateStandIn.h). Tests that use it take the lock zyr_update_manager.
//
//   ZyrTest::UpdateManagerStandIn standIn;      // manager and signed agent registered
//   standIn.InstallMarksSuite(L"Vek");           // what the manager's Install does
//   ... run ZyrUpdater /Install:zyrvek ...
//   auto installs = standIn.Calls(UpdateStandIn::kRecordInstall);

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "UpdateStandIn.h"

namespace ZyrTest {

class UpdateManagerStandIn {
 public:
  // One record line's fields after its kind.
  using Fields = std::vector<std::wstring>;

  UpdateManagerStandIn();
  // Waits until every manager process has ended (so that none of them serves
  // a later test), then removes the registrations and the configuration.
  ~UpdateManagerStandIn();
  UpdateManagerStandIn(const UpdateManagerStandIn&) = delete;
  UpdateManagerStandIn& operator=(const UpdateManagerStandIn&) = delete;

  static std::wstring ManagerProgram();
  static std::wstring ProxyStubLibrary();
  static std::wstring AgentLibrary(bool signedCopy = true);
  static std::wstring UtilityProgram(bool signedCopy = true);

  // The manager as local server, with its proxy/stub library.
  bool RegisterManager();
  void UnregisterManager();
  // The agent's in-process server (signed or unsigned copy).
  bool RegisterAgent(bool signedCopy = true);
  // The agent as a local server only (VqUpdMgr.exe serving it), with no
  // in-process server registered.
  bool RegisterAgentOutOfProcess();
  void UnregisterAgent();

  // True when no manager process runs any more; waits up to timeoutMs.
  static bool WaitForManagerProcessesToEnd(DWORD timeoutMs);

  bool SetNumber(const wchar_t* name, DWORD value);
  bool SetText(const wchar_t* name, const std::wstring& text);

  // What the manager's Install does when it does not fail.
  bool InstallMarksSuite(const std::wstring& displayName) {
    return SetText(UpdateStandIn::kValueInstallMarksSuite, displayName);
  }
  bool InstallRunsHelper(const std::wstring& helperProgram) {
    return SetText(UpdateStandIn::kValueInstallRunsHelper, helperProgram);
  }
  bool InstallSetsEvent() { return SetNumber(UpdateStandIn::kValueInstallSetsEvent, 1); }
  bool InstallFails(HRESULT hr) { return SetNumber(UpdateStandIn::kValueInstallResult, static_cast<DWORD>(hr)); }

  // Every record line, in order, each with its kind as first field.
  std::vector<Fields> Records() const;
  // The lines of one kind, without the kind.
  std::vector<Fields> Calls(const wchar_t* kind) const;
  const std::wstring& RecordFile() const { return record_; }

 private:
  TempFolder folder_;
  std::wstring record_;
  bool managerRegistered_ = false;
  bool agentRegistered_ = false;
};

}  // namespace ZyrTest
