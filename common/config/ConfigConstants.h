#pragma once
// Constants of the framework's registry key tree and configuration values. Add to them here; do not repeat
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

}  // namespace Zyr
