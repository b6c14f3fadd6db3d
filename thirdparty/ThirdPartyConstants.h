#pragma once
// Names and codes of the other-vendor product detection library.

#include <cstddef>
#include <cstdint>

namespace ZyrThird {

// Product types.
constexpr int kProductTypeAntiVirus = 1;
constexpr int kProductTypeFirewall = 2;
constexpr int kProductTypePathwell = 4;

// Product states of a product record.
constexpr int32_t STAT_UNKNOWN = 0;
constexpr int32_t STAT_NOTINST = 1;
constexpr int32_t STAT_INST = 2;
constexpr int32_t STAT_ENABLED = 3;
constexpr int32_t STAT_DISABLED = 4;
constexpr int32_t STAT_MULTIPLE = 5;
// Installed or enabled, but not up to date (only a refreshed product info).
constexpr int32_t kStateNotUpToDate = 6;

constexpr int32_t UPTODATE_UNKNOWN = 0;
constexpr int32_t UPTODATE_YES = 1;
constexpr int32_t UPTODATE_NO = 2;

// Characters of a record's name and company, the terminator included.
constexpr size_t kProductTextLength = 260;

// Security-center namespaces and classes.
constexpr const wchar_t kSecurityCenter2Namespace[] = L"ROOT\\SecurityCenter2";
constexpr const wchar_t kSecurityCenterNamespace[] = L"ROOT\\SecurityCenter";
constexpr const wchar_t kQueryLanguage[] = L"WQL";
constexpr const wchar_t kSelectAllFrom[] = L"SELECT * FROM ";

constexpr const wchar_t kAntiVirusClass[] = L"AntiVirusProduct";
constexpr const wchar_t kAntiVirusEnabledProperty[] = L"onAccessScanningEnabled";
constexpr const wchar_t kAntiVirusUpToDateProperty[] = L"productUptoDate";
constexpr const wchar_t kFirewallClass[] = L"FirewallProduct";
constexpr const wchar_t kFirewallEnabledProperty[] = L"enabled";

constexpr const wchar_t kDisplayNameProperty[] = L"displayName";
constexpr const wchar_t kCompanyNameProperty[] = L"companyName";
constexpr const wchar_t kProductStateProperty[] = L"productState";
constexpr int32_t kProductStateEnabledBit = 0x1000;
constexpr int32_t kProductStateOutOfDateBit = 0x10;

// Names of several products found at once.
constexpr const wchar_t kMultipleProductsName[] = L"Multiple Products";
constexpr const wchar_t kMakerNameMarker[] = L"Tarsel";
constexpr const wchar_t kNewServiceName[] = L"Tarsel\u00AE Aegiline\u2122 Service";
constexpr const wchar_t kOldServiceNameMarker[] = L"Aegiline Service";

// The Windows components that never count as another vendor's product.
constexpr const wchar_t kWindowsDefenderName[] = L"Windows Defender";
constexpr const wchar_t kWindowsFirewallName[] = L"Windows Firewall";
constexpr const wchar_t kWindowsFirewallCompany[] = L"Microsoft";
constexpr const wchar_t kFirewallManagerProgId[] = L"HNetCfg.FwMgr";

// The Pathwell product.
constexpr const wchar_t kPathwellName[] = L"Pathwell";
constexpr const wchar_t kPathwellCompany[] = L"Tarsel";
constexpr const wchar_t kPathwellKey[] = L"Software\\Tarsel\\Pathwell";
constexpr const wchar_t kPathwellVersionValue[] = L"version";
constexpr const wchar_t kPathwellDownloadsKey[] = L"Software\\Pathwell\\downloads";
constexpr const wchar_t kPathwellStateValue[] = L"State";
constexpr const wchar_t kPathwellInstalled[] = L"Installed";

// Win32 result of an unknown product type.
constexpr int kErrorInvalidParameter = 87;

}  // namespace ZyrThird
