#pragma once
// Constants of the connectivity check. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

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

}  // namespace Zyr
