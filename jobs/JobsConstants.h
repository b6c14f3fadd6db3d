/*
 * Keeps the fixed texts and numbers of the jobs in one namespace, with no state and no code that
 * runs. The job numbers drive the factory's table, the event names and states travel through
 * SendJobEvent, and the log texts serve as formats, so the type of a value passed must match the
 * conversion in its text. Wide strings serve file names, arguments and texts, while export names
 * are narrow. Durations carry their unit in the name, either InSec or Ms. A constexpr at namespace
 * scope has internal linkage, so no definition is needed elsewhere.
 */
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
// CJobFactory splits the lower-cased command line at this character and compares the first piece
// with kContextSwitch, so that text must stay in lower case. "/context=4" gives "/context" and
// "4"; "/context=4=9" gives a third piece, which is ignored, and still means job 4.
constexpr wchar_t kContextSeparator = L'=';
// 0 must not become a job number: GetContextId returns it for a command line it cannot read, and
// MakerFor would then find a job for it.
constexpr int kContextVekDownload = 2;
constexpr int kContextAutoDownload = 4;
// A new number works only with an entry of its own in the factory's kJobs table; without one,
// MakerFor returns null and no job runs.
constexpr int kContextUninstall = 5;

// Libraries bound by full path, and their exports (bound by name).
constexpr wchar_t kVekIntegrateLibraryName[] = L"ZyrVekIntegrate.dll";
// GetProcAddress takes a narrow name and compares it with case, so these are char arrays and must
// match the library's export table letter for letter. A wrong name shows only at run time, as a
// failed lookup.
constexpr char kExportIsVekAutoDownloadCompleted[] = "IsVekAutoDownloadCompleted";
// The automatic-download job asks IsAutodownloadMaxAttemptOver in its pre-check; any value but 0
// ends the attempts and deletes the scheduler task.
constexpr char kExportIsAutodownloadMaxAttemptOver[] = "IsAutodownloadMaxAttemptOver";
constexpr char kExportAddZyrIntoYomQueryparam[] = "AddZyrIntoYomQueryparam";
constexpr char kExportUpdateOobeDoneState[] = "UpdateOobeDoneState";
constexpr char kExportUpdateJEulaAcceptance[] = "UpdateJEulaAcceptance";
// The automatic-download job calls RunVekAutoDownload first and asks IsVekAutoDownloadCompleted
// afterwards, since it takes no result from the run itself.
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
// Filled with the command line as the factory normalised it, trimmed and in lower case, so the log
// can differ from what was typed.
constexpr wchar_t kTextBadCommandLine[] =
    L"Bad command line, there are no jobs which matches the commadnline. cmd:%s";
// %hs fits the narrow text that what() of a std::exception returns; in a wide format of the
// Microsoft runtime, %s would read it as wide characters.
constexpr wchar_t kTextJobException[] = L"The job ended with an exception: %hs";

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
// For this group, GetLastError has to be read straight after the failed GetProcAddress, since a
// later API call, even one made for logging, can replace the code.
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
// In seconds, unlike the Ms waits further down: 3600 is one hour between two tries of the
// uninstall.
constexpr DWORD kUninstallTaskIntervalInSec = 3600;
constexpr wchar_t kTextUninstallerLaunched[] = L"ZyrUninstaller Launch success, Exiting the process.";
constexpr wchar_t kTextUninstallerFailed[] =
    L"Failed to launch ZyrUninstaller, adding an uninstaller schduler. error:%d";
// %ld needs a long, so an int result has to be cast on its way in, as the automatic-download job
// does for its own %ld texts.
constexpr wchar_t kTextUninstallTaskFailed[] = L"Failed to update Uninstall task, error:%ld";

// The suite's UI container and the framework's plug-in, beside this program.
constexpr wchar_t kUiContainerFileName[] = L"VqUICnt.exe";
constexpr wchar_t kWebConnectLibraryName[] = L"ZyrWebConnect.dll";
// The closing space belongs to the value: it keeps whatever is appended apart from this argument.
constexpr wchar_t kUiContainerFirstArgument[] = L"/dummy ";
// The limit is in milliseconds, the unit of the Win32 wait functions: 900000 is 15 minutes.
constexpr DWORD kUiContainerWaitMs = 900000;
constexpr UINT kUiContainerEndedExitCode = 1067;
// The common query parameters, in their order.
constexpr wchar_t kQueryParamIntro[] = L" /";
// The query names include their equals sign, so a value follows directly, with nothing to add:
// kQueryParamLcid and kDefaultLcid as text give "lcid=1033".
constexpr wchar_t kQueryParamGuid[] = L"guid=";
constexpr wchar_t kQueryParamLcid[] = L"lcid=";
constexpr wchar_t kQueryParamVekInstalled[] = L"vekinstalled=";
// 1033 is 0x0409, the Windows locale identifier of English (United States).
constexpr LCID kDefaultLcid = 1033;
// The bare name, without the equals sign of kQueryParamLcid; the two cannot stand in for each
// other.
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

