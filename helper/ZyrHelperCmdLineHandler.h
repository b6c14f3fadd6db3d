#pragma once
// CZyrHelperCmdLineHandler: the command table of ZyrHelper on the common
// command-line dispatcher. Each handler receives the command's tokens (the
// name, then its arguments) and returns a Win32 code.

#include <string>

#include "util/YxCommandLine.h"

class CZyrHelperCmdLineHandler : public CYxCommandLine {
 public:
  void RegisterCommands() override;

  // 0 when an application is in full screen, 1 otherwise.
  static int ExecuteCmd_CheckFullScreen(const CommandParts& parts);
  // Copies the application's uninstall script into the suite's
  // custom-uninstall folder: 0; 22 copy failed; 1610 suite missing or the
  // coupling off; 87 no (or an unusable) application id.
  static int ExecuteCmd_RegisterAppidWithVEK(const CommandParts& parts);
  // Sends an "Installation", "Uninstallation" or "SystemInfo" event: 0; 87
  // without an event name.
  static int ExecuteCmd_Instru(const CommandParts& parts);
  // Ends the framework's programs running from its core folder: 0.
  static int ExecuteCmd_Uninstall(const CommandParts& parts);
  // Sets the scheduler's task-update event: 0, or the error of opening it.
  static int ExecuteCmd_NotifyService(const CommandParts& parts);
  // "queryparam" or "zyrvekpostinstall"; 160 for any other sub-command, 87
  // without one.
  static int ExecuteCmd_VekIntegrate(const CommandParts& parts);

  // An application id usable as a registry key name and a file name: 1 to
  // 32 characters from A-Z, a-z, 0-9, "_" and "-".
  static bool IsUsableAppId(const std::wstring& appId);
};

namespace ZYR {
// Sets the all-user event SchedulerNotifyEvent after a second: 0, or the
// error of opening it (the service has not created it).
int NotifyScheduler();
}  // namespace ZYR
