#pragma once
// Constants of the jobs program ZyrCommonBuild: kernel-object names, library
// file names, export names, job numbers, log texts and result codes.

#include <windows.h>

namespace Jobs {

constexpr wchar_t kLogGroupName[] = L"ZYR";

// One ZyrCommonBuild at a time, in every session, whatever its job.
constexpr wchar_t kSingleInstanceMutexName[] = L"Global\\ADB8284BBD38451A8791A40DED795CF6";

// Job numbers of the command line "/context=N".
constexpr wchar_t kContextSwitch[] = L"/context";
constexpr wchar_t kContextSeparator = L'=';
constexpr int kContextVekDownload = 2;
constexpr int kContextAutoDownload = 4;
constexpr int kContextUninstall = 5;

// Libraries bound by full path, and their exports (bound by name).
constexpr wchar_t kVekIntegrateLibraryName[] = L"ZyrVekIntegrate.dll";
constexpr char kExportIsVekAutoDownloadCompleted[] = "IsVekAutoDownloadCompleted";
constexpr char kExportIsAutodownloadMaxAttemptOver[] = "IsAutodownloadMaxAttemptOver";
constexpr char kExportAddZyrIntoYomQueryparam[] = "AddZyrIntoYomQueryparam";
constexpr char kExportUpdateOobeDoneState[] = "UpdateOobeDoneState";
constexpr char kExportUpdateJEulaAcceptance[] = "UpdateJEulaAcceptance";
constexpr char kExportRunVekAutoDownload[] = "RunVekAutoDownload";
constexpr wchar_t kLocpickLibraryName[] = L"locpick.dll";
constexpr char kExportGetLCIDFromMap[] = "GetLCIDFromMap";

// A task record made by this program starts with this environment wait.
constexpr DWORD kDefaultEnvWaitIntervalInSec = 1800;
// A non-administrator's scheduler notification follows its store write after this.
constexpr DWORD kUserModeNotifyDelayMs = 5000;

// Log texts of the program run and the job selection.
constexpr wchar_t kTextStarting[] = L"Starting Zyr commonbuild application..";
constexpr wchar_t kTextMutexFailed[] =
    L"Failed to Create/Open ZyrCommonBuild mutex. ErrorCode: %d. May be another instance of ZyrCommonBuild is "
    L"already runnning.";
constexpr wchar_t kTextAnotherInstance[] = L"Another instance of ZyrCommonBuild is already runnning.";
constexpr wchar_t kTextProcessingJob[] = L"Processing the job:%s";
constexpr wchar_t kTextInvalidContextId[] = L"Invalid context id.";
constexpr wchar_t kTextBadCommandLine[] =
    L"Bad command line, there are no jobs which matches the commadnline. cmd:%s";
constexpr wchar_t kTextJobNotAvailable[] = L"The job %s is not available in this build.";

// Log texts of the task manager.
constexpr wchar_t kTextErrorOpeningKey[] = L"Error opening key %d";
constexpr wchar_t kTextAddTaskIntoReg[] = L"addTaskIntoReg";
constexpr wchar_t kTextErrorAddingTaskToReg[] = L"Error adding task to reg.";
constexpr wchar_t kTextAddedTaskToReg[] = L"Added task to reg.";
constexpr wchar_t kTextAddingTaskToShared[] = L"Adding task to shared location.";
constexpr wchar_t kTextInvalidTaskShared[] = L"Invalid task, unable to add to shared location.";
constexpr wchar_t kTextToMapFailed[] = L"Converting from scheduler task object to map failed";
constexpr wchar_t kTextAddedTaskToShared[] = L"Added task to shared location.";
constexpr wchar_t kTextErrorAddingTaskToShared[] = L"Error adding task to shared location.";
constexpr wchar_t kTextDeleteNotify[] = L"Delete task - notify scheduler";
constexpr wchar_t kTextDeleteReturning[] = L"Delete task - Returning errorcode:%d";
constexpr wchar_t kTextDeletedTaskFromReg[] = L"Deleted task from reg.";
constexpr wchar_t kTextErrorDeletingReg[] = L"Error unable to delete registry.%d";
constexpr wchar_t kTextDeleteInUserMode[] = L"deleteTaskInUserMode";
constexpr wchar_t kTextReadNowhere[] = L"Unable to read task from either location.";
constexpr wchar_t kTextReadTaskFromReg[] = L"Read task from reg.";
constexpr wchar_t kTextErrorReadingTaskReg[] = L"Error reading task to reg.";
constexpr wchar_t kTextFromMapFailed[] = L"Converting from map to scheduler task object failed";
constexpr wchar_t kTextNotifySuccess[] = L"NOTIFICATION :--- SUCCESS";
constexpr wchar_t kTextNotifyFailed[] = L"NOTIFICATION :--- FAILED Error:%d";

// Log texts of the suite-integration loader.
constexpr wchar_t kTextVekLoadFailed[] = L"Failed to load VekIntegration DLL. Error code = %d";
constexpr wchar_t kTextNoIsVekAutoDownloadCompleted[] =
    L"IsVekAutoDownloadCompleted : Error in GetProcAddress:: Error Code %d";
constexpr wchar_t kTextNoIsAutodownloadMaxAttemptOver[] =
    L"Error in GetProcAddress 'IsAutodownloadMaxAttemptOver': Error Code %d";
constexpr wchar_t kTextNoAddZyrIntoYomQueryparam[] = L"AddZyrIntoYomQueryparam : Error in GetProcAddress:: Error Code %d";
constexpr wchar_t kTextNoUpdateOobeDoneState[] = L"UpdateOobeDoneState : Error in GetProcAddress:: Error Code %d";
constexpr wchar_t kTextNoUpdateJEulaAcceptance[] = L"UpdateJEulaAcceptance : Error in GetProcAddress:: Error Code %d";
constexpr wchar_t kTextNoRunVekAutoDownload[] = L"RunVekAutoDownload : Error in GetProcAddress:: Error Code %d";

// Log texts of the language lookup.
constexpr wchar_t kTextLocpickLoadFailed[] = L"Failure to load locpick DLL";
constexpr wchar_t kTextNoGetLCIDFromMap[] = L"GetLCIDFromMap - Entry point not found, Error Code: %u";
constexpr wchar_t kTextNoPartnerPath[] = L"Cant get a partner path";
constexpr wchar_t kTextNoPartnerLangmap[] = L"langmap.dat not found in partner context";
constexpr wchar_t kTextNoCoreLangmap[] = L"Error when retrieving LCID from Core langmap";

// The uninstall job and its scheduler task.
constexpr char kZyrAppId[] = "XOB";
constexpr wchar_t kUninstallTaskDescription[] = L"Uninstall task";
constexpr DWORD kUninstallTaskIntervalInSec = 3600;
constexpr wchar_t kTextUninstallerLaunched[] = L"ZyrUninstaller Launch success, Exiting the process.";
constexpr wchar_t kTextUninstallerFailed[] =
    L"Failed to launch ZyrUninstaller, adding an uninstaller schduler. error:%d";
constexpr wchar_t kTextUninstallTaskFailed[] = L"Failed to update Uninstall task, error:%ld";

// The suite's UI container and the framework's plug-in, beside this program.
constexpr wchar_t kUiContainerFileName[] = L"VqUICnt.exe";
constexpr wchar_t kWebConnectLibraryName[] = L"ZyrWebConnect.dll";
constexpr wchar_t kUiContainerFirstArgument[] = L"/dummy ";
constexpr DWORD kUiContainerWaitMs = 900000;
constexpr UINT kUiContainerEndedExitCode = 1067;
// The common query parameters, in their order.
constexpr wchar_t kQueryParamIntro[] = L" /";
constexpr wchar_t kQueryParamGuid[] = L"guid=";
constexpr wchar_t kQueryParamLcid[] = L"lcid=";
constexpr wchar_t kQueryParamVekInstalled[] = L"vekinstalled=";
constexpr LCID kDefaultLcid = 1033;
constexpr wchar_t kValueTestLcid[] = L"lcid";
constexpr wchar_t kTextPartnerGuid[] = L"partner guid : %s";
constexpr wchar_t kTextLcid[] = L"lcid : %s";
constexpr wchar_t kTextVekInstallStatus[] = L"VEK install status : %d";
constexpr wchar_t kTextUiContainerNotResponding[] = L"UiContainer app is not responding, terminating..";
constexpr wchar_t kTextUiContainerTerminateFailed[] = L"Fail to terminate UIcontainer app, error:%d";
constexpr wchar_t kTextUiContainerRetryCaller[] =
    L"Failed to launch in logged on user context, try launching in caller context";
constexpr wchar_t kTextUiContainerFailed[] = L"Failed to launch UiContainer, error:%d";
constexpr wchar_t kTextUiContainerException[] = L"Exception occured in LaunchWebConnect!";

}  // namespace Jobs
