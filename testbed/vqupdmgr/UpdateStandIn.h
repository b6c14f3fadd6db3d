#pragma once
// How a test drives the stand-ins of the maker's update manager
// (VqUpdMgr.exe, a local server), its update agent (vqupdagent.dll, an
// in-process server, or VqUpdMgr.exe started with kAgentServerSwitch, a
// local server) and its utility (vqupdutl.exe): values under
// HKLM\SOFTWARE\ZYRTestbed\UpdateManager (64-bit view), read afresh at every
// call, because the manager runs in a process that COM starts.
//
//   Record             file to which every stand-in appends one UTF-8 line
//                      per thing it was asked: fields separated by a tab,
//                      with "\" , tab, line feed and carriage return written
//                      as "\\", "\t", "\n" and "\r"
//   Factories          which private factory interfaces the class object
//                      of VqUpdMgr.exe (manager or agent) offers:
//                      1 IVqClassFactory, 2 its older form (absent: both)
//   CheckUpdateResult  HRESULT of CheckUpdate (absent: S_OK)
//   InstallResult      HRESULT of Install (absent: S_OK)
//   InstallRunsPlugin  after an Install that does not fail: this installer
//                      plug-in (full path) is loaded and called as the
//                      maker's manager calls it for a downloaded package:
//                      PrepareInstallation, PreInstallApp, InstallApp,
//                      PostInstallApp, FinalizeInstallation, with the first
//                      component as application and InstallPackageFolder as
//                      the package's folder
//   InstallPackageFolder  the package folder the plug-in is given
//   InstallMarksSuite  after an Install that does not fail: the suite's
//                      uninstall entry gets this display name
//   InstallRunsHelper  after an Install that does not fail: this ZyrHelper
//                      runs with "/VekIntegrate:zyrvekpostinstall"
//   InstallSetsEvent   1: after an Install that does not fail, the
//                      post-install event is set directly
//   RegisterResult     HRESULT of the agent's RegisterUpdateSetting (absent:
//                      S_OK)
//   UtilityExitCode    exit code of vqupdutl.exe (absent: 0)
//
// Record lines ("<field>|<field>|..." with tabs):
//   ManagerStart|<command line>          the manager process started
//   ClassObject|<interface id>           a private factory interface handed out
//   CheckUpdate|<flag>|<class text>
//   Install|<class text>|<components>
//   PostInstall|<what>|<result>          "MarkSuite", "Helper" or "Event"
//   PostInstall|Plugin|<result>|<done>   InstallApp's result and done flag
//   AgentLoad|<file>                     the agent's DllMain ran
//   RegisterUpdateSetting|<class>|<xml>
//   Utility|<command line>

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace UpdateStandIn {

constexpr wchar_t kConfigKeyPath[] = L"SOFTWARE\\ZYRTestbed\\UpdateManager";
constexpr wchar_t kValueRecord[] = L"Record";
constexpr wchar_t kValueFactories[] = L"Factories";
constexpr wchar_t kValueCheckUpdateResult[] = L"CheckUpdateResult";
constexpr wchar_t kValueInstallResult[] = L"InstallResult";
constexpr wchar_t kValueInstallRunsPlugin[] = L"InstallRunsPlugin";
constexpr wchar_t kValueInstallPackageFolder[] = L"InstallPackageFolder";
constexpr wchar_t kValueInstallMarksSuite[] = L"InstallMarksSuite";
constexpr wchar_t kValueInstallRunsHelper[] = L"InstallRunsHelper";
constexpr wchar_t kValueInstallSetsEvent[] = L"InstallSetsEvent";
constexpr wchar_t kValueRegisterResult[] = L"RegisterResult";
constexpr wchar_t kValueUtilityExitCode[] = L"UtilityExitCode";

// On VqUpdMgr.exe's command line: serve the update agent, not the manager.
constexpr wchar_t kAgentServerSwitch[] = L"/Agent";

constexpr DWORD kOffersFactory = 1;
constexpr DWORD kOffersOlderFactory = 2;

constexpr wchar_t kRecordManagerStart[] = L"ManagerStart";
constexpr wchar_t kRecordClassObject[] = L"ClassObject";
constexpr wchar_t kRecordCheckUpdate[] = L"CheckUpdate";
constexpr wchar_t kRecordInstall[] = L"Install";
constexpr wchar_t kRecordPostInstall[] = L"PostInstall";
constexpr wchar_t kRecordAgentLoad[] = L"AgentLoad";
constexpr wchar_t kRecordRegisterUpdateSetting[] = L"RegisterUpdateSetting";
constexpr wchar_t kRecordUtility[] = L"Utility";

// The value, or fallback when it is absent or not a DWORD.
DWORD ReadNumber(const wchar_t* name, DWORD fallback);
// The text, or "" when it is absent or not a string.
std::wstring ReadText(const wchar_t* name);

// Appends one line to the record file, when one is configured.
void Record(std::initializer_list<std::wstring> fields);

// One record line split into its fields, escapes undone.
std::vector<std::wstring> ParseRecordLine(const std::string& utf8Line);

}  // namespace UpdateStandIn
