/*
 * Answers whether the machine is online by seeking stronger evidence step by step: a connected
 * dial-up entry, a local IP address, a TCP connection to the keep-alive host or a proxy, and
 * finally proxy auto-configuration. The public checks pass through RunStep, which takes a snapshot
 * of the environment and holds the process-wide lock shared while the step runs. Initialisation,
 * shutdown and replacing the environment take that lock exclusively. Libraries, bound functions
 * and events live in one NetLibrary, published when initialisation has fully succeeded. The return
 * code reports trouble with the check itself, while the answer goes to the state argument.
 */
#include "system/LastError.h"
#include "net/PlatformNet.h"

#include <iphlpapi.h>
#include <raserror.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "system/SystemConstants.h"
#include "system/LibraryLoading.h"
#include "sync/NotQuiteNullDacl.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "system/WindowsVersion.h"
#include "net/NetConstants.h"
#include "zyr_build_config.h"

namespace {

// 127.0.0.1 in network byte order, as Winsock stores it in a ULONG on x86.
constexpr ULONG kLoopbackAddress = 0x0100007F;

// The dial-up records in the layout whose sizes the enumeration is called
// with (the oldest one every Windows version accepts).
struct RasConnEntry {
  // The system reads this field to learn which record layout the caller uses, so it is set before
  // the enumeration. On 32-bit the fields take 4 + 4 + 257 + 17 + 129 = 411 bytes, which alignment
  // rounds up to 412.
  DWORD dwSize;
  HANDLE hrasconn;
  CHAR szEntryName[257];
  CHAR szDeviceType[17];
  CHAR szDeviceName[129];
};
// Holds no handle, so its size does not depend on the pointer width: 12 + 17 + 129 = 158 bytes,
// rounded up to 160. That is why its size assertion stands outside the 32-bit condition.
struct RasConnStatus {
  DWORD dwSize;
  DWORD rasconnstate;
  DWORD dwError;
  CHAR szDeviceType[17];
  CHAR szDeviceName[129];
};
#if defined(__i386__)
// The sizes the shipped (32-bit) build passes; a 64-bit build has wider handles.
static_assert(sizeof(RasConnEntry) == Zyr::kRasConnEntryBytes, "dial-up entry layout");
#endif
static_assert(sizeof(RasConnStatus) == Zyr::kRasConnStatusBytes, "dial-up status layout");
constexpr DWORD kRasConnected = 0x2000;

// What InternetQueryOptionA gives for INTERNET_OPTION_PROXY (narrow texts).
struct ProxyInfoA {
  // Both texts are pointers into the same block that the query fills, so they are valid just as
  // long as that buffer.
  DWORD dwAccessType;
  LPCSTR lpszProxy;
  LPCSTR lpszProxyBypass;
};

using WSAStartupFn = int(WSAAPI*)(WORD, LPWSADATA);
using WSACleanupFn = int(WSAAPI*)();
using SocketFn = SOCKET(WSAAPI*)(int, int, int);
using CloseSocketFn = int(WSAAPI*)(SOCKET);
using ConnectFn = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using SendToFn = int(WSAAPI*)(SOCKET, const char*, int, int, const sockaddr*, int);
using GetHostByNameFn = hostent*(WSAAPI*)(const char*);
using GetHostNameFn = int(WSAAPI*)(char*, int);
using HtonsFn = u_short(WSAAPI*)(u_short);
using InetAddrFn = unsigned long(WSAAPI*)(const char*);
using WSAGetLastErrorFn = int(WSAAPI*)();
using RasEnumConnectionsFn = DWORD(WINAPI*)(RasConnEntry*, LPDWORD, LPDWORD);
using RasGetConnectStatusFn = DWORD(WINAPI*)(HANDLE, RasConnStatus*);
using GetIpAddrTableFn = DWORD(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);
using InternetQueryOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD);
using DetectAutoProxyUrlFn = BOOL(WINAPI*)(PSTR, DWORD, DWORD);

using Halden::LastErrorOrInternal;

// A missing export leaves null in the entry, which the steps can test again later. Fn must
// describe the real signature, since the cast hides any mismatch.
template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return *entry != nullptr;
}

// What an initialisation took. Destroying it is the teardown: Winsock is
// cleaned up before its library goes, then the libraries and events go.
struct NetLibrary {
  int versionCode = 0;
  int platformClass = 0;
  Halden::UniqueModule winsock;
  Halden::UniqueModule ras;
  Halden::UniqueModule ipHelper;
  WSAStartupFn wsaStartup = nullptr;
  WSACleanupFn wsaCleanup = nullptr;
  SocketFn socket = nullptr;
  CloseSocketFn closeSocket = nullptr;
  ConnectFn connect = nullptr;
  SendToFn sendTo = nullptr;
  GetHostByNameFn getHostByName = nullptr;
  GetHostNameFn getHostName = nullptr;
  HtonsFn htons = nullptr;
  InetAddrFn inetAddr = nullptr;
  WSAGetLastErrorFn wsaGetLastError = nullptr;
  RasEnumConnectionsFn rasEnumConnections = nullptr;
  RasGetConnectStatusFn rasGetConnectStatus = nullptr;
  GetIpAddrTableFn getIpAddrTable = nullptr;
  // Each event is held through two handles, one to wait and set and one to set alone. While they
  // are open, the named objects exist for other processes to find.
  Halden::UniqueHandle lingerEvent;
  Halden::UniqueHandle exitEvent;
  Halden::UniqueHandle lingerEventModify;
  Halden::UniqueHandle exitEventModify;
  bool winsockStarted = false;

