#pragma once
// Constants of the code-signature trust check and the trusted-publisher list. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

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
// Fresh temporary names tried for the extracted list before giving up.
constexpr int kExtractedListNameAttempts = 8;
constexpr wchar_t kTrustedListTempPrefix[] = L"trs";

}  // namespace Zyr