// --- Both download jobs -------------------------------------------------------------------
// Every event of these jobs is silent and comes from the scheduler.
constexpr wchar_t kEventVekDownload[] = L"VekDownload";
constexpr wchar_t kEventAutoDownload[] = L"AutoDownload";
// SendJobEvent puts this type and the source below into every event it sends, so neither is a
// parameter of it.
constexpr wchar_t kEventTypeSilent[] = L"Silent";
constexpr wchar_t kEventSourceScheduler[] = L"Scheduler";
// One automatic-download pass sends Started, then Complete, then either Success or Failure. A pass
// stopped by its pre-check sends a single event instead: Aborted while the first wait still runs,
// Failure once the attempts are used up.
constexpr wchar_t kStateStarted[] = L"Started";
// Says only that the run returned, not that it succeeded: the automatic-download job sends it
// before it acts on the completion flag.
constexpr wchar_t kStateComplete[] = L"Complete";
constexpr wchar_t kStateSuccess[] = L"Success";
constexpr wchar_t kStateFailure[] = L"Failure";
constexpr wchar_t kStateAborted[] = L"Aborted";
// A pre-check that stops a pass.
constexpr int kPreCheckStop = ERROR_NOT_SUPPORTED;
// A missing count or time reads as this text.
constexpr wchar_t kStoreTextZero[] = L"0";
// The store holds flags as text and IsAutoDownloadEnabled compares the whole text, so "1" is set
// while "01" or "true" counts as not set.
constexpr wchar_t kStoreFlagSet[] = L"1";

// --- The suite-download job ("/context=2") --------------------------------------------------
constexpr wchar_t kVekDownloadTaskDescription[] = L"VEKDownload task";
constexpr wchar_t kThirdPartyLibraryName[] = L"ZyrThird.dll";
constexpr char kExportIsAnyThirdPartyProductInstalled[] = "IsAnyThirdPartyProductInstalled";
constexpr wchar_t kUpdaterFileName[] = L"ZyrUpdater.exe";
// ZyrUpdater's /Install takes component names separated by colons, here the single name zyrvek.
// Its startInstall returns 0 even when a request fails, so an exit code of 0 from this command
// does not prove that anything was installed.
constexpr wchar_t kUpdaterInstallArgument[] = L"/Install:zyrvek";
// Repeats the text of kZyrAppId, which is a narrow string and so cannot be joined to this wide
// literal; a change of one has to be made in the other too.
constexpr wchar_t kHelperRegisterArgument[] = L"/RegisterAppidWithVEK:XOB";
// Default limits of the job's three long waits.
constexpr DWORD kUpdaterWaitMs = 7200000;
// 10800000 ms are 3 hours, against 2 hours for kUpdaterWaitMs.
constexpr DWORD kPostInstallWaitMs = 10800000;
// 900000 ms are 15 minutes. Run one after another to their limits, the three waits add up to
// 18900000 ms, or 5 hours 15 minutes.
constexpr DWORD kRegisterHelperWaitMs = 900000;
// The suite download is not enabled for this partner.
constexpr int kVekDownloadNotEnabled = ERROR_BAD_CONFIGURATION;
// The framework is not configured to go with the suite's uninstall.
constexpr int kUninstallWithVekNotConfigured = ERROR_FUNCTION_FAILED;
// kData texts travel in an event's data field, while kText ones go to the log; rewording a kData
// text changes what the receiver of the event gets.
constexpr wchar_t kDataThirdPartyDetected[] = L"3rdParty Product Detected";
constexpr wchar_t kDataMaxVekDownloadAttempt[] = L"MaxVekDownloadAttemptReached";
constexpr wchar_t kDataPreVekDownloadCheckFailed[] = L"Pre Vekdownload check failed.";
constexpr wchar_t kTextInitiateVekDownload[] =
    L"CZYRVEKDownload::InitiateVEKDownload() - Initiate the vek download by validating 3rd Party Product installed "
    L"check.\n";
constexpr wchar_t kTextPreVekDownloadFailed[] = L"pre-Vekdownload check failure, cannot continue with Vek Download.";
constexpr wchar_t kTextUpdaterFailed[] =
    L"CZYRVEKDownload::InitiateVEKDownload() - Failed to Launch ZyrVek download, we will retry later.";
constexpr wchar_t kTextVekDownloadCompleted[] =
    L"CZYRVEKDownload::InitiateVEKDownload() - VEKDownload task has been completed successfully!";
