#pragma once
// The service program under the SCM of the test prefix: installed under a
// name of its own, configured through the framework's registry keys (a store
// folder of the test, a partner of the test, outside OEM mode, an empty
// SCHEDULER key), with the
// text logger switched on at level 1 so that its log lines can be read, and
// the cloud-client stand-in recording the events it sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CloudClientStandIn.h"
#include "MachineValueScope.h"
#include "TestSupport.h"
#include "TextLogScope.h"
#include "config/ConfigConstants.h"
#include "system/UniqueHandle.h"

namespace ZyrTest {

constexpr DWORD kServiceStartMs = 30000;
// The module's own stop is bounded by 8 s; the process ends soon after.
constexpr DWORD kServiceStopMs = 15000;
// The end of a scheduler pass in the service's log: the first one comes a
// second after the scheduler starts, the last of the service's start-up work.
constexpr wchar_t kSchedulerPassEnd[] =
    L"<---------------------------- Timer Event:END ---------------------------->";

std::wstring ServiceProgramPath();
bool FileExists(const std::wstring& path);
// The service's log folder under the all-users data folder.
std::wstring ServiceLogFolder();
// The texts of the log lines written by one process, in file order.
std::vector<std::wstring> LogTextsOf(DWORD processId);
// Whether expected appear in texts in this order (other lines between them).
::testing::AssertionResult InOrder(const std::vector<std::wstring>& texts, const std::vector<std::wstring>& expected);
bool Contains(const std::vector<std::wstring>& texts, const std::wstring& line);

// The machine's SCHEDULER key (64-bit view) emptied for one test: its tree is
// copied aside first and put back at the end. The service's scheduler works
// on it and counts every start there.
class SchedulerKeyScope {
 public:
  SchedulerKeyScope();
  ~SchedulerKeyScope();
  SchedulerKeyScope(const SchedulerKeyScope&) = delete;
  SchedulerKeyScope& operator=(const SchedulerKeyScope&) = delete;

  // False when a key that existed could not be copied aside (and so was kept).
  bool Emptied() const { return !existed_ || saved_; }

 private:
  ScratchRegKey backup_;
  bool existed_ = false;
  bool saved_ = false;
};

class ZyrServiceProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A value of this test's partner key, which TearDown deletes whole.
  bool SetPartner(const std::wstring& name, const std::wstring& text) const;
  // The events the service sent with this name.
  size_t EventCount(const std::wstring& eventName) const;

  SERVICE_STATUS_PROCESS Status() const;
  DWORD State() const { return Status().dwCurrentState; }

  // Starts the service, waits for running and for settledLine in its log;
  // gives the process id and a handle on the process.
  void StartService(DWORD* processId, Halden::UniqueHandle* process, const std::wstring& settledLine);
  // Stops the service: stopped with exit code 0 within its bound, the
  // process gone with 0.
  void StopService(HANDLE process);

  ZyrTest::TextLogScope textLog_;
  ZyrTest::TempFolder store_;
  SchedulerKeyScope schedulerKey_;
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
  ZyrTest::MachineValueScope coreInstallDir_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope partnerAffid_{Zyr::kPartnerKeyPath, Zyr::kValueAffid};
  ZyrTest::CloudClientStandIn client_;
  ZyrTest::MachineValueScope clientRecord_{kRuqClientRecordKeyPath, kRuqClientRecordValueName};
  std::wstring affid_;
  std::wstring program_;
  Halden::UniqueServiceHandle scm_;
  Halden::UniqueServiceHandle service_;
  std::wstring name_;
};

}  // namespace ZyrTest