  NetLibrary() = default;
  NetLibrary(const NetLibrary&) = delete;
  NetLibrary& operator=(const NetLibrary&) = delete;
  // A destructor body runs before the members are destroyed, so the cleanup function is still
  // mapped when it is called. The flag keeps an initialisation that stopped before WSAStartup from
  // making an unmatched cleanup call.
  ~NetLibrary() {
    if (winsockStarted && wsaCleanup != nullptr) wsaCleanup();
  }

  // Call this directly after the failing Winsock call, before another one changes the error. An
  // error of 0 becomes ERROR_INTERNAL_ERROR, because callers return the value and 0 would read as
  // success.
  int WinsockError() const {
    const int error = wsaGetLastError != nullptr ? wsaGetLastError() : 0;
    return error != 0 ? error : ERROR_INTERNAL_ERROR;
  }
};

// Process-wide state. It is made once and never destroyed: at process exit
// (in a DLL: under the loader lock) nothing may be torn down.
struct NetState {
  SRWLOCK lock = SRWLOCK_INIT;
  std::unique_ptr<NetLibrary> library;  // set while initialised
  std::shared_ptr<const PlatformNetEnvironment> environment;
};

// The language makes a local static initialise once even when several threads arrive together, so
// no lock is needed to reach the lock.
NetState& State() {
  static NetState* state = new NetState();
  return *state;
}

// SRW locks are not recursive: a thread that already holds this lock in either mode would hang
// here. Helpers named Locked therefore rely on the caller's hold and take none themselves.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK& lock_;
};

// Checks hold this for their whole run, so that a shutdown waits for them
// instead of freeing the libraries under them. Shared holds are never nested:
// a waiting shutdown would block the inner one.
class SharedLock {
 public:
  explicit SharedLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
  ~SharedLock() { ReleaseSRWLockShared(&lock_); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SRWLOCK& lock_;
};

// Fills the functions an environment lacks from the default.
std::shared_ptr<const PlatformNetEnvironment> Completed(const PlatformNetEnvironment& environment) {
  // Works on a copy, so the caller's object stays as it was. Six functions are filled in; the
  // keep-alive host and the registry roots are used as given.
  auto result = std::make_shared<PlatformNetEnvironment>(environment);
  const PlatformNetEnvironment defaults = PlatformNetDefaultEnvironment();
  if (!result->windowsVersionCode) result->windowsVersionCode = defaults.windowsVersionCode;
  if (!result->loadSystemLibrary) result->loadSystemLibrary = defaults.loadSystemLibrary;
  if (!result->resolveHost) result->resolveHost = defaults.resolveHost;
  if (!result->connectTcp) result->connectTcp = defaults.connectTcp;
  if (!result->internetProxyList) result->internetProxyList = defaults.internetProxyList;
  if (!result->detectAutoProxy) result->detectAutoProxy = defaults.detectAutoProxy;
  return result;
}

// Caller holds the lock (either kind).
std::shared_ptr<const PlatformNetEnvironment> EnvironmentLocked(NetState& state) {
  // This may assign the shared pointer, so the callers in this code come here with the exclusive
  // hold.
  if (!state.environment) state.environment = Completed(PlatformNetDefaultEnvironment());
  return state.environment;
}

// The shared attempt keeps the common case cheap. Between the two locks another thread may have
// set the environment, which EnvironmentLocked notices because it tests again. The returned
// pointer keeps the environment alive after the lock is released, even if it is replaced
// meanwhile.
std::shared_ptr<const PlatformNetEnvironment> CurrentEnvironment() {
  NetState& state = State();
  {
    SharedLock lock(state.lock);
    if (state.environment) return state.environment;
  }
  ExclusiveLock lock(state.lock);
  return EnvironmentLocked(state);
}

// -1 for an unknown version.
int PlatformClassOf(int versionCode) {
  // The classes are numbered 95, 98, Me, NT 4, 2000, and 5 for XP and later, so the Me case
  // returns 2 although it is listed last. An unlisted code below XP gives -1, which makes
  // InitLocked fail.
  switch (versionCode) {
    case Halden::kWindows95: return 0;
    case Halden::kWindows98: return 1;
    case Halden::kWindowsNT4: return 3;
    case Halden::kWindows2000: return 4;
    case Halden::kWindowsMe: return 2;
    default: return versionCode >= Halden::kWindowsXP ? 5 : -1;
  }
}

// Creates or opens a named manual-reset event, initially not signalled when it is new, and stores
// two handles to it. Returns 0 or an error code; after a failure the first handle may already be
// set, and its owner releases it.
int CreateAllUserEvent(const std::wstring& name, Halden::UniqueHandle* created, Halden::UniqueHandle* modify) {
  NotQuiteNullDacl dacl;
  if (!dacl.Create()) return static_cast<int>(dacl.LastError());
  SECURITY_DESCRIPTOR descriptor;
  // The descriptor stores a pointer to the access list rather than a copy, so dacl has to stay
  // alive until the event has been created.
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl.GetPDACL(), FALSE)) {
    return LastErrorOrInternal();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
  // An event another process made already is taken as it is: only the rights
  // to wait and to set are asked for, which its access list grants everyone.
  created->Reset(CreateEventExW(&attributes, name.c_str(), CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE | EVENT_MODIFY_STATE));
  if (!*created) return LastErrorOrInternal();
  // A second handle with the right to set alone, opened by name. It fails when the access list of
  // an existing event does not grant that right.
  modify->Reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (!*modify) return LastErrorOrInternal();
  return 0;
}