constexpr wchar_t kTextVekDownloadReattached[] =
    L"CZYRVEKDownload::InitiateVEKDownload() - Re-attaching vekdownlod task for retry.";
constexpr wchar_t kTextVekAlreadyInstalled[] = L"VEK is already installed in this machine. So no need to install again.";
constexpr wchar_t kTextThirdPartyInstalled[] =
    L"3rd Party Product installed in this machine, Cannot continue with vekdownload.";
constexpr wchar_t kTextVekDownloadMaxAttempt[] = L"Vek download max attempt reached, no more retry!";
constexpr wchar_t kTextThirdPartyLoadFailed[] = L"CZYRVEKDownload::IsAny3rdPartyProductInstalled : Load library failed";
constexpr wchar_t kTextThirdPartyNoExport[] =
    L"CZYRVEKDownload::IsAny3rdPartyProductInstalled : Error in GetProcAddress:: Error %d";
constexpr wchar_t kTextThirdPartyStatus[] =
    L"CZYRVEKDownload::IsAny3rdPartyProductInstalled - Status of 3rdPartyProductInstalled is %d";
constexpr wchar_t kTextThirdPartyAction[] =
    L"CZYRVEKDownload::actionOn3rdPartyDetection - CheckUninstallIf3rdPartyDetection returns %d";
constexpr wchar_t kTextVekDownloadCount[] = L"VekDownload attempt count is:%d";
constexpr wchar_t kTextVekDownloadCountFailed[] = L"VekDownload attempt count not updated, error %d";
constexpr wchar_t kTextUpdaterResult[] = L"CZYRVEKDownload::LaunchZYRUpdater - return value of Run() = %d";
constexpr wchar_t kTextNoCoreFolder[] = L"CZYRVEKDownload - Cannot read the core folder, error:%d";
constexpr wchar_t kTextPostInstallCreateFailed[] = L"Failed to Create the event EVENT_ZYRVEK_POSTINSTALL.";
constexpr wchar_t kTextWaitingForVekInstall[] = L"Waiting for Vek install completion...";
// The number is the wait's return value, in which WaitForSingleObject gives 0 for a signalled
// object and 258 for a timeout.
constexpr wchar_t kTextPostInstallWaitResult[] = L"WaitForSingleObject completed with the result : %d";
constexpr wchar_t kTextOnSuccessfulVekDownload[] = L"OnSuccessfulVEKDownload actions...";
constexpr wchar_t kTextUpdatingVekDownloadComplete[] = L"Updating ZYR data store with vekdownloadcomplete=1.";
constexpr wchar_t kTextVekDownloadCompleteWriteFailed[] =
    L"CZYRVEKDownload::OnSuccessfulVEKDownload - Error writing VEKDownloadCompleted status to data storage. We are "
    L"not aborting still continuing.";
constexpr wchar_t kTextAddingZyrQueryParam[] = L"Adding ZYR=1 under YOM query param.";
constexpr wchar_t kTextUpdatingOobeDone[] = L"Updating OOBE Done state in YOM.";
constexpr wchar_t kTextUpdatingJEula[] = L"Updating jeula state in YOM.";
constexpr wchar_t kTextJEulaReadFailed[] = L"CZYRVEKDownload::OnSuccessfulVEKDownload() - Failed to read JEula state.";
constexpr wchar_t kTextJEulaState[] = L"CZYRVEKDownload::OnSuccessfulVEKDownload() - JEula state = %d";
constexpr wchar_t kTextRegisteringWithVekUninstall[] = L"Registering ZYR with vek custom uninstall if configured.";
constexpr wchar_t kTextSuccessStepsDone[] =
    L"OnSuccessfulVEKDownload action complete. Deleting vek download task from scheduler.";
constexpr wchar_t kTextShowingPages[] = L"OnSuccessfulVEKDownload - Showing the framework's pages.";
constexpr wchar_t kTextPagesFailed[] = L"OnSuccessfulVEKDownload - The framework's pages could not be shown, error:%d";
constexpr wchar_t kTextUninstallWithVek[] =
    L"CZYRVEKDownload::RegisterZyrWithVekUninstall - CheckUninstallWithVEK returns %d";
constexpr wchar_t kTextRegisteringCustomUninstall[] =
    L"CZYRVEKDownload::RegisterZyrWithVekUninstall - ZYR is configured to be uninstalled with VEK. Registering with "
    L"vek custom_uninstall.";
constexpr wchar_t kTextHelperMissing[] =
    L"CZYRVEKDownload::RegisterZyrWithVekUninstall - File not found, file:%s. Cannot register with VEK "
    L"custom_uninstall.";
constexpr wchar_t kTextHelperResult[] = L"CZYRVEKDownload::RegisterZyrWithVekUninstall - return value of Run() = %d";
constexpr wchar_t kTextEnableVekDownload[] =
    L"CZYRVEKDownload::EnableVEKDownload() - Add VEK download task with ZYR scheduler.\n";
