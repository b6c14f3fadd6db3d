#pragma once
// Constants of scheduler task records. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Scheduler task records (one subkey of SCHEDULER per task) -----------------
constexpr wchar_t kTaskValueName[] = L"Name";
constexpr wchar_t kTaskValueDescription[] = L"Description";
constexpr wchar_t kTaskValuePath[] = L"Path";
constexpr wchar_t kTaskValueParam[] = L"Param";
constexpr wchar_t kTaskValueType[] = L"Type";
constexpr wchar_t kTaskValueLaunchMode[] = L"LaunchMode";
constexpr wchar_t kTaskValueIntervalInSec[] = L"IntervalInSec";
constexpr wchar_t kTaskValueRebootWaitCount[] = L"RebootWaitCount";
constexpr wchar_t kTaskValueSettings[] = L"Settings";
constexpr wchar_t kTaskValueEnvWaitIntervalInSec[] = L"EnvWaitIntervalInSec";
constexpr wchar_t kTaskValueWaitForComplete[] = L"WaitForComplete";
constexpr wchar_t kTaskValueNextRun[] = L"NextRun";
constexpr wchar_t kTaskValueLastRun[] = L"LastRun";

// Bounds of the checks applied when a task record is read.
constexpr DWORD kTaskMaxRebootWaitCount = 100;
constexpr DWORD kTaskMinIntervalInSec = 300;
constexpr DWORD kTaskMaxIntervalInSec = 2764800;
constexpr DWORD kTaskMinEnvWaitIntervalInSec = 60;
constexpr DWORD kTaskMaxEnvWaitIntervalInSec = 14400;
// A task path longer than this is refused before any pattern match.
constexpr size_t kTaskMaxPathChars = 259;

// The framework's own jobs (task names, parameters, program).
constexpr wchar_t kTaskNameVekDownload[] = L"VEKDownload";
constexpr wchar_t kTaskNameAutoDownload[] = L"AutoDownload";
constexpr wchar_t kTaskNameZyrUninstall[] = L"ZyrUninstall";
constexpr wchar_t kJobParamVekDownload[] = L"/context=2";
constexpr wchar_t kJobParamAutoDownload[] = L"/context=4";
constexpr wchar_t kJobParamZyrUninstall[] = L"/context=5";
constexpr wchar_t kJobsProgramFileName[] = L"ZyrCommonBuild.exe";
// The framework's helper program in the core folder, which the jobs and the
// scheduler's full-screen test start.
constexpr wchar_t kHelperProgramFileName[] = L"ZyrHelper.exe";

}  // namespace Zyr
