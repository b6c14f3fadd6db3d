#pragma once
// Constants of the framework common library: registry key paths and value
// names, named kernel objects, file names and codes. Add to it; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Registry: the framework's key tree (HKLM, 64-bit view) ------------------
constexpr wchar_t kRootKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR";
constexpr wchar_t kCoreKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\CORE";
constexpr wchar_t kOemKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\OEM";
constexpr wchar_t kAppsKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\APPS";
constexpr wchar_t kPartnerKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\PARTNER";
constexpr wchar_t kSchedulerKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\SCHEDULER";
constexpr wchar_t kRuntimeKeyPath[] = L"SOFTWARE\\Ombrix Security\\ZYR\\RUNTIME";
constexpr wchar_t kKeySeparator[] = L"\\";

// Root key values.
constexpr wchar_t kValueCoreInstallDir[] = L"CoreInstallDir";
constexpr wchar_t kValuePartnerInstallDir[] = L"PartnerInstallDir";
// CORE values.
constexpr wchar_t kValueDBPath[] = L"DBPath";
constexpr wchar_t kValueDataStore[] = L"DataStore";
// PARTNER (and fallback CORE) value selecting the current partner.
constexpr wchar_t kValueAffid[] = L"Affid";
// An Affid of this text selects no partner key.
constexpr wchar_t kNoPartnerAffid[] = L"0";
// APPS\<app> value.
constexpr wchar_t kValueInstallPath[] = L"InstallPath";

// Partner settings (partner key, then OEM, then CORE).
constexpr wchar_t kValuePartnerGuid[] = L"PartnerGuid";
constexpr wchar_t kValueRuqInstruAppID[] = L"RuqInstruAppID";
constexpr wchar_t kValueSchedulerBootWaitInSec[] = L"SchedulerBootWaitInSec";
constexpr wchar_t kValueSchedulerPostOobeWaitInSec[] = L"SchedulerPostOobeWaitInSec";
constexpr wchar_t kValueFirstProductUpdateWait[] = L"FirstProductUpdateWait";
constexpr wchar_t kValueProductUpdateFrequency[] = L"ProductUpdateFrequency";
constexpr wchar_t kValueFirstAlertWait[] = L"FirstAlertWait";
constexpr wchar_t kValueAlertFrequency[] = L"AlertFrequency";
constexpr wchar_t kValueFirstAutoDownloadCheckWait[] = L"FirstAutoDownloadCheckWait";
constexpr wchar_t kValueAutoDownloadCheckFrequency[] = L"AutoDownloadCheckFrequency";
constexpr wchar_t kValueMaxAutoDownloadAttempts[] = L"MaxAutoDownloadAttempts";
constexpr wchar_t kValueMaxVekDownloadAttempts[] = L"MaxVekDownloadAttempts";
constexpr wchar_t kValueFirstVekDownloadWait[] = L"FirstVekDownloadWait";
constexpr wchar_t kValueDownloadZyrVekFrequency[] = L"DownloadZyrVekFrequency";
constexpr wchar_t kValueUninstallWhenVEKUninstalled[] = L"UninstallWhenVEKUninstalled";
constexpr wchar_t kValueUninstallOnTPSoftwareDetection[] = L"UninstallOnTPSoftwareDetection";
constexpr wchar_t kValueCommonBuild[] = L"commonbuild";
constexpr wchar_t kValueDownloadZyrVek[] = L"DownloadZyrVek";
constexpr wchar_t kValueJEula[] = L"jeula";
constexpr wchar_t kValueOemMode[] = L"oemmode";
constexpr wchar_t kValueAutoTune[] = L"AutoTune";

// Built-in defaults of the partner number settings.
constexpr int kDefaultSchedulerBootWaitInSec = 5;
constexpr int kDefaultSchedulerPostOobeWaitInSec = 5;
constexpr int kDefaultFirstProductUpdateWait = 1200;
constexpr int kDefaultProductUpdateFrequency = 86400;
constexpr int kDefaultFirstAlertWait = 14400;
constexpr int kDefaultAlertFrequency = 14400;
constexpr int kDefaultFirstAutoDownloadCheckWait = 1200;
constexpr int kDefaultAutoDownloadCheckFrequency = 14400;
constexpr int kDefaultMaxAutoDownloadAttempts = 10;
constexpr int kDefaultMaxVekDownloadAttempts = 20;
constexpr int kDefaultFirstVekDownloadWait = 1800;
constexpr int kDefaultDownloadZyrVekFrequency = 10800;
constexpr int kDefaultFlag = 0;

