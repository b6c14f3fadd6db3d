/*
 * Carries out the helper's commands: a full-screen check, copying an application's uninstall
 * script, sending instrumentation events, ending processes, signalling the scheduler and the
 * suite's sub-commands. A handler gets the command's tokens, the name at index 0 and arguments
 * from 1 on, and answers through its return code and the log. The handlers share no state; each
 * makes the settings, registry or event objects it needs and drops them before returning. The
 * program ORs the results into its exit code, so 0 means that no command returned an error, but
 * codes can blend: 22 and 87 together give 87.
 */
#include "ZyrHelperCmdLineHandler.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "system/FormatString.h"
#include "FullScreen.h"
#include "HelperConstants.h"
#include "instru/InstruFieldProviders.h"
#include "log/Log.h"
#include "StopZyrProcesses.h"
#include "SubCmdHandler.h"
#include "SystemInfoProviders.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "config/YXReg.h"
#include "instru/ZYRInstruAgent.h"
#include "config/ZYRSettings.h"
#include "util/ZYRUtils.h"
#include "config/ConfigConstants.h"
#include "sync/SingleEventForAllUser.h"
#include "sync/SyncConstants.h"
#include "instru/InstruConstants.h"

namespace {

// Optional trailing arguments are read through this, so a missing one becomes an empty text
// instead of an index past the end.
std::wstring Token(const CYxCommandLine::CommandParts& parts, size_t index) {
  return index < parts.size() ? parts[index] : std::wstring();
}

// The arguments start at token 2, because token 0 is the command and token 1 the event name. With
// four tokens the state and type are filled and the source is sent empty.
void SendInstallEvent(const std::wstring& eventName, const CYxCommandLine::CommandParts& parts) {
  CZYRInstruAgent agent(eventName);
  agent.SetField(Zyr::kFieldEventState, Token(parts, 2));
  agent.SetField(Zyr::kFieldEventType, Token(parts, 3));
  agent.SetField(Zyr::kFieldEventSource, Token(parts, 4));
  AddStandardFieldProviders(agent);
  agent.SendEvent();
}

// State and type are fixed here; only the source comes from the command line.
void SendSystemInfoEvent(const std::wstring& eventSource) {
  CZYRInstruAgent agent(Helper::kEventSystemInfo);
  agent.SetField(Zyr::kFieldEventState, Helper::kEventStateComplete);
  agent.SetField(Zyr::kFieldEventType, Helper::kEventTypeSilent);
  agent.SetField(Zyr::kFieldEventSource, eventSource);
  agent.AddFieldProvider(ProvideAffID);
  agent.AddFieldProvider(ProvideLocaleName);
  agent.AddFieldProvider(ProvideResellerID);
  agent.AddFieldProvider(ProvideSoftwareDeviceTag);
  agent.AddFieldProvider(ProvidePackageInfo);
  agent.AddFieldProvider(ProvideBiosSerialNumber);
  // Added in the middle of the list, as the providers follow the order of the event's fields. The
  // WMI ones among them need the COM apartment of this agent.
  AddSystemInfoProviders(agent);
  agent.AddFieldProvider(ProvideDatabaseContents);
  agent.AddFieldProvider(ProvidePartnerConfiguration);
  agent.SendEvent();
}

}  // namespace

void CZyrHelperCmdLineHandler::RegisterCommands() {
  RegisterCommand(Helper::kCmdCheckFullScreen, ExecuteCmd_CheckFullScreen);
  RegisterCommand(Helper::kCmdRegisterAppidWithVEK, ExecuteCmd_RegisterAppidWithVEK);
  RegisterCommand(Helper::kCmdInstru, ExecuteCmd_Instru);
  RegisterCommand(Helper::kCmdUninstall, ExecuteCmd_Uninstall);
  RegisterCommand(Helper::kCmdNotifyService, ExecuteCmd_NotifyService);
  RegisterCommand(Helper::kCmdVekIntegrate, ExecuteCmd_VekIntegrate);
}

// Explicit ASCII ranges keep the result independent of the locale. Dots, separators and colons are
// outside them, so "app_1-x" passes while "..\x" fails at its first character.
bool CZyrHelperCmdLineHandler::IsUsableAppId(const std::wstring& appId) {
  if (appId.empty() || appId.size() > Helper::kAppIdMaxChars) return false;
  for (wchar_t c : appId) {
    const bool usable = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                        c == L'_' || c == L'-';
    if (!usable) return false;
  }
  return true;
}

int CZyrHelperCmdLineHandler::ExecuteCmd_CheckFullScreen(const CommandParts&) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextFullScreenParameter);
  CFullScreen fullScreen;
  if (!fullScreen.IsFullScreen()) return Helper::kNotFullScreen;
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextFullScreenSuccess);
  return 0;
}

