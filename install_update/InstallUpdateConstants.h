#pragma once
// Constants of the install and update integration deliverables.

#include <windows.h>

namespace Zyr {
namespace InstallHelper {

constexpr wchar_t kLogAllUserAccess[] = L"Install Helper: Allow users access to Zyr database folder";
constexpr wchar_t kLogCreateKey[] = L"Install Helper: Create Zyr database key";
constexpr wchar_t kLogInitialiseDB[] = L"Install Helper: Zyr database initialisation";

// An INI section is first read into a buffer of this many characters; a
// section that does not fit is read again into a larger one, up to the limit.
constexpr DWORD kIniSectionBufferChars = 10000;
constexpr DWORD kIniSectionMaxChars = 1024 * 1024;
// Longest INI key and longest INI value of a section line.
constexpr size_t kMaxIniTextChars = 259;

// A section value is name;data;type.
constexpr wchar_t kFieldSeparator = L';';
constexpr size_t kFieldCount = 3;
constexpr wchar_t kDwordTypeText[] = L"REG_DWORD";

}  // namespace InstallHelper

namespace Plugin {

// The package's installer script, run by the maker's installer (its name and
// the shared installer's key and value are those of VekRegistry.h).
constexpr wchar_t kInstallerArguments[] = L"/install /NoProductRefCountIncrement ZYRVEKCabInstaller.inf";
constexpr wchar_t kCommandLineFormat[] = L"\"%s\\%s\" %s";
// Characters read of the shared installer's folder.
constexpr ULONG kInstallDirChars = 520;

}  // namespace Plugin

namespace UpdateNotify {

// The update-notification server's class and type library.
constexpr GUID CLSID_CoUpdateMgrNotifyImpl = {
    0xB97FDD09, 0x7004, 0x437E, {0x9D, 0x5F, 0xD3, 0x36, 0xCB, 0x0F, 0x31, 0xA0}};
constexpr GUID LIBID_ZyrUpdateNotifyLib = {
    0xAC0E9E34, 0xE725, 0x47AF, {0xA1, 0xF1, 0xC1, 0x14, 0xFB, 0xD7, 0x6A, 0xAA}};
constexpr wchar_t kClassDescription[] = L"CoUpdateMgrNotifyImpl Class";
constexpr wchar_t kTypeLibraryVersion[] = L"1.0";

}  // namespace UpdateNotify

namespace Updater {
// The update manager (a local server) and its update agent.
constexpr GUID CLSID_VqUpdateManager = {
    0xD905F5A4, 0x15B0, 0x4B47, {0x99, 0xD8, 0xCE, 0x02, 0x30, 0x55, 0x71, 0x48}};
constexpr GUID IID_IVqUpdateMgrCore = {
    0x9E8A7655, 0xCC7E, 0x4DC9, {0xAE, 0xE1, 0x8D, 0x93, 0x68, 0x04, 0xF3, 0x40}};
constexpr GUID CLSID_UpdateAgent = {
    0xDA32C9C5, 0x1147, 0x402A, {0xA1, 0x27, 0xE0, 0xE1, 0x69, 0xE9, 0xE9, 0xB4}};
constexpr GUID IID_IUpdateAgent = {
    0x3BFC1A9F, 0xB39C, 0x4B72, {0xA1, 0x21, 0x42, 0xB0, 0xAE, 0x00, 0x03, 0x74}};


// Commands, case-sensitive.
constexpr wchar_t kCmdRegister[] = L"Register";
constexpr wchar_t kCmdManual[] = L"Manual";
constexpr wchar_t kCmdScheduled[] = L"Scheduled";
constexpr wchar_t kCmdInstall[] = L"Install";
constexpr wchar_t kCmdVerify[] = L"Verify";

// The framework's package class at the update manager.
constexpr wchar_t kPackageClass[] = L"zyrclass";
// The class text handed to the update manager: the class, a line feed, "0".
constexpr wchar_t kPackageClassTextSuffix[] = L"\n0";
// Texts are formed in buffers of these many characters, the terminator
// included; a text that does not fit is never sent.
constexpr size_t kClassTextChars = 260;
constexpr size_t kComponentListChars = 260;
constexpr size_t kUpdateSettingChars = 520;
// Components of one install request; further names are ignored.
constexpr size_t kMaxComponents = 20;
constexpr wchar_t kComponentTerminator = L';';

// CheckUpdate flags.
constexpr long kManualUpdate = 1;
constexpr long kScheduledUpdate = 0;
// What CheckUpdate and Install answer while another update manager runs.
constexpr HRESULT kAnotherManagerRunning = 1;

// The installer plug-in registered for the package class.
constexpr wchar_t kPluginFileName[] = L"ZyrPlugin.dll";
constexpr wchar_t kPluginElementOpen[] = L"<personalization_plugin>";
constexpr wchar_t kPluginElementClose[] = L"</personalization_plugin>";
constexpr wchar_t kUpdateSettingOpen[] = L"<?xml version=\"1.0\"?><update-setting><package class=\"";
constexpr wchar_t kUpdateSettingPackageOpenEnd[] = L"\">";
constexpr wchar_t kUpdateSettingClose[] = L"</package></update-setting>";

// The update manager's catalogue check.
constexpr wchar_t kVerifyCatalogsSwitch[] = L"/verifycatalogs";
constexpr DWORD kVerifyWaitMs = 300000;

// Results.
constexpr int kNoCoreFolder = 5023;
// Exit code when an exception ends the run.
constexpr int kExceptionExitCode = 8;

// Texts logged.
constexpr wchar_t kLogGroupName[] = L"ZYR";
constexpr wchar_t kTextStarting[] = L"Starting updater...";
constexpr wchar_t kTextStart[] = L"[Task Execution]---- START ---------";
constexpr wchar_t kTextEnd[] = L"[Task Execution]---- END ---------";
constexpr wchar_t kTextUpdatesTriggered[] = L"ZYR Updates triggered : %d";
constexpr wchar_t kTextInstallTriggered[] = L"ZYR Install for components to download and install triggered";
constexpr wchar_t kTextComponentList[] = L"Components to install: %s";
constexpr wchar_t kTextComponentWithSeparator[] = L"Component name holds \";\", nothing is installed: %s";
constexpr wchar_t kTextComponentListTooLong[] = L"Component list does not fit, nothing is installed: %s";
constexpr wchar_t kTextCreateManagerFailed[] = L"Failed to create IVqUpdateMgrCore instance error is 0x%x";
constexpr wchar_t kTextCheckUpdateFailed[] = L"Failed to call CheckUpdate error is 0x%x";
constexpr wchar_t kTextInstallFailed[] = L"Failed to call Install error is 0x%x";
constexpr wchar_t kTextAnotherInstance[] = L"Another instance of update manager has already beening running";
constexpr wchar_t kTextNoInstallPath[] = L"Failed to get install path for registration";
constexpr wchar_t kTextUpdateSettingTooLong[] = L"Update setting does not fit, the plug-in is not registered: %s";
constexpr wchar_t kTextCreateAgentFailed[] = L"Failed to create update agent object without surrogate error %x";
constexpr wchar_t kTextRegisterFailed[] = L"Failed to register personalization dll with update manager";
constexpr wchar_t kTextUnexpectedFailure[] = L"The updater ends on an unexpected failure";

}  // namespace Updater

}  // namespace Zyr