// Stops at the first missing export and returns the code belonging to it. Pointers bound up to
// then are of no use, because InitLocked drops the whole library on any failure.
int BindWinsock(NetLibrary& library) {
  const HMODULE module = library.winsock.Get();
  if (!Bind(module, "WSAStartup", &library.wsaStartup)) return Zyr::kNetWSAStartupMissing;
  if (!Bind(module, "WSACleanup", &library.wsaCleanup)) return Zyr::kNetWSACleanupMissing;
  if (!Bind(module, "socket", &library.socket)) return Zyr::kNetSocketMissing;
  if (!Bind(module, "closesocket", &library.closeSocket)) return Zyr::kNetCloseSocketMissing;
  if (!Bind(module, "connect", &library.connect)) return Zyr::kNetConnectMissing;
  if (!Bind(module, "sendto", &library.sendTo)) return Zyr::kNetSendToMissing;
  if (!Bind(module, "gethostbyname", &library.getHostByName)) return Zyr::kNetGetHostByNameMissing;
  if (!Bind(module, "gethostname", &library.getHostName)) return Zyr::kNetGetHostNameMissing;
  if (!Bind(module, "htons", &library.htons)) return Zyr::kNetHtonsMissing;
  if (!Bind(module, "inet_addr", &library.inetAddr)) return Zyr::kNetInetAddrMissing;
  if (!Bind(module, "WSAGetLastError", &library.wsaGetLastError)) return Zyr::kNetWSAGetLastErrorMissing;
  return 0;
}

// Caller holds the lock exclusively.
int InitLocked(NetState& state) {
  // A second initialisation is reported by its own code and leaves the running library untouched.
  if (state.library) return Zyr::kNetAlreadyInitialized;
  // The environment's functions called below run under the exclusive lock. A replacement for them
  // must not call back into the public functions, or the thread would wait for itself.
  const std::shared_ptr<const PlatformNetEnvironment> environment = EnvironmentLocked(state);

  // Everything is gathered in this local object. Any early return destroys it, which releases
  // whatever had been loaded or created so far.
  std::unique_ptr<NetLibrary> library(new (std::nothrow) NetLibrary());
  if (!library) return ERROR_OUTOFMEMORY;
  // A version that cannot be identified may leave no last error; that is
  // still a failure, never a success.
  SetLastError(ERROR_SUCCESS);
  library->versionCode = environment->windowsVersionCode();
  library->platformClass = PlatformClassOf(library->versionCode);
  if (library->platformClass < 0) return LastErrorOrInternal();

  library->winsock.Reset(environment->loadSystemLibrary(Zyr::kWinsockLibraryName));
  if (!library->winsock) library->winsock.Reset(environment->loadSystemLibrary(Zyr::kWinsockFallbackLibraryName));
  if (!library->winsock) return Zyr::kNetWinsockLibraryNotLoaded;
  int result = BindWinsock(*library);
  if (result != 0) return result;

  library->ras.Reset(environment->loadSystemLibrary(Zyr::kRasLibraryName));
  if (!library->ras) library->ras.Reset(environment->loadSystemLibrary(Zyr::kRasFallbackLibraryName));
  if (!library->ras) return Zyr::kNetRasLibraryNotLoaded;
  if (!Bind(library->ras.Get(), "RasEnumConnectionsA", &library->rasEnumConnections)) {
    return Zyr::kNetRasEnumConnectionsMissing;
  }
  if (!Bind(library->ras.Get(), "RasGetConnectStatusA", &library->rasGetConnectStatus)) {
    return Zyr::kNetRasGetConnectStatusMissing;
  }

  // Class 0, Windows 95, goes without the address table. Its pointer stays null there, and
  // HasAddressWith then answers kNetGetIpAddrTableMissing.
  if (library->platformClass != 0) {
    library->ipHelper.Reset(environment->loadSystemLibrary(Zyr::kIpHelperLibraryName));
    if (!library->ipHelper) return Zyr::kNetIpHelperLibraryNotLoaded;
    if (!Bind(library->ipHelper.Get(), "GetIpAddrTable", &library->getIpAddrTable)) {
      return Zyr::kNetGetIpAddrTableMissing;
    }
  }

  result = CreateAllUserEvent(Zyr::kNetLingerEventName, &library->lingerEvent, &library->lingerEventModify);
  if (result != 0) return result;
  // The process id keeps the names apart: process 4321 gets VqPlatformNetExitEvent_4321, while the
  // linger event has one name for all processes.
  const std::wstring exitEventName = Zyr::kNetExitEventPrefix + std::to_wstring(GetCurrentProcessId());
  result = CreateAllUserEvent(exitEventName, &library->exitEvent, &library->exitEventModify);
  if (result != 0) return result;

  WSADATA data = {};
  // Winsock starts last, so the failures above have nothing to clean up but handles and libraries.
  // WSAStartup returns its error directly; WSAGetLastError is not usable before it succeeds.
  result = library->wsaStartup(Zyr::kWinsockVersion, &data);
  if (result != 0) return result;
  library->winsockStarted = true;

  // Publishing is the final step, so whoever finds the library set can rely on its bound functions
  // and on Winsock being started.
  state.library = std::move(library);
  return 0;
}

