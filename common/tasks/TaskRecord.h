#pragma once
// One scheduler task record: what to start, when, under which conditions and
// how. In the registry it is the subkey SCHEDULER\<Name> (CZyrScheduleTaskConfig);
// in the store it is a map of texts (TaskRecordToMap / TaskRecordFromMap).

#include <windows.h>

#include <map>
#include <string>

enum TaskType : int {
  TaskTypeInvalid = 0,
  TaskTypeDeleted = 1,  // a program without administrator rights asked to delete it
  TaskTypePostOobe = 2,
  TaskTypePeriodic = 3,
  TaskTypeReboot = 4,
};

enum TaskSettingsFlags : DWORD {
  TaskSettingsNotFullScreen = 1,
  TaskSettingsNotOnBattery = 2,
  TaskSettingsDeleteAfterRun = 4,
  TaskSettingsBelowCpuLimit = 8,
};

enum TaskLaunchMode : int {
  TaskLaunchUserSession = 0,
  TaskLaunchSchedulerContext = 1,
};

struct TaskRecord {
  std::wstring Name;
  std::wstring Description;
  std::wstring Path;   // the program to start
  std::wstring Param;  // its command-line parameters
  int Type = TaskTypeInvalid;
  int LaunchMode = TaskLaunchUserSession;
  DWORD IntervalInSec = 0;
  DWORD RebootWaitCount = 0;
  DWORD Settings = 0;  // TaskSettingsFlags
  DWORD EnvWaitIntervalInSec = 0;
  int WaitForComplete = 0;  // 0 or 1

  bool operator==(const TaskRecord& other) const;
};

using TaskRecordMap = std::map<std::wstring, std::wstring>;

// The store form: ten texts (numbers in decimal; Type and LaunchMode signed).
// WaitForComplete is not carried. Always 0.
int TaskRecordToMap(const TaskRecord& record, TaskRecordMap& map);
// Each known key sets its field (texts as they are, numbers like _wtoi);
// other keys are ignored and nothing is checked. Always 0.
int TaskRecordFromMap(const TaskRecordMap& map, TaskRecord& record);

// Searches the forbidden-text pattern (the characters @ & ; ' % ", a CR or
// LF, a backslash followed by r or n, "0x0f", "%00"). Found: the text becomes
// the replacement and the result is false; otherwise true.
bool CheckForbiddenCharacters(std::wstring& text, const std::wstring& replacement);

// True when the whole path is an executable path of the accepted form: a drive
// ("C:") or an environment variable ("%Name%", letters only), a first folder of
// ASCII letters, digits, "_", blanks, dots or "$", further folders of ASCII
// word characters (blanks allowed after a drive only), and a file name ending
// in ".exe" in lower case. Paths longer than 259 characters are refused
// before any pattern match. Otherwise the path becomes the replacement and
// the result is false.
bool IsValidExecutablePath(std::wstring& path, const std::wstring& replacement);
