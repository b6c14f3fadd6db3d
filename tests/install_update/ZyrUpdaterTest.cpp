// The built, signed ZyrUpdater.exe run with command lines against the
// stand-ins of the update manager (a local COM server reached through its
// proxy/stub library), its update agent (in process, or out of process as a
// local server) and its utility, which record what they were asked. The
// stand-ins' registration, the framework's core folder and the update
// manager's folder are machine settings: these tests run one at a time with
// every other test that changes them.

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MachineValueScope.h"
#include "TestSupport.h"
#include "UpdateManagerStandIn.h"
#include "config/ConfigConstants.h"
#include "config/VekRegistry.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::UpdateManagerStandIn;
using Fields = UpdateManagerStandIn::Fields;

// Two minutes for one run. A run that exceeds it is reported as a test failure, so a hang does not
// block the whole suite.
constexpr DWORD kRunTimeoutMs = 120000;
constexpr wchar_t kClassText[] = L"zyrclass\n0";
constexpr wchar_t kFactoryIid[] = L"{FD542581-722E-45BE-BED4-62A1BE46AF03}";
constexpr wchar_t kOlderFactoryIid[] = L"{6058502E-6069-43F4-B733-128649A20BD5}";
constexpr wchar_t kCoreFolder[] = L"C:\\Program Files\\Ombrix Security\\ZYR";
// The install test creates an event of this name before the updater starts and expects it to be
// set by the time the updater has ended.
constexpr wchar_t kPostInstallEvent[] = L"9A842862-3445-41BC-BD77-F655B8E850AC";

std::wstring UpdaterProgram() { return ZyrTest::BuildDir() + L"\\install_update\\updater\\ZyrUpdater.exe"; }
std::wstring HelperProgram() { return ZyrTest::BuildDir() + L"\\helper\\ZyrHelper.exe"; }

// Runs ZyrUpdater with the arguments and gives its exit code.
DWORD RunUpdater(const std::wstring& arguments) {
  const std::wstring program = UpdaterProgram();
  // The path is quoted because the build folder may contain spaces. CreateProcessW may write into
  // the command line, so it is passed as a mutable string and not as a literal.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "could not start the updater, error " << GetLastError();
    // Returned along with a recorded failure. It equals no exit code the cases expect, so the
    // caller's comparison fails as well.
    return 0xDEADDEAD;
  }
  CloseHandle(process.hThread);
  // Owns the process handle from here on, so both the timeout return and the normal return close
  // it.
  Halden::UniqueHandle owner(process.hProcess);
  if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the updater did not end";
    return 0xDEADDEAD;
  }
  DWORD exitCode = 0xDEADDEAD;
  GetExitCodeProcess(process.hProcess, &exitCode);
  return exitCode;
}

// "/Install:" and count names c1, c2, ...
std::wstring InstallOfNames(int count) {
  std::wstring arguments = L"/Install";
  // InstallOfNames(2) gives "/Install:c1:c2". A count of 0 gives a bare "/Install" without a
  // colon.
  for (int i = 1; i <= count; ++i) arguments += L":c" + std::to_wstring(i);
  return arguments;
}

// The form in which the manager receives the same names, with a semicolon after each one including
// the last: ListOfNames(2) gives "c1;c2;".
std::wstring ListOfNames(int count) {
  std::wstring list;
  for (int i = 1; i <= count; ++i) list += L"c" + std::to_wstring(i) + L";";
  return list;
}

// The path is inserted as it stands, so a caller whose path holds markup characters must pass it
// already escaped.
std::wstring UpdateSettingXml(const std::wstring& pluginPathText) {
  return L"<?xml version=\"1.0\"?><update-setting><package class=\"zyrclass\"><personalization_plugin>" +
         pluginPathText + L"</personalization_plugin></package></update-setting>";
}

// A core folder whose update-setting document has exactly chars characters.
std::wstring CoreFolderForDocumentOf(size_t chars) {
  // The length of the document with an empty folder, 153 characters. Of the rest, 3 go to the
  // drive prefix and the remainder is filled with z, which needs no escaping: 519 gives 363 of
  // them. A request below 156 would wrap around, since the sizes are unsigned.
  const size_t fixed = UpdateSettingXml(L"\\ZyrPlugin.dll").size();
  return L"C:\\" + std::wstring(chars - fixed - 3, L'z');
}

class ZyrUpdaterTest : public ::testing::Test {
 protected:
  // Both values are deleted at the start, so a test sees a core folder or manager folder only if
  // it sets one, whatever the machine has configured.
  ZyrUpdaterTest()
      : coreFolder_(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir),
        managerFolder_(Vek::kUpdateManagerSettingsKeyPath, Vek::kValueInstallDir) {
    coreFolder_.Delete();
    managerFolder_.Delete();
  }

