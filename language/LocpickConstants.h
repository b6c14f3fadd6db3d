#pragma once
// Constants of the language selection library: file and registry names,
// class identifiers, the map layouts' XPaths and the result codes.

#include <windows.h>

#include "config/VekRegistry.h"

#include <cstddef>

#include "locpick_build_config.h"

namespace Locpick {

// --- The language map file ------------------------------------------------------
constexpr wchar_t kLangMapFileName[] = L"langmap.dat";
constexpr DWORD kLangMapMagic = 0x4D584D4C;  // the bytes "LMXM"
constexpr size_t kLangMapHeaderSize = 32;
constexpr size_t kLangMapLengthOffset = 8;
constexpr size_t kLangMapDigestOffset = 16;
// The map's own scrambler key (a build setting; never log it). The key schedule
// takes the terminating NUL as well: 38 characters, length 39.
constexpr char kLangMapScramblerKey[] = ZYR_SCRAMBLER_KEY_LANGMAP;
constexpr size_t kLangMapScramblerKeyLength = 39;
static_assert(sizeof(kLangMapScramblerKey) == kLangMapScramblerKeyLength, "map key text must be 38 characters");

// --- MSXML -----------------------------------------------------------------------------
// DOMDocument 6.0, then the version-independent DOMDocument.
constexpr CLSID kClsidDomDocument60 = {0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr CLSID kClsidDomDocument = {0xf6d90f11, 0x9c73, 0x11d3, {0xb3, 0x2e, 0x00, 0xc0, 0x4f, 0x99, 0x0b, 0xb4}};
constexpr IID kIidXmlDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
constexpr wchar_t kSelectionLanguage[] = L"SelectionLanguage";
constexpr wchar_t kSelectionLanguageXPath[] = L"XPath";
constexpr wchar_t kProhibitDtd[] = L"ProhibitDTD";

// Attribute, text and element-name buffers of the reader, in characters.
constexpr DWORD kXmlValueChars = 130;
constexpr DWORD kPathChars = 260;

// --- Map layouts -------------------------------------------------------------------------
constexpr wchar_t kAttrVersion[] = L"version";
constexpr wchar_t kVersion2[] = L"2.0";
constexpr wchar_t kAttrDisplay[] = L"display";
constexpr wchar_t kAttrWait[] = L"wait";
constexpr wchar_t kAttrLcid[] = L"lcid";
constexpr wchar_t kAttrDefault[] = L"default";
constexpr wchar_t kAttrDefaultPreferred[] = L"1";
constexpr wchar_t kFlagYes[] = L"yes";
constexpr wchar_t kNodeTarsel[] = L"tarsel";
constexpr wchar_t kNodePackageInfo[] = L"packageinfo";
constexpr wchar_t kNodePackageDetails[] = L"packagedetails";
constexpr wchar_t kNodeLanguageMapping[] = L"languagemapping";
constexpr wchar_t kNodeResourceSelector[] = L"resourceselector";
constexpr wchar_t kNodeOptionPage[] = L"optionpage";
constexpr wchar_t kNodeFreeTrial[] = L"freetrial";
constexpr wchar_t kNodeInstaller[] = L"installer";
constexpr wchar_t kNodeLcidMap[] = L"lcidmap";
constexpr wchar_t kNodeLangMap[] = L"langmap";
constexpr wchar_t kNodeDefaults[] = L"defaults";
constexpr wchar_t kXPath2[] = L"//%s/%s";
constexpr wchar_t kXPath3[] = L"//%s/%s/%s";
constexpr wchar_t kXPath4[] = L"//%s/%s/%s/%s";
constexpr wchar_t kXPath3Children[] = L"//%s/%s/%s/*";
constexpr wchar_t kXPath4Children[] = L"//%s/%s/%s/%s/*";

// --- The suite's places ----------------------------------------------------------------
// (The suite's keys, values and class id are the framework's: config/VekRegistry.h.)
constexpr wchar_t kClassKeyPrefix[] = L"CLSID\\";
constexpr const wchar_t* kSuiteServerSubkeys[] = {L"\\InprocServer32", L"\\LocalServer32"};
// The value that names the map's subfolder carries the key's own path text
// as its name; installed machines hold it under that name.
constexpr const wchar_t* kSubstituteValueName = Vek::kSubstituteKeyPath;
constexpr DWORD kSuiteReadChars = 520;
constexpr DWORD kSubstituteValueChars = 16;

// --- Languages --------------------------------------------------------------------------
constexpr LCID kLcidEnglishUS = 1033;
constexpr LCID kLcidEnglishUK = 2057;
constexpr LCID kLcidEnglishAustralia = 3081;
constexpr LCID kLcidEnglishCanada = 4105;
constexpr LCID kLcidFrenchFrance = 1036;
constexpr LCID kLcidFrenchCanada = 3084;
constexpr LCID kLcidSpanishInternational = 3082;
constexpr LCID kLcidSpanishTraditional = 1034;
constexpr LCID kLcidSpanishMexico = 2058;

// --- Logging ------------------------------------------------------------------------------
constexpr wchar_t kLogGroupName[] = L"Halden";
constexpr wchar_t kLogModulePath[] = L"module path";

// --- Result codes ---------------------------------------------------------------------------
constexpr DWORD kErrorNotLoaded = 21;        // ERROR_NOT_READY
constexpr DWORD kErrorNoEntry = 50;          // ERROR_NOT_SUPPORTED
constexpr DWORD kErrorNoProgramFiles = 232;  // ERROR_NO_DATA
constexpr DWORD kErrorPathTooLong = 266;     // ERROR_CANNOT_COPY
constexpr DWORD kErrorDecipher = 6001;
constexpr DWORD kErrorNoDefault = 1168;      // ERROR_NOT_FOUND
constexpr DWORD kErrorException = 574;       // ERROR_UNHANDLED_EXCEPTION

}  // namespace Locpick
