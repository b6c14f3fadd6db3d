#pragma once
// The connectivity check: is this machine online (mode 0: a connected dial-up
// entry or a usable IPv4 address), and can the maker's online service be
// reached (mode 1: the keep-alive host on port 80, else the configured
// proxies, else proxy auto-configuration)?
//
// Plain functions over process-wide state. Winsock, RAS, the IP helper and
// WinINet are loaded by name from the system folder at run time, so no
// deliverable imports them. Results are Win32 or Winsock codes, or the
// library's own codes 10001..10032 (ZyrConstants.h); nothing is logged.
//
//   int state = -1;
//   if (PlatformNetIsConnected(1, &state) == 0 && state == 1) { ...online... }
//
// The state starts initialised on first use and stays so. Nothing is torn
// down by a static destructor: in a DLL those run under the loader lock,
// where WSACleanup and FreeLibrary must not be called. A program or library
// that wants its resources back calls PlatformNetShutdown itself, outside
// DllMain, when no check runs any more; otherwise process exit reclaims them.

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The state out-argument: 1 connected, 0 not connected, -1 undetermined.
constexpr int kNetStateConnected = 1;
constexpr int kNetStateNotConnected = 0;
constexpr int kNetStateUndetermined = -1;

// mode 0 or 1; 87 for another mode or a null state. Initialises the library
// when needed and returns its error when that fails.
int PlatformNetIsConnected(int mode, int* state);

// 0; 10002 when already initialised; else the failed step's code (a failure
// is never reported as 0). A failed initialisation leaves nothing behind, and
// the next call tries again.
int PlatformNetInit();
// Releases what PlatformNetInit took (WSACleanup, the libraries, the events).
// Never call it from DllMain or a static destructor of a DLL.
void PlatformNetShutdown();

// The single steps. Each needs the library (10001) and its entry points (the
// entry point's code); state is set to -1 first.
int PlatformNetRasConnected(int* state);
int PlatformNetHasAddress(int* state);
int PlatformNetProbeInternet(int* state);
int PlatformNetReachKeepAliveHost(int* state);
// address and port in network byte order. 0 with state 1 (connected) or 0
// (refused or unreachable); 10022 when connect gave an unexpected value.
int PlatformNetConnectTcp(ULONG address, USHORT port, int* state);

// HKLM SOFTWARE\TarselOnline PingIp (REG_DWORD, network byte order), in the
// process's own registry view; the key is created when missing. The write
// refuses 0 and 127.0.0.1 with 87.
int ReadCachedPingIp(ULONG* address);
int WriteCachedPingIp(ULONG address);

// A proxy list as the probe reads it: lower-cased; the text after "http="
// up to the next ";" when the list has one, else the whole list; host and
// decimal port split at ":" (a missing, zero or out-of-range port is 80).
// port is in host byte order. False when no host results.
bool PlatformNetParseProxyList(const std::string& list, std::string* host, USHORT* port);

// Where the check reads and what it calls to reach out. The defaults are the
// real ones; tests replace them so that no probe leaves the machine.
struct PlatformNetEnvironment {
  // Root of PingIp and the suite's proxy settings (HKLM), and of the user's
  // Internet settings (HKCU).
  HKEY machineRoot = HKEY_LOCAL_MACHINE;
  HKEY userRoot = HKEY_CURRENT_USER;
  // The keep-alive host of the maker's online service (a build setting).
  std::string keepAliveHost;

  // Windows version code (0 when unknown, with the last error set).
  std::function<int()> windowsVersionCode;
  // Loads a library of the system folder by file name.
  std::function<HMODULE(const wchar_t* fileName)> loadSystemLibrary;
  // Resolves a host name into its IPv4 addresses (network byte order), in
  // the order the resolver gives them; 0 or the Winsock error.
  std::function<int(const char* host, std::vector<ULONG>* addresses)> resolveHost;
  // As PlatformNetConnectTcp.
  std::function<int(ULONG address, USHORT port, int* state)> connectTcp;
  // The proxy list of the Internet settings; empty when they name no proxy.
  std::function<std::string()> internetProxyList;
  // Proxy auto-detection (DHCP and DNS): 0 when an address was found, else
  // the error.
  std::function<int()> detectAutoProxy;
};

// The real environment.
PlatformNetEnvironment PlatformNetDefaultEnvironment();
// Replaces the environment (missing functions are taken from the default);
// returns the one it replaced. Takes effect for the next initialisation and
// the next check.
PlatformNetEnvironment PlatformNetSetEnvironment(const PlatformNetEnvironment& environment);