// --- The store -------------------------------------------------------------------
constexpr wchar_t kStoreFileName[] = L"zyrdata.dat";
constexpr DWORD kStoreKeyBlobBytes = 140;
constexpr wchar_t kStoreMutexName[] = L"Global\\{6E0039F4-4B45-4813-BA18-6A255600581E}";
// Results of the store: its file cannot be read or decrypted (1392), a file
// cannot be encrypted or written (6000), read or decrypted (6001).
constexpr int kStoreFileUnreadable = ERROR_FILE_CORRUPT;
constexpr int kEncryptOrWriteFailed = 6000;
constexpr int kReadOrDecryptFailed = 6001;
// The machine key container whose key-exchange pair wraps the store key.
constexpr wchar_t kStoreKeyContainerName[] = L"Ombrix_Security";
// Members of the store's JSON text, in the order they are written.
constexpr wchar_t kStoreMemberOobe[] = L"oobe";
constexpr wchar_t kStoreMemberPackages[] = L"Packages";
constexpr wchar_t kStoreMemberTasks[] = L"ScheduleTask";
constexpr wchar_t kStoreMemberEula[] = L"eula";
constexpr wchar_t kStoreMemberParameters[] = L"Entitlement";
// Keys of the store's records.
constexpr wchar_t kStoreKeyOobeState[] = L"oobestate";
constexpr wchar_t kStoreKeyCompletedTime[] = L"completedtime";
constexpr wchar_t kStoreKeyInitializeDbTime[] = L"InitializeDbTime";
constexpr wchar_t kStoreKeyEulaState[] = L"eulastate";
constexpr wchar_t kStoreKeyAcceptedTime[] = L"acceptedtime";
constexpr wchar_t kStoreKeyAcceptanceType[] = L"acceptancetype";
constexpr wchar_t kStoreKeyPkgID[] = L"PkgID";
constexpr wchar_t kStoreKeyAutoDownLoadFlag[] = L"AutoDownLoadFlag";
// Parameters the jobs keep in the store.
constexpr wchar_t kStoreParamAutoDownloadCount[] = L"autodownloadcount";
constexpr wchar_t kStoreParamVekDownloadCount[] = L"vekdownloadcount";
constexpr wchar_t kStoreParamAutoDownloadComplete[] = L"AutoDownloadComplete";
constexpr wchar_t kStoreParamVekDownloadComplete[] = L"VEKDownloadComplete";

// --- Named kernel objects ---------------------------------------------------------
// Set by every program that changed task records; created by the service.
constexpr wchar_t SchedulerNotifyEvent[] = L"Global\\{E8B7044F-9FE2-4DC6-81F4-4FF03AB9FD56}";

// Waits on mutexes that any account can hold are bounded.
constexpr DWORD kAllUserMutexWaitMs = 60 * 1000;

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

// --- Code-signature trust and the trusted-publisher list -----------------------
// The maker's platform key (HKLM, 32-bit view) and its values.
constexpr wchar_t kPlatformKeyPath[] = L"Software\\Tarsel\\Hearthbase";
constexpr wchar_t kValueSystemCoreVersion[] = L"system_core_version";
constexpr wchar_t kValueInstallDir32[] = L"szInstallDir32";
constexpr DWORD kSystemCoreVersionMaxBytes = 128;
constexpr DWORD kInstallDir32MaxChars = 262;
// Platform version: present key without a usable version text, and the first
// version that takes the newer validation flags.
constexpr unsigned int kPlatformVersionDefault = 1504;
constexpr unsigned int kPlatformVersionNewFlags = 1505;
constexpr unsigned int kPlatformVersionMinMajor = 15;
constexpr unsigned int kPlatformVersionMinMinor = 4;
// The platform's validation component and its answers.
constexpr wchar_t kValidationLibraryName[] = L"oxocfya.dll";
constexpr char kValidationInterfaceName[] = "CfyValidationControl";
constexpr char kComponentGetInterfaceExport[] = "NotComDllGetInterface";
constexpr DWORD kValidationFlagsBefore1505 = 4;
constexpr DWORD kValidationFlagsFrom1505 = 512;
constexpr DWORD kValidationTrustedBit = 0x2;          // first result word
constexpr DWORD kValidationSignedBitBefore1505 = 0x1;  // second result word
constexpr DWORD kValidationSignedBitFrom1505 = 0x8;
constexpr size_t kComponentNameMaxChars = 259;
constexpr wchar_t kComponentNotInInstallDirText[] =
    L"NotComDllGetInterface: DLL not found in install location, looking in current directory";
constexpr wchar_t kComponentVerifyFailedFormat[] =
    L"NotComDllGetInterface: %s loading %s, WinVerifyTrust failed with %08x\n";