  ZyrTest::MachineValueScope coreFolder_;
  ZyrTest::MachineValueScope managerFolder_;
};

// --- Install, Manual and Scheduled -------------------------------------------------------

struct ManagerCase {
  const char* name;
  std::wstring arguments;
  std::function<void(UpdateManagerStandIn&)> configure;
  DWORD exitCode;
  // The manager's CheckUpdate and Install calls, in order, kind first.
  std::vector<Fields> calls;
  // The factory interface the updater was given; empty: not checked.
  std::wstring classObject;
};

// Does nothing, but is needed as a placeholder: calling an empty std::function would throw.
void NoConfiguration(UpdateManagerStandIn&) {}

TEST_F(ZyrUpdaterTest, ManagerCommandsSendTheClassTextAndComponentListAndExitZero) {
  // With its semicolon this name makes a list of 259 characters, which is sent. One more n makes
  // 260, and the manager then gets no call at all, not a shortened list.
  const std::wstring longName(258, L'n');
  // Apart from the misspelt option, which gives 22, these rows exit with 0, even when the manager
  // refuses, is absent or is never called. The recorded calls are therefore what tells the
  // outcomes apart.
  const std::vector<ManagerCase> cases = {
      {"one component", L"/Install:zyrvek", NoConfiguration, 0, {{L"Install", kClassText, L"zyrvek;"}}, kFactoryIid},
      {"two components", L"/Install:a:b", NoConfiguration, 0, {{L"Install", kClassText, L"a;b;"}}, L""},
      {"twenty names", InstallOfNames(20), NoConfiguration, 0, {{L"Install", kClassText, ListOfNames(20)}}, L""},
      {"a 21st name is ignored", InstallOfNames(21), NoConfiguration, 0,
       {{L"Install", kClassText, ListOfNames(20)}}, L""},
      {"no component", L"/Install", NoConfiguration, 0, {{L"Install", kClassText, L""}}, L""},
      {"a list that just fits", L"/Install:" + longName, NoConfiguration, 0,
       {{L"Install", kClassText, longName + L";"}}, L""},
      {"a list one character too long is not sent", L"/Install:" + longName + L"n", NoConfiguration, 0, {}, L""},
      {"a name holding a semicolon is not sent", L"/Install:a;b", NoConfiguration, 0, {}, L""},
      {"manual check", L"/Manual", NoConfiguration, 0, {{L"CheckUpdate", L"1", kClassText}}, L""},
      {"scheduled check", L"/Scheduled", NoConfiguration, 0, {{L"CheckUpdate", L"0", kClassText}}, L""},
      {"commands in order", L"/Manual /Install:zyrvek", NoConfiguration, 0,
       {{L"CheckUpdate", L"1", kClassText}, {L"Install", kClassText, L"zyrvek;"}}, L""},
      {"names are case-sensitive", L"/install:zyrvek", NoConfiguration, 22, {}, L""},
      {"install refused", L"/Install:zyrvek", [](UpdateManagerStandIn& s) { s.InstallFails(E_FAIL); }, 0,
       {{L"Install", kClassText, L"zyrvek;"}}, L""},
      {"another manager running", L"/Manual",
       [](UpdateManagerStandIn& s) { s.SetNumber(UpdateStandIn::kValueCheckUpdateResult, 1); }, 0,
       {{L"CheckUpdate", L"1", kClassText}}, L""},
      {"check refused", L"/Scheduled",
       [](UpdateManagerStandIn& s) { s.SetNumber(UpdateStandIn::kValueCheckUpdateResult, E_ACCESSDENIED); }, 0,
       {{L"CheckUpdate", L"0", kClassText}}, L""},
      {"only the older factory interface", L"/Install:zyrvek",
       [](UpdateManagerStandIn& s) { s.SetNumber(UpdateStandIn::kValueFactories, UpdateStandIn::kOffersOlderFactory); },
       0, {{L"Install", kClassText, L"zyrvek;"}}, kOlderFactoryIid},
      {"no factory interface", L"/Install:zyrvek",
       [](UpdateManagerStandIn& s) { s.SetNumber(UpdateStandIn::kValueFactories, 0); }, 0, {}, L""},
      {"no manager registered", L"/Manual /Install:zyrvek", [](UpdateManagerStandIn& s) { s.UnregisterManager(); }, 0,
       {}, L""},
  };
  for (const ManagerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so one case's configuration ends with that case.
    UpdateManagerStandIn standIn;
    c.configure(standIn);
    EXPECT_EQ(c.exitCode, RunUpdater(c.arguments));
    std::vector<Fields> calls;
    // Reads the full records, whose first field is the kind, and filters them here. Asking for
    // each kind separately would lose the order between CheckUpdate and Install, which the
    // combined command line checks.
    for (const Fields& record : standIn.Records()) {
      if (record[0] == UpdateStandIn::kRecordCheckUpdate || record[0] == UpdateStandIn::kRecordInstall) {
        calls.push_back(record);
      }
    }
    EXPECT_EQ(c.calls, calls);
    if (!c.classObject.empty()) {
      // The runtime may ask the class object for the interface more than once.
      std::set<std::wstring> granted;
      // Records obtained by kind come without the kind field, so field 0 is the interface
      // identifier. The set folds repeated requests into one entry.
      for (const Fields& record : standIn.Calls(UpdateStandIn::kRecordClassObject)) granted.insert(record.at(0));
      EXPECT_EQ(std::set<std::wstring>{c.classObject}, granted);
    }
  }
}

