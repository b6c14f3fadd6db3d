#pragma once
// Names, texts and limits of the web UI bridge (the scriptable web objects and
// the UI-container plug-in).

#include <windows.h>

namespace WebUi {

constexpr wchar_t kLogGroupName[] = L"ZYR";

// The scriptable web objects' module.
constexpr wchar_t kWebObjectsModuleName[] = L"ZyrWebObjects";
constexpr wchar_t kWebObjectsAppId[] = L"{EE6E56CD-8EEC-456A-9A32-DCE88FC402E8}";
constexpr wchar_t kWebObjectsClassText[] = L"ZyrWebObjects Class";
constexpr wchar_t kRegistryClassText[] = L"YXRegistry Class";
constexpr wchar_t kFileClassText[] = L"YXFile Class";
constexpr wchar_t kSystemClassText[] = L"YXSystem Class";
constexpr wchar_t kThreadingModel[] = L"Both";
constexpr wchar_t kTypeLibraryVersion[] = L"1.0";

// Registry key texts: ROOT\subkey with one of these root names (any case).
constexpr wchar_t kRootLocalMachine[] = L"HKEY_LOCAL_MACHINE";
constexpr wchar_t kRootClassesRoot[] = L"HKEY_CLASSES_ROOT";
constexpr wchar_t kRootCurrentUser[] = L"HKEY_CURRENT_USER";
constexpr wchar_t kRootCurrentConfig[] = L"HKEY_CURRENT_CONFIG";
constexpr wchar_t kRootUsers[] = L"HKEY_USERS";
constexpr size_t kMaxSubkeyChars = 259;

// The host program's path buffer, and the result when it cannot be read.
constexpr DWORD kHostPathChars = 260;
constexpr int kNoHostPath = 1627;

// The largest file that the file object reads (a page must not exhaust the
// host's address space).
constexpr DWORD kMaxReadFileBytes = 16 * 1024 * 1024;
// Base64 lines: CR LF after every 76 characters, none after the last.
constexpr size_t kBase64LineChars = 76;

constexpr wchar_t kServiceTagValue[] = L"servicetag";
constexpr wchar_t kSystemDrive[] = L"C:";

// Log texts.
constexpr wchar_t kRootFinalConstruct[] = L"Final construct called ...";
constexpr wchar_t kRootRefused[] = L"Caller signature validation failed, cannot create ZyrWebObjects.";
constexpr wchar_t kRegistryRefused[] = L"Caller signature validation failed, cannot create Registry object.";
constexpr wchar_t kSystemRefused[] = L"Caller signature validation failed, cannot create System Object.";
constexpr wchar_t kFileRefused[] = L"Caller signature validation failed, cannot create File Object.";
constexpr wchar_t kValueReadFormat[] = L"Value read from %s is: %s";
constexpr wchar_t kTestModeServiceTagFormat[] = L"Testmode Enabled, read service tag from registry : %s";
constexpr wchar_t kBiosServiceTagFormat[] = L"Service tag read from BIOS: %s";

// The texts of a refused call.
constexpr wchar_t kCallWithoutPage[] = L"Call refused: no calling page is known to this object.";
constexpr wchar_t kPageAddressUnreadableFormat[] = L"Call refused: the browser's location cannot be read, hr=%x";
constexpr wchar_t kCallFromOtherPage[] = L"Call refused: the calling page is not the start page.";
constexpr wchar_t kCallingDocumentUnreadableFormat[] =
    L"Call refused: the calling document's address cannot be read, hr=%x";
constexpr wchar_t kCallFromOtherDocument[] = L"Call refused: the calling document is not of the start page's site.";

// The UI-container plug-in.
constexpr wchar_t kWebObjectsScriptName[] = L"ZyrWebObjects";
// The start page: the maker's consumer site with its campaign id.
constexpr wchar_t kStartAddress[] = L"https://home.tarsel.com/root/campaign.aspx?cid=10001";
// {6641D86E-79C2-42ED-9C08-BBDA2B780E1D}
constexpr GUID kWebObjectsClsid = {0x6641D86E, 0x79C2, 0x42ED, {0x9C, 0x08, 0xBB, 0xDA, 0x2B, 0x78, 0x0E, 0x1D}};
// {44B72FB6-0689-4CDE-9803-F026776A6954} (IZyrWebObjects)
constexpr GUID kWebObjectsIid = {0x44B72FB6, 0x0689, 0x4CDE, {0x98, 0x03, 0xF0, 0x26, 0x77, 0x6A, 0x69, 0x54}};
constexpr UINT kNullHostObjectResult = 160;   // ERROR_BAD_ARGUMENTS
constexpr UINT kExportFailedResult = 8;       // ERROR_NOT_ENOUGH_MEMORY
constexpr UINT kStartAddressNotInvoked = 1;

constexpr wchar_t kNullHostObjects[] = L"UIcontainer/browser object is NULL, we cannot continue";
constexpr wchar_t kNullApplication[] = L"UIcontainer application object is NULL, we cannot continue";
constexpr wchar_t kAddWebObjectsFailed[] = L"AddWebObjects() failed, cannot continue!";
constexpr wchar_t kCreateWebObjectsFailedFormat[] = L"Failed to create CLSID_ZyrWebObjects, hr=%x";
constexpr wchar_t kAddToBrowserFailedFormat[] = L"Failed to add ZyrWebObjects to browser, error:%x";
constexpr wchar_t kAddedToBrowser[] = L"ZyrWebObjects added to the browser";
constexpr wchar_t kSetSiteFailedFormat[] = L"Failed to hand the browser to ZyrWebObjects as its site, hr=%x";
constexpr wchar_t kInvokingStartUrl[] = L"Invoking start url.";
constexpr wchar_t kGetCommandLineEmpty[] = L"CZYRStartUp::GetCommandLine: No Parameter in commandline.\n";
constexpr wchar_t kInvokeStartUrlEmpty[] = L"CZYRStartUp::InvokeStartURL: No Parameter in commandline.\n";
constexpr wchar_t kFormQueryNoTokens[] =
    L"CZYRStartUp::FormQueryString: vecCmdLine: No Parameter in commandline vector.\n";
constexpr wchar_t kInvokeStartUrlQueryFailed[] = L"CZYRStartUp::InvokeStartURL: Error forming query String.\n";
constexpr wchar_t kFormedQueryFormat[] = L"CZYRStartUp::FormQueryString: formed Query String : %s.\n";
constexpr wchar_t kExportExceptionFormat[] = L"%s caught an exception, returning %d";

}  // namespace WebUi