// WinVerifyTrust provider flags: cache-only URL retrieval and no revocation
// check for a component; for signed files also hash only and no policy usage.
constexpr DWORD kComponentVerifyProvFlags = 0x1010;
constexpr DWORD kFileVerifyProvFlags = 0x1214;
// CertGetCertificateChain: lower-quality chains too, cache-only URL retrieval.
constexpr DWORD kSignerChainFlags = 0x84;

// The trusted-publisher list.
constexpr wchar_t kTrustedListRelativePath[] = L"Program Files\\Common Files\\Tarsel\\Platform\\Core\\trusted.js";
constexpr char kTrustedListMemberName[] = "trusted.js";
constexpr wchar_t kTrustedListAtomName[] = L"67136527-5D6B-4AC9-865B-3E392E982420";
constexpr char kTrustedListSectionVersion[] = "VER";
constexpr char kTrustedListSectionNames[] = "ORG";
constexpr char kTrustedListSectionSerials[] = "SER";
constexpr char kTrustedListSectionRoots[] = "SHA";
// Lists with a VER up to this value never replace the built-in lists.
constexpr unsigned int kTrustedListVersionFloor = 5;
constexpr wchar_t kCabinetExtension[] = L".cab";
constexpr wchar_t kCabinetLibraryName[] = L"Cabinet.dll";
constexpr char kExtractedListPrefix[] = "trustedjs";
constexpr char kExtractedListExtension[] = ".js";
constexpr wchar_t kTrustedListTempPrefix[] = L"trs";

