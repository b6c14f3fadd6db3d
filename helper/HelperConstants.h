/*
 * Holds the helper's fixed texts, codes and limits as constexpr values in one namespace, so
 * several source files can include them without clashing definitions. Result codes travel as plain
 * ints and some share a number, so a code has meaning only together with the command or method
 * that returned it. Texts with a % sign are formats whose arguments must match in number and type.
 * Sizes whose names end in Chars count characters, not bytes.
 */
#pragma once
// Constants of the helper program ZyrHelper: command names, results, texts
// it logs, named objects and places it uses. Add to it; do not repeat these
// texts as literals elsewhere.

#include <windows.h>

namespace Helper {

// --- Commands ------------------------------------------------------------------------
constexpr wchar_t kCmdCheckFullScreen[] = L"CheckFullScreen";
constexpr wchar_t kCmdRegisterAppidWithVEK[] = L"RegisterAppidWithVEK";
constexpr wchar_t kCmdInstru[] = L"Instru";
constexpr wchar_t kCmdUninstall[] = L"Uninstall";
constexpr wchar_t kCmdNotifyService[] = L"NotifyService";
constexpr wchar_t kCmdVekIntegrate[] = L"VekIntegrate";
constexpr wchar_t kSubCmdQueryParam[] = L"queryparam";
constexpr wchar_t kSubCmdZyrVekPostInstall[] = L"zyrvekpostinstall";

// --- Results --------------------------------------------------------------------------
constexpr int kNotFullScreen = 1;             // CheckFullScreen
constexpr int kCopyFailed = 22;
constexpr int kBadArguments = 87;
// The same number as kNotCovered, so 160 alone does not tell an unknown sub-command from a failed
// window test.
constexpr int kUnknownSubCommand = 160;
constexpr int kVekNotReady = 1610;            // suite missing, or uninstall coupling off
// ExecSubCmd_VekIntegrate_queryparam returns this when the suite's display name is not found or a
// write under the first key path fails; a failed write under the second path returns the Windows
// error itself.
constexpr int kQueryParamNotWritten = 1627;   // also: no device id
// Full-screen test.
constexpr int kNoWindow = 6;                  // also: no process snapshot
// isAppInFullScreen also returns this for the shell's own windows, before any rectangle is looked
// at.
constexpr int kNotCovered = 160;              // also: process lookup failed
// The full-screen flag is cleared along with this result, whatever the window test found.
constexpr int kScreenSaverRunning = 5023;

// --- Full-screen test -----------------------------------------------------------------
// The owner chain of an invisible window is followed to this depth at most.
constexpr int kMaxOwnerDepth = 3;
// Areas that differ by less than this many thousandths count as equal.
constexpr double kAreaToleranceThousandths = 2.0;
// Must stay in lower case, because the program name is lowered before the comparison.
constexpr wchar_t kShellProgramName[] = L"explorer.exe";
constexpr wchar_t kToolhelpLibraryName[] = L"kernel32.dll";
// Narrow text, unlike the library name, because GetProcAddress takes export names only as char
// strings.
constexpr char kCreateToolhelp32SnapshotExport[] = "CreateToolhelp32Snapshot";
constexpr char kProcess32FirstWExport[] = "Process32FirstW";
constexpr char kProcess32NextWExport[] = "Process32NextW";
// The size of szExeFile in PROCESSENTRY32W; its last element is index 259, where isAppInFullScreen
// writes the end mark.
constexpr size_t kExeNameChars = MAX_PATH;

// --- RegisterAppidWithVEK ------------------------------------------------------------
constexpr wchar_t kInfExtension[] = L".inf";
constexpr size_t kFolderTextChars = MAX_PATH;
// Application ids become a registry key name and a file name: only these
// characters, at most this many.
constexpr size_t kAppIdMaxChars = 32;

// --- NotifyService ------------------------------------------------------------------------
constexpr DWORD kNotifyServiceDelayMs = 1000;

// --- VekIntegrate -------------------------------------------------------------------------
constexpr wchar_t kValueDeviceID[] = L"DeviceID";

// --- Instru -----------------------------------------------------------------------------------
constexpr wchar_t kEventInstallation[] = L"Installation";
constexpr wchar_t kEventUninstallation[] = L"Uninstallation";
constexpr wchar_t kEventSystemInfo[] = L"SystemInfo";
constexpr wchar_t kEventStateComplete[] = L"Complete";
constexpr wchar_t kEventTypeSilent[] = L"Silent";

// --- Uninstall ----------------------------------------------------------------------------------
constexpr wchar_t kAllEntriesPattern[] = L"\\*";
// Compared with exact case, so a file "Tool.EXE" is not taken as a program to stop.
constexpr wchar_t kExeExtension[] = L".exe";
// ListZyrPrograms takes this name and the next out of its result, by exact text, so
// StopZyrProcesses leaves both running.
constexpr wchar_t kServiceProgramName[] = L"ZyrService.exe";
constexpr wchar_t kUninstallerProgramName[] = L"UninstallZYR.exe";
// The buffer size for a process's module path, end mark included. A reported length of 260 or more
// makes ProcessFolder fail, and that process is then left running.
constexpr size_t kModulePathChars = MAX_PATH;

// --- Logging ----------------------------------------------------------------------------------
constexpr wchar_t kLogGroupName[] = L"ZYR";
constexpr wchar_t kTextStarting[] = L"Starting Helper...";
constexpr wchar_t kTextEnd[] = L"[Task Execution]---- END ---------";
constexpr wchar_t kTextFullScreenParameter[] = L"Full Screen Detection parameter passed.";
constexpr wchar_t kTextFullScreenSuccess[] = L"Machine in FullScreen, returning success.";
constexpr wchar_t kTextBadRegisterParameters[] = L"Bad parameters passed into RegisterAppidWithVEK.";
constexpr wchar_t kTextVekNotInstalled[] = L"Vek not installed, cannot proceed.";
constexpr wchar_t kTextUninstallNotConfigured[] =
    L"ZYR uninstall with VEK is not configured, no need to proceed.";
constexpr wchar_t kTextFileCopied[] = L"File copied to VEK directory.";
constexpr wchar_t kTextCopyFailed[] = L"Error encountered when copying file. error:%d";
constexpr wchar_t kTextInstruReceived[] = L"Recieved Instru Event";
constexpr wchar_t kTextInstruNameBlank[] = L"Instrumentation event name argument cannot be blank";
constexpr wchar_t kTextSendInstallation[] = L"Send Installation Event";
constexpr wchar_t kTextSendUninstallation[] = L"Send Uninstallation Event";
constexpr wchar_t kTextSendSystem[] = L"Send System Event";
constexpr wchar_t kTextNoEvent[] = L"No event detected";
constexpr wchar_t kTextInstruFinished[] = L"Finished Instru Event";
constexpr wchar_t kTextNotifyService[] = L"Notify ZYR Service of new task addition";
constexpr wchar_t kTextNotifySuccess[] = L"NOTIFICATION :--- SUCCESS";
constexpr wchar_t kTextNotifyFailed[] = L"NOTIFICATION :--- FAILED Error:%d";
// %d takes an int, so the LONG that the registry write returns is cast before it is logged.
constexpr wchar_t kTextYomQueryParamFailed[] = L"Failed to write ZYR=1 under yom query param, error:%d";
constexpr wchar_t kTextAllyhubQueryParamFailed[] = L"Failed to write ZYR=1 under allyhub query param, error:%d";
constexpr wchar_t kTextDeviceIdFailed[] = L"Failed to retrieve DeviceID";
constexpr wchar_t kTextSignallingPostInstall[] = L"Singalling the event EVENT_ZYRVEK_POSTINSTALL.";
// Logged when OpenEventW gives no handle. The sub-command returns 0 all the same, so its result
// does not show the failure.
constexpr wchar_t kTextPostInstallOpenFailed[] =
    L"Failed to open the event EVENT_ZYRVEK_POSTINSTALL. Cannot notify the zyrvek install launcher.";
// Logged when isAppInFullScreen returns a non-zero result. A window that merely fails to cover its
// monitor leads to the next text, which is written for true and false alike.
constexpr wchar_t kTextNotInFullScreen[] = L"Not in fullscreen";
constexpr wchar_t kTextReturningFullScreen[] = L"Returning isFullScreen value";
constexpr wchar_t kTextForegroundIssue[] = L"Foreground window issue.";
// Written before the screen-saver check, so kTextScreenSaver can follow it, and the answer is then
// false.
constexpr wchar_t kTextSettingFullScreen[] = L"Setting is FullScreen true";
constexpr wchar_t kTextScreenSaver[] = L"Is screen saver.";
constexpr wchar_t kTextReturningSuccessfully[] = L"Returning successfully..";
constexpr wchar_t kTextStopProcesses[] = L"Stop ZYR processes";
// After this record StopZyrProcesses returns without ending anything.
constexpr wchar_t kTextProcessListError[] = L"Error when retrieving process list";
// Logged on a match of the name alone; kTextProcessInFolder follows only when the folder matches
// too.
constexpr wchar_t kTextProcessDetected[] = L"Process detected: %s";
constexpr wchar_t kTextProcessInFolder[] = L"Process %s is in ZYR folder.  End process";

// --- System-information event ---------------------------------------------------------
constexpr wchar_t kWmiClassProcessor[] = L"Win32_Processor";
constexpr wchar_t kWmiClassVideoController[] = L"Win32_VideoController";
constexpr wchar_t kWmiClassSystemEnclosure[] = L"Win32_SystemEnclosure";
constexpr wchar_t kWmiPropertyManufacturer[] = L"Manufacturer";
constexpr wchar_t kWmiPropertyName[] = L"Name";
constexpr wchar_t kWmiPropertyMaxClockSpeed[] = L"MaxClockSpeed";
constexpr wchar_t kWmiPropertyNumberOfCores[] = L"NumberOfCores";
constexpr wchar_t kWmiPropertyDescription[] = L"Description";
// A count of bytes in 32 bits, so VideoRamMegabytes can give 4095 at most.
constexpr wchar_t kWmiPropertyAdapterRAM[] = L"AdapterRAM";
constexpr wchar_t kWmiPropertyHorizontalResolution[] = L"CurrentHorizontalResolution";
constexpr wchar_t kWmiPropertyVerticalResolution[] = L"CurrentVerticalResolution";
// An array, unlike the other properties here; LastChassisType picks one element of it.
constexpr wchar_t kWmiPropertyChassisTypes[] = L"ChassisTypes";

constexpr wchar_t kFieldSystemRam[] = L"SystemRam(MB)";
constexpr wchar_t kFieldCpuManufacturer[] = L"CpuManufacturer";
constexpr wchar_t kFieldCpuName[] = L"CpuName";
constexpr wchar_t kFieldCpuMaxClockSpeed[] = L"CpuMaxClockSpeed";
// The value sent under this name is NumberOfCores of the first Win32_Processor instance.
constexpr wchar_t kFieldCpuNumber[] = L"CpuNumber";
constexpr wchar_t kFieldVideoCardDescription[] = L"VideoCardDescription";
constexpr wchar_t kFieldVideoRam[] = L"VideoRam(MB)";
constexpr wchar_t kFieldDisplayResolution[] = L"DisplayResolution";
constexpr wchar_t kFieldTotalHdSpace[] = L"TotalHdSpace(MB)";
constexpr wchar_t kFieldFreeHdSpace[] = L"FreeHdSpace(MB)";
constexpr wchar_t kFieldChassisType[] = L"ChassisType";
constexpr wchar_t kFieldDefaultBrowser[] = L"DefaultBrowser";
constexpr wchar_t kFieldDefaultBrowserVersion[] = L"DefaultBrowserVersion";
constexpr wchar_t kFieldIsTouchEnabledState[] = L"IsTouchEnabledState";
constexpr wchar_t kFieldHypervisor[] = L"Hypervisor";

constexpr wchar_t kResolutionSeparator[] = L"x";
// Stands for a clear hypervisor bit. A set bit without a readable vendor text gives an empty value
// instead.
constexpr wchar_t kHypervisorNone[] = L"None";
// Read only when kCpuidHypervisorPresentBit is set; EBX, ECX and EDX then hold the vendor text.
constexpr unsigned int kCpuidHypervisorLeaf = 0x40000000;
constexpr unsigned int kCpuidHypervisorPresentBit = 0x80000000;  // leaf 1, ECX
// SM_DIGITIZER (Windows 7 and later; the build targets Vista's headers).
constexpr int kSystemMetricDigitizer = 94;
// Tested as a mask on the metric, since other digitizer bits can be set beside it.
constexpr int kMultiInputDigitizerBit = 0x40;
constexpr wchar_t kTouchEnabled[] = L"1";
constexpr wchar_t kTouchDisabled[] = L"0";

// Browsers registered for the start menu (HKCU, then HKLM).
constexpr wchar_t kStartMenuInternetKeyPath[] = L"SOFTWARE\\Clients\\StartMenuInternet";
constexpr wchar_t kOpenCommandSubKey[] = L"shell\\open\\command";
constexpr wchar_t kDefaultIconSubKey[] = L"DefaultIcon";
constexpr wchar_t kUserUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kUserUninstallKeyFormat[] = L"%s\\%s";
constexpr wchar_t kChromeUninstallKeyName[] = L"Google Chrome";
constexpr wchar_t kChromeClientMarker[] = L"chrome";
constexpr wchar_t kValueVersion[] = L"Version";
constexpr wchar_t kValueDisplayName[] = L"DisplayName";
constexpr wchar_t kRundll32Marker[] = L"rundll32.exe";
constexpr wchar_t kVersionFormat[] = L"%u.%u.%u.%u";
constexpr wchar_t kZeroVersion[] = L"0.0.0.0";
// In wide characters: a text of this length takes 520 bytes, and the registry's value functions
// count in bytes.
constexpr DWORD kRegistryTextChars = 260;
constexpr DWORD kSubKeyNameChars = 520;
constexpr DWORD kExpandedTextChars = 520;

}  // namespace Helper