int CZyrHelperCmdLineHandler::ExecuteCmd_RegisterAppidWithVEK(const CommandParts& parts) {
  // The id becomes a key name and a file name: "..\" or a path in it would
  // reach outside the APPS key and the custom-uninstall folder.
  if (parts.size() < 2 || !IsUsableAppId(parts[1])) {
    ZYR_LOG(LOG_LEVEL_ERROR, Helper::kTextBadRegisterParameters);
    return Helper::kBadArguments;
  }
  const std::wstring& appId = parts[1];

  std::wstring displayName;
  // The name itself is not used further; reading it is the test that the suite is installed.
  if (!GetVekDisplayName(displayName)) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextVekNotInstalled);
    return Helper::kVekNotReady;
  }
  int uninstallWithVek = Zyr::kDefaultFlag;
  {
    CZYRSettings settings(std::make_shared<CZYRRegConfig>());
    settings.GetUninstallWhenVekUninstalled(uninstallWithVek);
  }
  if (uninstallWithVek == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextUninstallNotConfigured);
    return Helper::kVekNotReady;
  }

  std::wstring source;
  {
    CYXReg reg;
    if (reg.Read(std::wstring(Zyr::kAppsKeyPath) + Zyr::kKeySeparator + appId, Zyr::kValueInstallPath, source) != 0) {
      // A failed read must not leave text behind that would be taken for a path; with an empty
      // source the copy below fails and is reported as such.
      source.clear();
    }
  }

  wchar_t programFiles[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
  const std::wstring folder = Halden::FormatString(Vek::kCustomUninstallFolderFormat, programFiles);
  const std::wstring target = folder + Zyr::kKeySeparator + appId + Helper::kInfExtension;
  // The limits include the terminator, so a text of exactly kFolderTextChars characters is already
  // too long. The log gets the specific Win32 error, the caller the general copy code.
  if (folder.size() >= Helper::kFolderTextChars || target.size() >= Helper::kFolderTextChars) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Helper::kTextCopyFailed, static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    return Helper::kCopyFailed;
  }
  // TRUE forbids overwriting: when the target exists, the copy fails, so registering the same id
  // twice returns kCopyFailed the second time.
  if (!::CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, Helper::kTextCopyFailed, static_cast<int>(::GetLastError()));
    return Helper::kCopyFailed;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextFileCopied);
  return 0;
}

// Event names are matched exactly, case included. An unknown name is only logged and still returns
// 0; just a blank name is an error.
int CZyrHelperCmdLineHandler::ExecuteCmd_Instru(const CommandParts& parts) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextInstruReceived);
  const std::wstring eventName = Token(parts, 1);
  if (eventName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, Helper::kTextInstruNameBlank);
    return Helper::kBadArguments;
  }
  if (eventName == Helper::kEventInstallation) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextSendInstallation);
    SendInstallEvent(eventName, parts);
  } else if (eventName == Helper::kEventUninstallation) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextSendUninstallation);
    SendInstallEvent(eventName, parts);
  } else if (eventName == Helper::kEventSystemInfo) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextSendSystem);
    // Unlike the install events, this one is not sent with an empty source: without token 2
    // nothing goes out and the result stays 0.
    if (parts.size() > 2) SendSystemInfoEvent(parts[2]);
  } else {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextNoEvent);
    return 0;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextInstruFinished);
  return 0;
}

int CZyrHelperCmdLineHandler::ExecuteCmd_Uninstall(const CommandParts&) {
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextStopProcesses);
  std::wstring coreFolder;
  {
    // The inner block releases the settings before any process is ended.
    CZYRSettings settings(std::make_shared<CZYRRegConfig>());
    if (settings.GetCoreInstallDir(coreFolder) != 0) coreFolder.clear();
  }
  // An unreadable setting leaves the folder empty; no process folder equals
  // it, so nothing is ended.
  if (coreFolder.empty()) return 0;
  StopZyrProcesses(coreFolder);
  return 0;
}

int CZyrHelperCmdLineHandler::ExecuteCmd_NotifyService(const CommandParts&) { return ZYR::NotifyScheduler(); }

int CZyrHelperCmdLineHandler::ExecuteCmd_VekIntegrate(const CommandParts& parts) {
  if (parts.size() < 2) return Helper::kBadArguments;
  CSubCmdHandler handler;
  if (parts[1] == Helper::kSubCmdQueryParam) return handler.ExecSubCmd_VekIntegrate_queryparam();
  if (parts[1] == Helper::kSubCmdZyrVekPostInstall) return handler.ExecSubCmd_VekIntegrate_zyrvekpostinstall();
  return Helper::kUnknownSubCommand;
}

namespace ZYR {

int NotifyScheduler() {
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextNotifyService);
  ::Sleep(Helper::kNotifyServiceDelayMs);
  // Opens the event but never creates it, so a missing one shows up as an error.
  // EVENT_MODIFY_STATE is the only right SetEvent needs.
  Halden::UniqueHandle event = CSingleEventForAllUser::OpenExisting(Zyr::SchedulerNotifyEvent, EVENT_MODIFY_STATE);
  if (!event) {
    // Read before the logging call, which could change the thread's last error.
    int error = static_cast<int>(::GetLastError());
    // A failed open is never reported as success.
    if (error == 0) error = ERROR_INVALID_HANDLE;
    ZYR_LOGF1(LOG_LEVEL_ERROR, Helper::kTextNotifyFailed, error);
    return error;
  }
  ::SetEvent(event.Get());
  event.Reset();
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextNotifySuccess);
  return 0;
}

}  // namespace ZYR