// --- Register --------------------------------------------------------------------------------

// Missing: registered neither in process nor out of process. OutOfProcess:
// only as a local server.
enum class Agent { Signed, Unsigned, Missing, OutOfProcess };

struct RegisterCase {
  const char* name;
  const wchar_t* coreFolder;  // null: no CoreInstallDir
  Agent agent;
  DWORD registerResult;
  DWORD exitCode;
  // The document the agent received; empty: no registration reached it.
  std::wstring document;
  // The agent's library was loaded into a process.
  bool agentLoaded;
};

TEST_F(ZyrUpdaterTest, RegisterHandsTheAgentThePluginOfTheCoreFolder) {
  // The two folders sit on either side of the limit. A document of 519 characters reaches the
  // agent, while 520 ends with 5023 and no registration. Both strings must outlive the table,
  // which keeps only pointers to their text.
  const std::wstring fits = CoreFolderForDocumentOf(519);
  const std::wstring tooLong = CoreFolderForDocumentOf(520);
  const std::vector<RegisterCase> cases = {
      {"no core folder", nullptr, Agent::Signed, S_OK, 5023, L"", false},
      {"signed agent", kCoreFolder, Agent::Signed, S_OK, 0,
       UpdateSettingXml(L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrPlugin.dll"), true},
      {"markup in the folder is escaped", L"C:\\R&D <\"x'>", Agent::Signed, S_OK, 0,
       UpdateSettingXml(L"C:\\R&amp;D &lt;&quot;x&apos;&gt;\\ZyrPlugin.dll"), true},
      {"a document that just fits", fits.c_str(), Agent::Signed, S_OK, 0, UpdateSettingXml(fits + L"\\ZyrPlugin.dll"),
       true},
      {"a document one character too long is not sent", tooLong.c_str(), Agent::Signed, S_OK, 5023, L"", false},
      {"agent refuses", kCoreFolder, Agent::Signed, static_cast<DWORD>(E_ACCESSDENIED),
       static_cast<DWORD>(E_ACCESSDENIED), UpdateSettingXml(L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrPlugin.dll"),
       true},
      // A refused or failed creation is a failure of the command; only an
      // agent that is not there at all leaves the registration for later.
      {"unsigned agent never runs", kCoreFolder, Agent::Unsigned, S_OK, static_cast<DWORD>(E_ACCESSDENIED), L"",
       false},
      {"no agent registered", kCoreFolder, Agent::Missing, S_OK, 0, L"", false},
      {"agent served out of process", kCoreFolder, Agent::OutOfProcess, S_OK, 0,
       UpdateSettingXml(L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrPlugin.dll"), false},
      {"agent out of process refuses", kCoreFolder, Agent::OutOfProcess, static_cast<DWORD>(E_ACCESSDENIED),
       static_cast<DWORD>(E_ACCESSDENIED), UpdateSettingXml(L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrPlugin.dll"),
       false},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManagerStandIn standIn;
    if (c.agent == Agent::Unsigned) {
      ASSERT_TRUE(standIn.RegisterAgent(false));
    } else if (c.agent == Agent::Missing) {
      standIn.UnregisterAgent();
    } else if (c.agent == Agent::OutOfProcess) {
      ASSERT_TRUE(standIn.RegisterAgentOutOfProcess());
    }
    // The answer the agent gives once it is reached. The expected exit code repeats it when it is
    // a failure, even for an agent in another process.
    standIn.SetNumber(UpdateStandIn::kValueRegisterResult, c.registerResult);
    if (c.coreFolder != nullptr) {
      ASSERT_TRUE(coreFolder_.SetText(c.coreFolder));
    } else {
      // The value scope belongs to the fixture and is shared by the cases, so a row without a
      // folder must remove whatever is there.
      coreFolder_.Delete();
    }

    EXPECT_EQ(c.exitCode, RunUpdater(L"/Register"));
    const std::vector<Fields> registrations = standIn.Calls(UpdateStandIn::kRecordRegisterUpdateSetting);
    if (c.document.empty()) {
      EXPECT_TRUE(registrations.empty());
    } else {
      // The extra parentheses keep the commas inside the braces from being read as further macro
      // arguments.
      EXPECT_EQ((std::vector<Fields>{{L"zyrclass", c.document}}), registrations);
    }
    // Tells an agent library that was loaded and then refused from one that was never loaded. A
    // local server loads no library, so its rows expect false although the document arrives.
    EXPECT_EQ(c.agentLoaded, !standIn.Calls(UpdateStandIn::kRecordAgentLoad).empty());
  }
}

// --- Verify ----------------------------------------------------------------------------------

TEST_F(ZyrUpdaterTest, VerifyRunsOnlyTheSignedUtilityAndExitsWithItsCode) {
  ZyrTest::TempFolder managerFolder;
  struct VerifyCase {
    const char* name;
    std::wstring arguments;
    bool folderSet;
    bool signedUtility;
    DWORD exitCode;
    bool utilityRan;
  };
  // With /Manual first, the exit code is still that of the utility, 5. When the utility is not
  // started, the code is ERROR_INVALID_PARAMETER, so the two are easy to tell apart.
  const std::vector<VerifyCase> cases = {
      {"signed utility", L"/Verify", true, true, 5, true},
      {"after a manual check", L"/Manual /Verify", true, true, 5, true},
      {"unsigned utility is not started", L"/Verify", true, false, ERROR_INVALID_PARAMETER, false},
      {"no update manager folder", L"/Verify", false, true, ERROR_INVALID_PARAMETER, false},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManagerStandIn standIn;
    standIn.SetNumber(UpdateStandIn::kValueUtilityExitCode, 5);
    const std::wstring utility = managerFolder.File(L"vqupdutl.exe");
    // FALSE allows overwriting: the signed and unsigned programs take turns under the same name,
    // so only the file's content differs between those cases.
    ASSERT_TRUE(CopyFileW(UpdateManagerStandIn::UtilityProgram(c.signedUtility).c_str(), utility.c_str(), FALSE));
    if (c.folderSet) {
      ASSERT_TRUE(managerFolder_.SetText(managerFolder.Path()));
    } else {
      managerFolder_.Delete();
    }

    EXPECT_EQ(c.exitCode, RunUpdater(c.arguments));
    const std::vector<Fields> runs = standIn.Calls(UpdateStandIn::kRecordUtility);
    if (c.utilityRan) {
      // The whole command line is compared: the quoted full path in the manager's folder, then the
      // option and the class name.
      EXPECT_EQ((std::vector<Fields>{{L"\"" + utility + L"\" /verifycatalogs zyrclass"}}), runs);
    } else {
      EXPECT_TRUE(runs.empty());
    }
  }
}

// --- The manager stand-in's install, as the suite-download job relies on it ---------------

TEST_F(ZyrUpdaterTest, StandInInstallMarksTheSuiteAndSignalsThroughTheHelper) {
  ZyrTest::MachineValueScope displayName(Vek::kUninstallKeyPath, Vek::kValueDisplayName);
  displayName.Delete();
  // Manual reset and initially not set. It has to exist before the run so that the helper can
  // signal it, and it stays set until it is checked afterwards.
  Halden::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, kPostInstallEvent));
  ASSERT_TRUE(event);
  UpdateManagerStandIn standIn;
  ASSERT_TRUE(standIn.InstallMarksSuite(L"Vek Suite"));
  ASSERT_TRUE(standIn.InstallRunsHelper(HelperProgram()));

  EXPECT_EQ(0u, RunUpdater(L"/Install:zyrvek"));

  // A zero timeout only looks at the state, so the signal must have been given before the updater
  // exited.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(event.Get(), 0));
  std::vector<BYTE> name = displayName.Read();
  // Adds two zero bytes, because registry data need not end with a terminator. If nothing was
  // read, this also leaves an empty string to compare and not a null pointer.
  name.resize(name.size() + sizeof(wchar_t), 0);
  EXPECT_STREQ(L"Vek Suite", reinterpret_cast<const wchar_t*>(name.data()));
  EXPECT_EQ((std::vector<Fields>{{L"MarkSuite", L"0x00000000"}, {L"Helper", L"0x00000000"}}),
            standIn.Calls(UpdateStandIn::kRecordPostInstall));
}

}  // namespace