constexpr wchar_t kTextVekDownloadNotEnabled[] =
    L"ZyrVek download is not enabled, no need to add a vekdownload task in schduler.";
constexpr wchar_t kTextAddVekDownloadTaskFailed[] =
    L"CZYRVEKDownload::EnableVEKDownload : Adding VEK Download task failed with error code = %ld";
constexpr wchar_t kTextVekDownloadTaskAdded[] =
    L"CZYRVEKDownload::EnableVEKDownload - VEKDownload task has been added successfully with scheduler service!";
constexpr wchar_t kTextVekDownloadTaskDeleted[] =
    L"CZYRVEKDownload::DeleteVEKDownloadTask : VEKDownload task has been removed from ZYR Scheduler Service.\n";
constexpr wchar_t kTextDeleteVekDownloadTaskFailed[] =
    L"CZYRVEKDownload::DeleteVEKDownloadTask : Deleting VEKDownload task failed with error code = %ld\n";

// --- The automatic-download job ("/context=4") ------------------------------------------------
constexpr wchar_t kAutoDownloadTaskDescription[] = L"AutoDownload task";
// Sent with Aborted: the pass was only put off, and the job asks for its task to be registered
// again.
constexpr wchar_t kDataInitialLaunchTimeNotElapsed[] = L"InitialLaunchTime not elapsed";
// Sent with Failure: the job then deletes its task, so that the scheduler starts no further pass.
constexpr wchar_t kDataMaxAutoDownloadAttempt[] = L"MaxAutoDownloadAttemptReached";
constexpr wchar_t kTextPreAutoDownloadFailed[] = L"pre-autodownload check failure, cannot do autodownload.";
constexpr wchar_t kTextInitialWaitNotElapsed[] =
    L"First auto download check wait time is not lapsed, updating the task scheduler to launch after initial wait "
    L"time";
constexpr wchar_t kTextAutoDownloadMaxAttempt[] = L"Autodownload max attempt reached, no more retry!";
// Logged only when a stored time was measured against a wait; a completion time of "0" or a wait
// of 0 passes without this line.
constexpr wchar_t kTextInitialWaitElapsed[] =
    L"CZYRAutoDownload::isInitialLaunchWaitElapsed - Initial launch wait time elapsed.";
constexpr wchar_t kTextAutoDownloadCompletedStatus[] =
    L"CZYRAutoDownload::IsAutoDownloadCompleted - AutoDownloadCompleted status is %d.";
constexpr wchar_t kTextInitiateAutoDownloadStatus[] =
    L"CZYRAutoDownload::InitiateAutoDownload - IsAutoDownloadCompleted status : %d";
constexpr wchar_t kTextAutoDownloadCount[] = L"Autodownload attempt count is:%d";
constexpr wchar_t kTextAutoDownloadCountFailed[] = L"Autodownload attempt count not updated, error %d";
constexpr wchar_t kTextAutoDownloadCompleteWriteFailed[] =
    L"CZYRAutoDownload::OnSuccessfulAutoDownload() - Error writing AutoDownloadCompleted status to data storage.\n";
// Logged for each pass that did not complete, not for the last one alone: the task is kept, so
// another pass may follow.
constexpr wchar_t kTextAutoDownloadFailed[] = L"CZYRAutoDownload::OnAutoDownloadFailure - Autodownload failed!\n";
constexpr wchar_t kTextRegisterAutoDownloadTask[] =
    L"CZYRAutoDownload::RegisterScheduleAutoDownloadTask() - Add/update Autodownload task with ZYR scheduler.\n";
constexpr wchar_t kTextAddAutoDownloadTaskFailed[] =
    L"CZYRAutoDownload::RegisterScheduleAutoDownloadTask : Adding Auto Download task failed with error code = %ld";
constexpr wchar_t kTextAutoDownloadTaskAdded[] =
    L"CZYRAutoDownload::RegisterScheduleAutoDownloadTask - autodownload task is added successfully with ZYR scheduler "
    L"service";
constexpr wchar_t kTextAutoDownloadTaskDeleted[] =
    L"CZYRAutoDownload::DeleteAutoDownloadTask : AutoDownload task has been removed from ZYR Scheduler Service.\n";
constexpr wchar_t kTextDeleteAutoDownloadTaskFailed[] =
    L"CZYRAutoDownload::DeleteAutoDownloadTask : Deleting AutoDownload task failed with error code = %ld\n";
// Shows 1 or 0 for a bool, which the caller turns into an int to fit %d.
constexpr wchar_t kTextAutoDownloadEnabled[] = L"IsAutoDownloadEnabled status is %d.";

}  // namespace Jobs