// --- The steps; the caller holds the lock shared and the library is set. ------------

int ConnectTcpWith(const NetLibrary& library, ULONG address, USHORT port, int* state) {
  *state = kNetStateUndetermined;
  if (library.socket == nullptr) return Zyr::kNetSocketMissing;
  if (library.closeSocket == nullptr) return Zyr::kNetCloseSocketMissing;
  if (library.connect == nullptr) return Zyr::kNetConnectMissing;
  if (library.wsaGetLastError == nullptr) return Zyr::kNetWSAGetLastErrorMissing;

  const SOCKET socket = library.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Failing to get a socket says nothing about the network, so the state remains undetermined and
  // the error is returned.
  if (socket == INVALID_SOCKET) return library.WinsockError();
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  // Port and address are stored as they come, so both must already be in network byte order. Port
  // 80, 0x0050 in the host, has to arrive as 0x5000.
  target.sin_port = port;
  target.sin_addr.s_addr = address;
  // The connect blocks until the system answers or gives up, and the caller's shared lock is held
  // all that time, so a shutdown may have to wait for it.
  const int connected = library.connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  // The socket is closed exactly once on every path: a second close could
  // hit a socket number that another thread has been given meanwhile.
  library.closeSocket(socket);
  if (connected == 0) {
    *state = kNetStateConnected;
    return 0;
  }
  // A refused or timed-out connection is a valid answer, not an error of the check. It is reported
  // through the state with result 0.
  if (connected == SOCKET_ERROR) {
    *state = kNetStateNotConnected;
    return 0;
  }
  return Zyr::kNetUnexpectedConnectResult;
}

int ResolveWith(const NetLibrary& library, const char* host, std::vector<ULONG>* addresses) {
  if (library.getHostByName == nullptr) return Zyr::kNetGetHostByNameMissing;
  const hostent* entry = library.getHostByName(host);
  if (entry == nullptr) return library.WinsockError();
  // Results that are not IPv4 count as a successful lookup without addresses, so the vector stays
  // as it was.
  if (entry->h_addrtype != AF_INET || entry->h_length != sizeof(ULONG)) return 0;
  for (char** item = entry->h_addr_list; item != nullptr && *item != nullptr; ++item) {
    ULONG address = 0;
    // The host entry belongs to Winsock and is reused by the thread's next lookup, so the
    // addresses are copied out. Copying bytes also avoids assuming that the item is aligned for a
    // ULONG.
    memcpy(&address, *item, sizeof(address));
    addresses->push_back(address);
  }
  return 0;
}

// The first resolved address that is neither 0 nor 127.0.0.1; 0 when none.
ULONG ResolveUsable(const PlatformNetEnvironment& environment, const std::string& host) {
  std::vector<ULONG> addresses;
  // A failed lookup and one with no usable address both end as 0, because the callers treat them
  // alike.
  if (environment.resolveHost(host.c_str(), &addresses) != 0) return 0;
  for (ULONG address : addresses) {
    if (address != 0 && address != kLoopbackAddress) return address;
  }
  return 0;
}

