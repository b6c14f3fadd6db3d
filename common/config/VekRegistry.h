#pragma once
// The maker's security suite (registry root YOM), its shared installer and
// update manager as the framework sees them: the fixed registry places,
// program names and folders it reads or writes. The suite itself is outside
// the framework. All keys are under HKEY_LOCAL_MACHINE.

#include <windows.h>

namespace Vek {

// --- Is the suite installed (read "DisplayName" / "DisplayVersion") --------------
constexpr wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\YOM";
constexpr wchar_t kUninstallKeyPathWow64[] =
    L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\YOM";
constexpr wchar_t kValueDisplayName[] = L"DisplayName";
constexpr wchar_t kValueDisplayVersion[] = L"DisplayVersion";

// --- Query parameters -----------------------------------------------------------
constexpr wchar_t kQueryParamsKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\AppInfo\\Substitute\\QueryParams";
constexpr wchar_t kAllyhubQueryParamsKeyPath[] = L"SOFTWARE\\Tarsel\\Allyhub\\AppInfo\\Substitute\\QueryParams";
constexpr wchar_t kValueAffid[] = L"affid";  // read
constexpr wchar_t kValueZyr[] = L"ZYR";      // written as REG_SZ "1"
constexpr wchar_t kZyrQueryParamValue[] = L"1";

// --- OOBE done and EULA accepted (written as REG_DWORD 1) -----------------------
constexpr wchar_t kOemKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\Oem";
constexpr wchar_t kAllyhubOemKeyPath[] = L"SOFTWARE\\Tarsel\\Allyhub\\Oem";
constexpr wchar_t kValueOobeDone[] = L"OOBEDone";
constexpr wchar_t kOemInfoKeyPath[] = L"SOFTWARE\\Tarsel\\OemInfo";
constexpr wchar_t kAllyhubOemInfoKeyPath[] = L"SOFTWARE\\Tarsel\\Allyhub\\OemInfo";
constexpr wchar_t kValueJEula[] = L"jeula";

// --- Automatic download -----------------------------------------------------------
// (sic: the suite's key name is spelled this way)
constexpr wchar_t kAutoDownloadProgressKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\AutoDownlaodProgress";
constexpr wchar_t kValueAutoDownloadComplete[] = L"autodownloadcomplete";
constexpr wchar_t kValueTrialCount[] = L"TrialCount";
constexpr wchar_t kAutoDownloadOverrideKeyPath[] =
    L"SOFTWARE\\Tarsel\\YOM\\overrides\\B6229FD2-AB40-40ac-B70A-68E0303E0546\\Settings\\AutoDownload";
constexpr wchar_t kAutoDownloadSettingsKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\Settings\\AutoDownload";
constexpr wchar_t kValueMaxRetry[] = L"MaxRetry";
constexpr wchar_t kAutoDownloadTaskKeyPath[] = L"SOFTWARE\\Tarsel\\Platform\\Scheduler\\autodownloadtask";
constexpr wchar_t kValueTaskParams[] = L"TaskParams";  // REG_SZ in a VQRG container

// --- Suite folder and language ------------------------------------------------------
constexpr wchar_t kSuiteKeyPath[] = L"SOFTWARE\\Tarsel\\YOM";
constexpr wchar_t kValueInstallDir[] = L"Install Dir";
constexpr wchar_t kSubstituteKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\AppInfo\\Substitute";
// The COM class whose server's folder is the suite's folder when "Install Dir" is missing.
constexpr wchar_t kSuiteServerClsid[] = L"{7323885B-407F-4839-9695-96F545FF6286}";
constexpr wchar_t kDefaultSuiteSubFolder[] = L"\\Tarsel\\YOM";

// --- Proxy settings ------------------------------------------------------------------
constexpr wchar_t kWinHttpKeyPath[] = L"SOFTWARE\\Tarsel\\YOM\\Update\\WinHTTP";
constexpr wchar_t kValueProxyServerList[] = L"ProxyServerList";
constexpr wchar_t kValueAutoConfigUrl[] = L"AutoConfigUrl";

// --- Shared installer and update manager -------------------------------------------
constexpr wchar_t kInstallerSettingsKeyPath[] = L"SOFTWARE\\Tarsel\\VqInst\\InstallSettings";
constexpr wchar_t kUpdateManagerSettingsKeyPath[] = L"SOFTWARE\\Tarsel\\UPDMGR\\InstallSettings";
// Both keys hold their folder in "Install Dir" (kValueInstallDir).
constexpr wchar_t kInstallerFileName[] = L"vqinst.exe";
constexpr wchar_t kUpdateUtilityFileName[] = L"vqupdutl.exe";

// --- Programs and folders --------------------------------------------------------------
// Under the short form of the Program Files folder; started with "/autodownload".
constexpr wchar_t kSuiteUpdaterPathFormat[] = L"%s\\TarselOnline\\Agent\\VqUpdate.exe";
constexpr wchar_t kSuiteUpdaterAutoDownloadArg[] = L"/autodownload";
// Under the Program Files folder.
constexpr wchar_t kCustomUninstallFolderFormat[] = L"%s\\Tarsel\\YOM\\Custom_Uninstall";

}  // namespace Vek