// --- Process start ------------------------------------------------------------------
// The shell program of the interactive user (HKLM, REG_SZ).
constexpr wchar_t kWinlogonKeyPath[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr wchar_t kValueShell[] = L"Shell";
constexpr DWORD kShellValueChars = 520;
// Desktop of a program started in the user's session.
constexpr wchar_t kInteractiveDesktop[] = L"winsta0\\default";
// A program path has at most this many characters (terminator excluded);
// a command line at most kCommandLineChars with its terminator.
constexpr size_t kProgramPathMaxChars = MAX_PATH - 1;
constexpr size_t kCommandLineChars = 1040;
// Room for process ids when the shell process is looked for.
constexpr DWORD kProcessIdSlots = 1040;
// An environment value longer than this counts as unset in a program path.
constexpr DWORD kEnvironmentValueMaxChars = MAX_PATH - 1;

// --- Connectivity check ----------------------------------------------------------------
// Named manual-reset events that every user may wait on and set; the exit
// event's name ends with the decimal process id.
constexpr wchar_t kNetLingerEventName[] = L"VqPlatformNetLingerEvent";
constexpr wchar_t kNetExitEventPrefix[] = L"VqPlatformNetExitEvent_";
// The last resolved address of the keep-alive host (HKLM, the process's own
// registry view; REG_DWORD in network byte order).
constexpr wchar_t kPingIpKeyPath[] = L"SOFTWARE\\TarselOnline";
constexpr wchar_t kValuePingIp[] = L"PingIp";
// The user's proxy auto-configuration address (HKCU).
constexpr wchar_t kInternetSettingsKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kValueUserAutoConfigUrl[] = L"AutoConfigURL";
// The keep-alive host and a proxy without a port are reached on this port.
constexpr USHORT kKeepAlivePort = 80;
constexpr USHORT kDefaultProxyPort = 80;
// The entry of a proxy list that names the HTTP proxy.
constexpr char kProxyHttpEntry[] = "http=";
constexpr DWORD kProxyServerListBytes = 260;
constexpr DWORD kAutoProxyUrlChars = 2000;
// System libraries bound at run time, first choice and fallback.
constexpr wchar_t kWinsockLibraryName[] = L"ws2_32.dll";
constexpr wchar_t kWinsockFallbackLibraryName[] = L"wsock32.dll";
constexpr wchar_t kRasLibraryName[] = L"rasapi32.dll";
constexpr wchar_t kRasFallbackLibraryName[] = L"rasapi.dll";
constexpr wchar_t kIpHelperLibraryName[] = L"iphlpapi.dll";
constexpr wchar_t kWinInetLibraryName[] = L"wininet.dll";
constexpr WORD kWinsockVersion = 0x0101;
// Entry sizes of the dial-up enumeration and status records.
constexpr DWORD kRasConnEntryBytes = 412;
constexpr DWORD kRasConnStatusBytes = 160;
// Results of the connectivity check.
constexpr int kNetNotInitialized = 10001;
constexpr int kNetAlreadyInitialized = 10002;
constexpr int kNetRasLibraryNotLoaded = 10003;
constexpr int kNetIpHelperLibraryNotLoaded = 10004;
constexpr int kNetWinsockLibraryNotLoaded = 10005;
constexpr int kNetRasEnumConnectionsMissing = 10006;
constexpr int kNetRasGetConnectStatusMissing = 10007;
constexpr int kNetGetIpAddrTableMissing = 10008;
constexpr int kNetWSAStartupMissing = 10009;
constexpr int kNetWSACleanupMissing = 10010;
constexpr int kNetSocketMissing = 10012;
constexpr int kNetCloseSocketMissing = 10013;
constexpr int kNetConnectMissing = 10014;
constexpr int kNetGetHostByNameMissing = 10015;
constexpr int kNetGetHostNameMissing = 10016;
constexpr int kNetHtonsMissing = 10017;
constexpr int kNetWSAGetLastErrorMissing = 10018;
constexpr int kNetSendToMissing = 10019;
constexpr int kNetUnexpectedConnectResult = 10022;
constexpr int kNetNoUsableAddress = 10031;
constexpr int kNetInetAddrMissing = 10032;

// --- Framework utilities ------------------------------------------------------------
// Root key values (text): "1" turns test mode on; in test mode, "1" in
// "internet" reports the internet as available.
constexpr wchar_t kValueTestMode[] = L"testmode";
constexpr wchar_t kValueInternet[] = L"internet";
constexpr wchar_t kTestModeOn[] = L"1";
constexpr wchar_t kInternetOn[] = L"1";
// The maker's installer removes the framework with "/uninstall" and the
// quoted uninstall file.
constexpr wchar_t kUninstallArgument[] = L"/uninstall ";
// Result when the suite's display name or version cannot be read.
constexpr int kVekNotFound = ERROR_FUNCTION_FAILED;

// --- Command-line dispatcher ------------------------------------------------------------
constexpr wchar_t kCommandSeparator = L'/';
constexpr wchar_t kCommandArgumentSeparator = L':';
// Exit-code bits of an unknown command, and the result of a line without commands.
constexpr int kUnknownCommandResult = 0x16;
constexpr int kNoCommandResult = 1;

// --- WMI and system probes ---------------------------------------------------------
constexpr wchar_t kWmiNamespace[] = L"\\\\.\\root\\CIMV2";
constexpr wchar_t kWmiQueryLanguage[] = L"WQL";
constexpr wchar_t kWmiQueryPrefix[] = L"SELECT * FROM ";
constexpr wchar_t kWmiClassBios[] = L"Win32_BIOS";
constexpr wchar_t kWmiPropertySerialNumber[] = L"SerialNumber";
// The power status comes from the system folder's kernel32.
constexpr wchar_t kPowerStatusLibraryName[] = L"Kernel32.dll";
constexpr char kGetSystemPowerStatusExport[] = "GetSystemPowerStatus";
constexpr BYTE kAcLineStatusOffline = 0;
// Total processor load: one counter, two readings of about this interval.
constexpr wchar_t kCpuCounterPath[] = L"\\Processor(_Total)\\% Processor Time";
constexpr DWORD kCpuSampleIntervalMs = 200;
constexpr int kCpuSamplePasses = 2;

// --- Instrumentation events ----------------------------------------------------------
// The maker's cloud client (a COM object outside the system).
// {B62A9F7D-4F97-4740-9EEE-3554F2AD2E4B}
constexpr GUID kCloudClientClsid = {0xB62A9F7D, 0x4F97, 0x4740, {0x9E, 0xEE, 0x35, 0x54, 0xF2, 0xAD, 0x2E, 0x4B}};
// {861CEB0E-B6F3-4DA8-A7E7-DBC43D335628}
constexpr GUID kCloudClientIid = {0x861CEB0E, 0xB6F3, 0x4DA8, {0xA7, 0xE7, 0xDB, 0xC4, 0x3D, 0x33, 0x56, 0x28}};
// Partner settings of instrumentation.
constexpr wchar_t kValueRuqInstru[] = L"RuqInstru";
constexpr wchar_t kValueSoftwareTag[] = L"softwaretag";
constexpr wchar_t kValueResellerId[] = L"resellerid";
// Field names of an event.
constexpr wchar_t kFieldEventName[] = L"EventName";
constexpr wchar_t kFieldEventState[] = L"EventState";
constexpr wchar_t kFieldEventType[] = L"EventType";
constexpr wchar_t kFieldEventSource[] = L"EventSource";
constexpr wchar_t kFieldEventData[] = L"EventData";
constexpr wchar_t kFieldVekVersion[] = L"VekVersion";
constexpr wchar_t kFieldLocaleName[] = L"LocaleName";
constexpr wchar_t kFieldSoftwareDeviceTag[] = L"SoftwareDeviceTag";
constexpr wchar_t kFieldResellerID[] = L"ResellerID";
constexpr wchar_t kFieldAffID[] = L"AffID";
constexpr wchar_t kFieldBiosSerialNumber[] = L"BiosSerialNumber";
constexpr wchar_t kFieldEventVersion[] = L"EventVersion";
constexpr wchar_t kFieldPackageInfo[] = L"PackageInfo";
constexpr wchar_t kFieldDatabaseContents[] = L"DatabaseContents";
constexpr wchar_t kFieldPartnerConfiguration[] = L"PartnerConfiguration";
// Values of fields.
constexpr wchar_t kFieldValueNone[] = L"None";
constexpr wchar_t kEventVersion[] = L"1.0";
constexpr wchar_t kPackageInfoSeparator[] = L";";
constexpr wchar_t kPartnerItemSeparator[] = L",";
constexpr wchar_t kPartnerNameValueSeparator[] = L":";
// A partner key with this many values or more is not reported.
constexpr size_t kPartnerConfigurationMaxValues = 16;
// A partner value longer than this makes the whole field "None".
constexpr size_t kPartnerValueMaxChars = 1024;
// A partner value whose multibyte form holds any of these makes the whole
// field "None" (ECMAScript).
constexpr char kPartnerValueForbiddenPattern[] = "[@&;'%\\r\\n\"]|\\\\r|\\\\n|0x0f|%00";
// The event text handed to the cloud client.
constexpr wchar_t kInstruComponent[] = L"ZYR";
constexpr wchar_t kInstruMethodName[] = L"SendInstrumentation";
constexpr wchar_t kRuqEventType[] = L"genappevent";
constexpr wchar_t kRuqMemberEvent[] = L"event";
constexpr wchar_t kRuqMemberEventData[] = L"event_data";
constexpr wchar_t kRuqMemberApplicationID[] = L"ApplicationID";
constexpr wchar_t kRuqMemberEventType[] = L"EventType";
constexpr wchar_t kRuqMemberTimestamp[] = L"timestamp";
constexpr wchar_t kRuqMemberComponent[] = L"component";
constexpr wchar_t kRuqMemberMethodName[] = L"methodName";
// The application-information request and its reply.
constexpr wchar_t kRuqMemberApplicationId[] = L"application_id";
constexpr wchar_t kRuqMemberOp[] = L"op";
constexpr wchar_t kRuqOpGet[] = L"GET";
constexpr wchar_t kRuqMemberDeviceId[] = L"deviceid";
// The cloud client refused an event (its ReportEvent failed).
constexpr int kRuqReportEventFailed = 120;

// --- COM servers and signature-checked COM creation ---------------------------------
// Class registration under <root>\Software\Classes (32-bit view).
constexpr wchar_t kClassesKeyPath[] = L"Software\\Classes";
constexpr wchar_t kClsidKeyName[] = L"CLSID";
constexpr wchar_t kInprocServer32KeyName[] = L"InprocServer32";
constexpr wchar_t kValueThreadingModel[] = L"ThreadingModel";
constexpr wchar_t kProgIdKeyName[] = L"ProgID";
constexpr wchar_t kVersionIndependentProgIdKeyName[] = L"VersionIndependentProgID";
constexpr wchar_t kProgrammableKeyName[] = L"Programmable";
constexpr wchar_t kTypeLibKeyName[] = L"TypeLib";
constexpr wchar_t kVersionKeyName[] = L"Version";
constexpr wchar_t kCurVerKeyName[] = L"CurVer";
// DllInstall's command line that selects the current user's classes.
constexpr wchar_t kPerUserInstallCommand[] = L"user";
constexpr char kDllGetClassObjectExport[] = "DllGetClassObject";
// Trusted-factory interfaces of the framework's servers, tried in this order.
constexpr GUID IID_IVqClassFactory = {0xFD542581, 0x722E, 0x45BE, {0xBE, 0xD4, 0x62, 0xA1, 0xBE, 0x46, 0xAF, 0x03}};
constexpr GUID IID_IVqClassFactory_PreComponentization = {
    0x6058502E, 0x6069, 0x43F4, {0xB7, 0x33, 0x12, 0x86, 0x49, 0xA2, 0x0B, 0xD5}};
// Characters of a module path buffer (terminator included).
constexpr size_t kModulePathChars = MAX_PATH;
// Most module handles listed when the module at an address is looked for.
constexpr size_t kModuleListEntries = 4096;

}  // namespace Zyr