int ReadPingIpWith(const PlatformNetEnvironment& environment, ULONG* address) {
  if (address == nullptr) return ERROR_INVALID_PARAMETER;
  Halden::UniqueRegKey key;
  // Opens the key for reading and writing and creates it when absent. A caller without those
  // rights gets the registry error here, before any value is looked at.
  LONG result = RegCreateKeyExW(environment.machineRoot, Zyr::kPingIpKeyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                nullptr, key.Put(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  result = RegQueryValueExW(key.Get(), Zyr::kValuePingIp, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  // The buffer holds four bytes, so more data means that the value is not the DWORD expected. It
  // is reported like a wrong type, and the caller's address stays unchanged.
  if (result == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_DWORD || bytes != sizeof(value)) return ERROR_INVALID_DATA;
  *address = value;
  return 0;
}

// Refusing 0 and the loopback address keeps an unusable lookup result from replacing the last good
// one.
int WritePingIpWith(const PlatformNetEnvironment& environment, ULONG address) {
  if (address == 0 || address == kLoopbackAddress) return ERROR_INVALID_PARAMETER;
  Halden::UniqueRegKey key;
  LONG result = RegCreateKeyExW(environment.machineRoot, Zyr::kPingIpKeyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                nullptr, key.Put(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  const DWORD value = address;
  return RegSetValueExW(key.Get(), Zyr::kValuePingIp, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value));
}

int ReachKeepAliveHostWith(const NetLibrary& library, const PlatformNetEnvironment& environment, int* state) {
  *state = kNetStateUndetermined;
  if (library.htons == nullptr) return Zyr::kNetHtonsMissing;
  ULONG address = ResolveUsable(environment, environment.keepAliveHost);
  // A good lookup refreshes the stored address, and a failed write does not matter because the
  // fresh one is used anyway. Without a lookup result the stored address is tried, so a broken DNS
  // alone does not count as being offline.
  if (address != 0) {
    WritePingIpWith(environment, address);
  } else {
    *state = kNetStateNotConnected;
    // With neither a lookup result nor a stored address there is nothing to connect to. The answer
    // is then not connected, with result 0.
    if (ReadPingIpWith(environment, &address) != 0) return 0;
  }
  return environment.connectTcp(address, library.htons(Zyr::kKeepAlivePort), state);
}

// The proxy's address (network order) and port (host order); false when the
// list names none that has an address.
bool ProxyTarget(const NetLibrary& library, const PlatformNetEnvironment& environment, const std::string& list,
                 ULONG* address, USHORT* port) {
  std::string host;
  // The parser always leaves a port from 1 to 65535, so the address decides alone whether the
  // target is usable.
  if (!PlatformNetParseProxyList(list, &host, port)) return false;
  *address = library.inetAddr(host.c_str());
  // inet_addr turns a dotted address into network order at once and gives INADDR_NONE for anything
  // else. Just that second case costs a host lookup.
  if (*address == INADDR_NONE) *address = ResolveUsable(environment, host);
  return *address != 0;
}

// The suite's proxy list, or empty.
std::string SuiteProxyList(const PlatformNetEnvironment& environment) {
  // The suite's places are read in the 64-bit view, as every other place of
  // the suite.
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(environment.machineRoot, Vek::kWinHttpKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  // The extra byte leaves a terminating zero even when the value fills all 260 bytes. A longer
  // value makes the query fail, and the list counts as empty.
  char text[Zyr::kProxyServerListBytes + 1] = {};
  DWORD type = 0;
  DWORD bytes = Zyr::kProxyServerListBytes;
  const std::wstring name(Vek::kValueProxyServerList);
  // The value name is narrowed one character at a time, which is correct for plain ASCII names.
  // The narrow query makes the registry convert the stored wide text for the parser.
  if (RegQueryValueExA(key.Get(), std::string(name.begin(), name.end()).c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::string();
  }
  // Registry text need not end in a zero, so the length is bounded by the bytes received as well
  // as by the first zero.
  return std::string(text, strnlen(text, bytes));
}

// Whether the value holds a text of at least one character. (A narrow size
// query of an empty wide text may report two bytes, so the text itself is
// looked at, by its stored length.)
bool HasText(HKEY root, const wchar_t* keyPath, REGSAM view, const wchar_t* valueName) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | view, key.Put()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = 0;
  // A value under two bytes cannot hold one wide character. Stopping here also keeps text[0] below
  // from being taken of an empty string.
  if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || bytes < sizeof(wchar_t)) {
    return false;
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The value may have become shorter between the two queries, so the text is cut to what the
  // second one delivered.
  text.resize(std::min<size_t>(text.size(), bytes / sizeof(wchar_t)));
  return !text.empty() && text[0] != L'\0';
}

int ProbeInternetWith(const NetLibrary& library, const PlatformNetEnvironment& environment, int* state) {
  *state = kNetStateUndetermined;
  if (library.inetAddr == nullptr) return Zyr::kNetInetAddrMissing;
  if (library.htons == nullptr) return Zyr::kNetHtonsMissing;
  // An error from the direct attempt is not final: it is overwritten below, since a machine behind
  // a proxy may fail here and still be online.
  int result = ReachKeepAliveHostWith(library, environment, state);
  if (result == 0 && *state == kNetStateConnected) return 0;

  ULONG address = 0;
  USHORT port = 0;
  // The suite's list is read when the user's settings yield no usable target. Once a target is
  // found its connection decides, and a proxy that does not answer is not followed by the checks
  // further down.
  if (ProxyTarget(library, environment, environment.internetProxyList(), &address, &port) ||
      ProxyTarget(library, environment, SuiteProxyList(environment), &address, &port)) {
    // ProxyTarget gives the port in host order, so it is converted here; the address is in network
    // order already.
    return environment.connectTcp(address, library.htons(port), state);
  }

  // An auto-configuration address counts as reachable without a test.
  if (HasText(environment.machineRoot, Vek::kWinHttpKeyPath, KEY_WOW64_64KEY, Vek::kValueAutoConfigUrl) ||
      HasText(environment.userRoot, Zyr::kInternetSettingsKeyPath, 0, Zyr::kValueUserAutoConfigUrl)) {
    *state = kNetStateConnected;
    return 0;
  }
  // The last resort passes its error on. A failed detection thus returns a non-zero result
  // together with the state not connected.
  result = environment.detectAutoProxy();
  *state = result == 0 ? kNetStateConnected : kNetStateNotConnected;
  return result;
}

int RasConnectedWith(const NetLibrary& library, int* state) {
  *state = kNetStateUndetermined;
  if (library.rasEnumConnections == nullptr) return Zyr::kNetRasEnumConnectionsMissing;
  if (library.rasGetConnectStatus == nullptr) return Zyr::kNetRasGetConnectStatusMissing;

  // Systems before Vista want a buffer even for the size query.
  RasConnEntry first = {};
  first.dwSize = sizeof(first);
  const bool withBuffer = library.versionCode < Halden::kWindowsVista;
  // From Vista on a null buffer of 0 bytes asks for the size. Before that the single entry on the
  // stack is offered, and it may already hold the whole answer.
  DWORD bytes = withBuffer ? sizeof(first) : 0;
  DWORD count = 0;
  const DWORD query = library.rasEnumConnections(withBuffer ? &first : nullptr, &bytes, &count);

  std::unique_ptr<RasConnEntry[]> entries;
  const RasConnEntry* connections = &first;
  // The two codes both mean that the buffer was too small, so the enumeration is repeated on the
  // heap.
  if (query == ERROR_NOT_ENOUGH_MEMORY || query == ERROR_BUFFER_TOO_SMALL) {
    // Room for what the system reported, counted either way.
    const DWORD reported = static_cast<DWORD>((bytes + sizeof(RasConnEntry) - 1) / sizeof(RasConnEntry));
    // Takes the larger of the reported count and the reported bytes rounded up to whole records.
    // On 32-bit, 824 bytes give (824 + 411) / 412 = 2 slots and 900 bytes give 3; the 1 guards
    // against a report of zero.
    const DWORD slots = std::max<DWORD>({count, reported, 1});
    entries.reset(new (std::nothrow) RasConnEntry[slots]());
    if (!entries) return ERROR_OUTOFMEMORY;
    for (DWORD i = 0; i < slots; ++i) entries[i].dwSize = sizeof(RasConnEntry);
    bytes = slots * sizeof(RasConnEntry);
    count = 0;
    const DWORD result = library.rasEnumConnections(entries.get(), &bytes, &count);
    if (result != 0) return static_cast<int>(result);
    // Should the system report more entries than were offered, the loop still stays inside the
    // array.
    count = std::min(count, slots);
    connections = entries.get();
  } else if (query != 0) {
    return static_cast<int>(query);
  } else if (!withBuffer || count == 0) {
    return 0;  // no entry: undetermined
  } else {
    count = 1;
  }

  for (DWORD i = 0; i < count; ++i) {
    RasConnStatus status = {};
    status.dwSize = sizeof(status);
    // An entry whose status cannot be read is skipped, so that one stale connection does not hide
    // another that is up.
    if (library.rasGetConnectStatus(connections[i].hrasconn, &status) == 0 && status.rasconnstate == kRasConnected) {
      *state = kNetStateConnected;
      return 0;
    }
  }
  *state = kNetStateNotConnected;
  return 0;
}

int HasAddressWith(const NetLibrary& library, int* state) {
  *state = kNetStateUndetermined;
  if (library.getIpAddrTable == nullptr) return Zyr::kNetGetIpAddrTableMissing;
  ULONG bytes = 0;
  DWORD result = library.getIpAddrTable(nullptr, &bytes, TRUE);
  // The query without a buffer is expected to fail for lack of room. Any other result, 0 included,
  // is returned as it is, and the state stays undetermined.
  if (result != ERROR_NOT_ENOUGH_MEMORY && result != ERROR_INSUFFICIENT_BUFFER) return static_cast<int>(result);
  if (bytes < sizeof(MIB_IPADDRTABLE)) bytes = sizeof(MIB_IPADDRTABLE);
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[bytes]());
  if (!buffer) return ERROR_OUTOFMEMORY;
  auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.get());
  // The table may have grown since the size query. That shows up as an error, which is returned
  // without another attempt.
  result = library.getIpAddrTable(table, &bytes, TRUE);
  if (result != 0) return static_cast<int>(result);
  // The row count is limited to what fits in the buffer. The rows start at offset 4 and take 24
  // bytes each, so 52 bytes hold (52 - 4) / 24 = 2 rows.
  const DWORD rows = std::min<DWORD>(
      table->dwNumEntries, (bytes - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW));
  for (DWORD i = 0; i < rows; ++i) {
    const DWORD address = table->table[i].dwAddr;
    if (address != 0 && address != kLoopbackAddress) {
      *state = kNetStateConnected;
      return 0;
    }
  }
  *state = kNetStateNotConnected;
  return 0;
}

int IsConnectedWith(const NetLibrary& library, const PlatformNetEnvironment& environment, int mode, int* state) {
  // A dial-up error or an undetermined answer is not final, since a machine on a local network may
  // have no dial-up entry at all.
  int result = RasConnectedWith(library, state);
  if (result == 0 && *state == kNetStateConnected) return 0;
  result = HasAddressWith(library, state);
  // Mode 0 is content with a local address. Mode 1 goes on to the network probe, but only when an
  // address was found, which spares an unplugged machine the lookups.
  if (mode == 0 || result != 0 || *state != kNetStateConnected) return result;
  return ProbeInternetWith(library, environment, state);
}

// Runs a step under the shared lock with the library and the environment.
template <typename Step>
int RunStep(int* state, Step step) {
  if (state == nullptr) return ERROR_INVALID_PARAMETER;
  *state = kNetStateUndetermined;
  // Fetched before the lock below is taken, because CurrentEnvironment takes the same lock itself
  // and the two holds must not nest.
  const std::shared_ptr<const PlatformNetEnvironment> environment = CurrentEnvironment();
  NetState& net = State();
  SharedLock lock(net.lock);
  // Tested under the lock, so the library cannot disappear between this test and the end of the
  // step.
  if (!net.library) return Zyr::kNetNotInitialized;
  return step(*net.library, *environment);
}

std::string InternetProxyListFromSettings() {
  Halden::UniqueModule wininet(Halden::LoadSystemLibrary(Zyr::kWinInetLibraryName));
  InternetQueryOptionFn query = nullptr;
  if (!wininet || !Bind(wininet.Get(), "InternetQueryOptionA", &query)) return std::string();
  DWORD bytes = 0;
  query(nullptr, INTERNET_OPTION_PROXY, nullptr, &bytes);
  // The first query has no buffer and serves to learn the size, so its result is ignored. A size
  // too small for the record ends in an empty list.
  if (bytes < sizeof(ProxyInfoA)) return std::string();
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[bytes]());
  if (!buffer || !query(nullptr, INTERNET_OPTION_PROXY, buffer.get(), &bytes)) return std::string();
  const auto* info = reinterpret_cast<const ProxyInfoA*>(buffer.get());
  if (info->dwAccessType != INTERNET_OPEN_TYPE_PROXY || info->lpszProxy == nullptr) return std::string();
  // The text lies inside buffer, so it is copied into the result before the buffer is released.
  return std::string(info->lpszProxy);
}

int DetectAutoProxyFromNetwork() {
  Halden::UniqueModule wininet(Halden::LoadSystemLibrary(Zyr::kWinInetLibraryName));
  if (!wininet) return LastErrorOrInternal();
  DetectAutoProxyUrlFn detect = nullptr;
  if (!Bind(wininet.Get(), "DetectAutoProxyUrl", &detect)) return ERROR_PROC_NOT_FOUND;
  std::unique_ptr<char[]> url(new (std::nothrow) char[Zyr::kAutoProxyUrlChars]());
  if (!url) return ERROR_OUTOFMEMORY;
  // Clears an older error, so that a failed detection that sets none is reported as an internal
  // error instead of an unrelated one. The address found is discarded; finding one is the whole
  // answer.
  SetLastError(ERROR_SUCCESS);
  if (detect(url.get(), Zyr::kAutoProxyUrlChars, PROXY_AUTO_DETECT_TYPE_DHCP | PROXY_AUTO_DETECT_TYPE_DNS_A)) return 0;
  return LastErrorOrInternal();
}

}  // namespace

PlatformNetEnvironment PlatformNetDefaultEnvironment() {
  PlatformNetEnvironment environment;
  environment.keepAliveHost = ZYR_KEEPALIVE_HOST;
  environment.windowsVersionCode = [] { return Halden::GetWindowsVersionCode(); };
  environment.loadSystemLibrary = [](const wchar_t* fileName) { return Halden::LoadSystemLibrary(fileName); };
  // These run inside a check, which holds the lock.
  environment.resolveHost = [](const char* host, std::vector<ULONG>* addresses) {
    // Read without locking, as the check that called holds the lock shared. Taking it again here
    // could hang behind a waiting shutdown.
    const NetState& state = State();
    if (!state.library) return Zyr::kNetNotInitialized;
    return ResolveWith(*state.library, host, addresses);
  };
  environment.connectTcp = [](ULONG address, USHORT port, int* state) {
    const NetState& net = State();
    // The cast gives this return the type int like the others; a lambda without a declared return
    // type needs all its returns to agree.
    if (state == nullptr) return static_cast<int>(ERROR_INVALID_PARAMETER);
    if (!net.library) return Zyr::kNetNotInitialized;
    return ConnectTcpWith(*net.library, address, port, state);
  };
  environment.internetProxyList = InternetProxyListFromSettings;
  environment.detectAutoProxy = DetectAutoProxyFromNetwork;
  return environment;
}

// Installs a completed copy and returns the environment used before, so that a caller can put it
// back later. Waiting for the exclusive lock lets running checks finish with the old one.
// Libraries already loaded are kept: a new loader function takes effect at the next
// initialisation.
PlatformNetEnvironment PlatformNetSetEnvironment(const PlatformNetEnvironment& environment) {
  std::shared_ptr<const PlatformNetEnvironment> replacement = Completed(environment);
  NetState& state = State();
  ExclusiveLock lock(state.lock);
  const PlatformNetEnvironment previous = *EnvironmentLocked(state);
  state.environment = std::move(replacement);
  return previous;
}

int PlatformNetInit() {
  NetState& state = State();
  ExclusiveLock lock(state.lock);
  return InitLocked(state);
}

void PlatformNetShutdown() {
  NetState& state = State();
  std::unique_ptr<NetLibrary> library;
  {
    ExclusiveLock lock(state.lock);
    // Getting the exclusive lock means that no check is still using the library. Later checks find
    // none and report kNetNotInitialized, and a second shutdown moves out null and does nothing.
    library = std::move(state.library);
  }
  // The teardown runs when library goes, outside the lock.
}

int PlatformNetIsConnected(int mode, int* state) {
  // Modes 0 and 1 are accepted. A refused mode leaves the caller's state unwritten.
  if (state == nullptr || mode < 0 || mode >= 2) return ERROR_INVALID_PARAMETER;
  *state = kNetStateUndetermined;
  NetState& net = State();
  {
    ExclusiveLock lock(net.lock);
    // Testing and initialising under one exclusive hold lets just one of several first callers do
    // the work; the others find the library set and do not meet kNetAlreadyInitialized.
    if (!net.library) {
      const int result = InitLocked(net);
      if (result != 0) return result;
    }
  }
  // The exclusive hold has ended by now, since RunStep takes its own shared one. If a shutdown
  // slips in between, the step reports kNetNotInitialized.
  return RunStep(state, [mode, state](const NetLibrary& library, const PlatformNetEnvironment& environment) {
    return IsConnectedWith(library, environment, mode, state);
  });
}

int PlatformNetRasConnected(int* state) {
  return RunStep(state, [state](const NetLibrary& library, const PlatformNetEnvironment&) {
    return RasConnectedWith(library, state);
  });
}

int PlatformNetHasAddress(int* state) {
  return RunStep(state, [state](const NetLibrary& library, const PlatformNetEnvironment&) {
    return HasAddressWith(library, state);
  });
}

int PlatformNetProbeInternet(int* state) {
  return RunStep(state, [state](const NetLibrary& library, const PlatformNetEnvironment& environment) {
    return ProbeInternetWith(library, environment, state);
  });
}

int PlatformNetReachKeepAliveHost(int* state) {
  return RunStep(state, [state](const NetLibrary& library, const PlatformNetEnvironment& environment) {
    return ReachKeepAliveHostWith(library, environment, state);
  });
}

// Expects address and port in network byte order. It uses the bound Winsock functions directly, so
// a connectTcp replaced in the environment is not consulted here.
int PlatformNetConnectTcp(ULONG address, USHORT port, int* state) {
  return RunStep(state, [address, port, state](const NetLibrary& library, const PlatformNetEnvironment&) {
    return ConnectTcpWith(library, address, port, state);
  });
}

// Needs no initialisation, since the registry alone is involved. The temporary pointer keeps the
// environment alive until the call returns, and no lock is held during the registry access.
int ReadCachedPingIp(ULONG* address) { return ReadPingIpWith(*CurrentEnvironment(), address); }

int WriteCachedPingIp(ULONG address) { return WritePingIpWith(*CurrentEnvironment(), address); }

// Takes the text after the http= entry, or the whole list when there is none, and splits it at the
// first colon. The list ftp=a:21;http=Proxy:8080 gives host proxy and port 8080. Returns false
// when the host is empty; the port is set in either case.
bool PlatformNetParseProxyList(const std::string& list, std::string* host, USHORT* port) {
  std::string text = list;
  // Lower case makes the search for the entry name independent of spelling, and does no harm to
  // host names. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  // The equals sign is part of the search text, so an https= entry does not match.
  const size_t http = text.find(Zyr::kProxyHttpEntry);
  if (http != std::string::npos) {
    const size_t start = http + strlen(Zyr::kProxyHttpEntry);
    const size_t end = text.find(';', start);
    text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  const size_t colon = text.find(':');
  *host = text.substr(0, colon);
  unsigned long number = 0;
  if (colon != std::string::npos) {
    // Conversion stops at the first character that is not a digit. A missing port, 0 and a value
    // such as 70000 all end as the default port 80, in host order.
    number = strtoul(text.c_str() + colon + 1, nullptr, 10);
  }
  *port = (number == 0 || number > 0xFFFF) ? Zyr::kDefaultProxyPort : static_cast<USHORT>(number);
  return !host->empty();
}
