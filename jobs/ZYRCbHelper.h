#pragma once
// CZYRCbHelper: operations the jobs share. The framework's own removal
// through the maker's installer, with an hourly retry task when the installer
// cannot be started.

#include <string>

#include "TaskRecord.h"

class CZyrScheduleTaskMgr;

class CZYRCbHelper {
 public:
  // Starts the maker's installer in uninstall mode for the framework. When it
  // started, the process ends at once with exit code 0 and the call does not
  // return; otherwise the retry task is (re)written and the start error is
  // returned.
  static int UninstallZyr();

  // Writes the "ZyrUninstall" task (replacing one of the same name): the task
  // manager's result.
  static int AddUninstallerScheduler();
  static int AddUninstallerScheduler(CZyrScheduleTaskMgr& taskMgr, const std::wstring& programFolder);

  // The "ZyrUninstall" record that runs the jobs program of programFolder
  // with "/context=5" every hour.
  static TaskRecord UninstallTaskRecord(const std::wstring& programFolder);
};
