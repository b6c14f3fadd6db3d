/*
 * Tests the network check from its argument handling up to the whole probe. A LoopbackNet stands
 * in for the surroundings: it supplies name lookups, proxy settings, detection results and
 * registry roots, and it records the lookups and connects that were asked for. The single steps
 * need PlatformNetInit first, while PlatformNetIsConnected initialises on first use. A step
 * returns an error code and reports the network state separately, so the tests check both.
 * Replacements for the environment have to be installed before the initialisation that is to use
 * them.
 */
#include "net/PlatformNet.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "system/LibraryLoading.h"
#include "LoopbackNet.h"
#include "RegistrySeed.h"
#include "sync/SingleEventForAllUser.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "net/NetConstants.h"

namespace {

using ZyrTest::Ipv4;
using ZyrTest::LoopbackIpv4;
using ZyrTest::LoopbackNet;
using ZyrTest::RecordedConnect;

// The name ends in the process ID, so each process has its own exit event: process 1234 looks for
// the prefix followed by "1234".
std::wstring ExitEventName() { return Zyr::kNetExitEventPrefix + std::to_wstring(GetCurrentProcessId()); }

// Opens and never creates, so asking does not bring the event into being. The handle is closed on
// return and does not keep the event alive.
bool EventExists(const std::wstring& name) {
  Halden::UniqueHandle event(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()));
  return event.IsValid();
}

// --- Arguments and initialisation --------------------------------------------------------

TEST(PlatformNetTest, BadArgumentsGive87WithoutInitialising) {
  LoopbackNet net;
  struct Case {
    int mode;
    bool withState;
  };
  // Modes other than 0 and 1 are refused even with a valid state pointer, and modes 0 and 1 are
  // refused without one.
  const Case cases[] = {{2, true}, {3, true}, {-1, true}, {0, false}, {1, false}};
  for (const Case& c : cases) {
    int state = 7;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetIsConnected(c.mode, c.withState ? &state : nullptr))
        << "mode " << c.mode;
  }
  // Nothing was set up by the refused calls.
  int state = 0;
  // A valid call to a step that needs the library. Its error shows that the refused calls returned
  // before any initialisation on first use.
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetConnectTcp(LoopbackIpv4(), htons(1), &state));
  EXPECT_FALSE(EventExists(ExitEventName()));
}

TEST(PlatformNetTest, StepsNeedTheLibraryAndAState) {
  LoopbackNet net;
  // Preset to a marker, so the check below can tell that the refused call itself wrote the
  // undetermined state.
  int state = 7;
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetRasConnected(&state));
  EXPECT_EQ(kNetStateUndetermined, state);
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetHasAddress(&state));
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetProbeInternet(&state));
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetReachKeepAliveHost(&state));
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetConnectTcp(LoopbackIpv4(), htons(1), &state));

  // With the library ready, the null pointer is the one remaining reason for the calls below to
  // fail.
  ASSERT_EQ(0, PlatformNetInit());
  EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetRasConnected(nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetHasAddress(nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetProbeInternet(nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetReachKeepAliveHost(nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatformNetConnectTcp(LoopbackIpv4(), htons(1), nullptr));
}

TEST(PlatformNetTest, InitialisesOnceMakesTheEventsAndShutsDownExplicitly) {
  LoopbackNet net;
  // Makes sure that no exit event is left in this process, since the later checks would otherwise
  // find the old one. The linger event has a fixed name that other processes can hold too, so its
  // absence is not tested.
  ASSERT_FALSE(EventExists(ExitEventName()));
  ASSERT_EQ(0, PlatformNetInit());
  // A second call is reported as an error of its own kind and leaves the first initialisation in
  // force.
  EXPECT_EQ(Zyr::kNetAlreadyInitialized, PlatformNetInit());
  EXPECT_TRUE(EventExists(Zyr::kNetLingerEventName));
  EXPECT_TRUE(EventExists(ExitEventName()));

  // Manual reset, not signalled.
  Halden::UniqueHandle exitEvent(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, ExitEventName().c_str()));
  ASSERT_TRUE(exitEvent.IsValid());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(exitEvent.Get(), 0));
  ASSERT_TRUE(SetEvent(exitEvent.Get()));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(exitEvent.Get(), 0));
  // The second wait is the proof of manual reset: an event that resets automatically would have
  // been used up by the first.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(exitEvent.Get(), 0));
  // A named event exists as long as any handle to it is open. Without this release the test's own
  // handle would keep it alive past the shutdown.
  exitEvent.Reset();

  // The teardown is the caller's explicit call: it releases the events and
  // the library, and the next use starts afresh.
  PlatformNetShutdown();
  EXPECT_FALSE(EventExists(ExitEventName()));
  int state = 0;
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetConnectTcp(LoopbackIpv4(), htons(1), &state));
  PlatformNetShutdown();  // a second shutdown is harmless
  EXPECT_EQ(0, PlatformNetInit());
  EXPECT_TRUE(EventExists(ExitEventName()));
}

TEST(PlatformNetTest, EventsCarryTheAllUserAccessList) {
  LoopbackNet net;
  ASSERT_EQ(0, PlatformNetInit());
  for (const std::wstring& name : {std::wstring(Zyr::kNetLingerEventName), ExitEventName()}) {
    // READ_CONTROL is all that is needed to read the access list, and the list does not deny it.
    Halden::UniqueHandle event(OpenEventW(READ_CONTROL, FALSE, name.c_str()));
    ASSERT_TRUE(event.IsValid()) << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor));
    // GetSecurityInfo allocates the descriptor, and dacl points into it, so the owner must live
    // until the last entry has been checked.
    Halden::UniqueLocalMem owner(descriptor);
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(2, dacl->AceCount);
    ACE_HEADER* first = nullptr;
    ACE_HEADER* second = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&first)));
    ASSERT_TRUE(GetAce(dacl, 1, reinterpret_cast<void**>(&second)));
    // The system goes through the entries in order, so the deny entry works only if it stands
    // before the one that allows.
    EXPECT_EQ(ACCESS_DENIED_ACE_TYPE, first->AceType) << "deny entry first";
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, second->AceType);
    const DWORD denied = reinterpret_cast<ACCESS_DENIED_ACE*>(first)->Mask;
    // Masked to the three rights that matter here; the entry may deny others as well.
    EXPECT_EQ(static_cast<DWORD>(WRITE_DAC | WRITE_OWNER | DELETE), denied & (WRITE_DAC | WRITE_OWNER | DELETE));
  }
}

TEST(PlatformNetTest, AcceptsEventsThatAnotherComponentMadeFirst) {
  LoopbackNet net;
  // Made first with the all-user access list, which denies the full access
  // that a plain CreateEvent of an existing event would ask for.
  CSingleEventForAllUser linger(Zyr::kNetLingerEventName);
  CSingleEventForAllUser exit(ExitEventName());
  ASSERT_NE(nullptr, exit.GetHandle());
  // Set as a mark: if the initialisation replaced or reset the event, the wait at the end would no
  // longer succeed.
  ASSERT_TRUE(exit.Set());
  EXPECT_EQ(0, PlatformNetInit());
  // The same event, still signalled.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(exit.GetHandle(), 0));
}

// Which libraries an initialisation asks for, and how a failure is reported.
TEST(PlatformNetTest, InitialisationFailuresAreReportedAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    // A code of 0 stands for an unknown version and ends the initialisation before the library
    // cases come into play.
    int versionCode;
    // Reported as the result when the version is unknown. With ERROR_SUCCESS there is nothing to
    // pass on, and ERROR_INTERNAL_ERROR is expected in its place.
    DWORD versionLastError;
    // Library file name -> replacement ("" = not loadable; a file name loads
    // from the system folder, a full path as it is); others load normally.
    std::map<std::wstring, std::wstring> replaced;
    int expected;
  };
  const std::wstring none;
  const std::wstring noExports = L"version.dll";  // loads, but exports none of the names
  // Exports every Winsock name; its start-up fails with WSASYSNOTREADY.
  const std::wstring failingWinsock = ZyrTest::BuildDir() + L"\\testbed\\winsockstandin\\winsockstandin.dll";
  // To leave no Winsock or RAS, both file names must be blocked, because a library that does not
  // load is followed by a try of the older one. A library that loads but lacks the export is not:
  // wsock32.dll stays available in the "without WSAStartup" case, and the missing entry point is
  // still the result.
  const Case cases[] = {
      {"version unknown, no last error", 0, ERROR_SUCCESS, {}, ERROR_INTERNAL_ERROR},
      {"version unknown with its error", 0, ERROR_ACCESS_DENIED, {}, ERROR_ACCESS_DENIED},
      {"no Winsock at all", 11, 0, {{L"ws2_32.dll", none}, {L"wsock32.dll", none}}, Zyr::kNetWinsockLibraryNotLoaded},
      {"Winsock without WSAStartup", 11, 0, {{L"ws2_32.dll", noExports}}, Zyr::kNetWSAStartupMissing},
      {"Winsock start-up fails", 11, 0, {{L"ws2_32.dll", failingWinsock}}, WSASYSNOTREADY},
      {"no RAS at all", 11, 0, {{L"rasapi32.dll", none}, {L"rasapi.dll", none}}, Zyr::kNetRasLibraryNotLoaded},
      {"RAS without RasEnumConnectionsA", 11, 0, {{L"rasapi32.dll", noExports}}, Zyr::kNetRasEnumConnectionsMissing},
      {"no IP helper", 11, 0, {{L"iphlpapi.dll", none}}, Zyr::kNetIpHelperLibraryNotLoaded},
      {"IP helper without GetIpAddrTable", 11, 0, {{L"iphlpapi.dll", noExports}}, Zyr::kNetGetIpAddrTableMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackNet net;
    // Starts from the environment that LoopbackNet installed and changes two functions, so its
    // other replacements stay in effect.
    PlatformNetEnvironment environment = net.Installed();
    environment.windowsVersionCode = [&c] {
      // Set immediately before the return, so no call in between can overwrite it.
      SetLastError(c.versionLastError);
      return c.versionCode;
    };
    environment.loadSystemLibrary = [&c](const wchar_t* fileName) -> HMODULE {
      const auto replacement = c.replaced.find(fileName);
      if (replacement == c.replaced.end()) return Halden::LoadSystemLibrary(fileName);
      if (replacement->second.empty()) return nullptr;
      // A backslash marks a full path, which is loaded as it stands; a bare name goes to the
      // system folder.
      if (replacement->second.find(L'\\') != std::wstring::npos) return LoadLibraryW(replacement->second.c_str());
      return Halden::LoadSystemLibrary(replacement->second.c_str());
    };
    PlatformNetSetEnvironment(environment);

    EXPECT_EQ(c.expected, PlatformNetInit());
    int state = 7;
    // The check tries to initialise again by itself and meets the same error, so a failed attempt
    // is not remembered as done.
    EXPECT_EQ(c.expected, PlatformNetIsConnected(0, &state));
    EXPECT_EQ(kNetStateUndetermined, state);
    // A step called directly does not initialise, so it reports the missing library state and not
    // the cause of the failure.
    EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetConnectTcp(LoopbackIpv4(), htons(1), &state));
    EXPECT_FALSE(EventExists(ExitEventName()));
  }
}

TEST(PlatformNetTest, LoadsFallbacksAndSkipsTheIpHelperOnTheOldestPlatform) {
  struct Case {
    const char* name;
    int versionCode;
    // File names that the replaced loader refuses.
    std::set<std::wstring> unloadable;
    // Compared as a sequence, so the order of the requests counts as well as their number.
    std::vector<std::wstring> expectedLoads;
    int expectedHasAddress;
  };
  // When ws2_32.dll is refused, the expected list holds that name and then wsock32.dll before
  // going on to RAS. On version code 1 the IP helper is not even requested.
  const Case cases[] = {
      {"current Windows", 11, {}, {L"ws2_32.dll", L"rasapi32.dll", L"iphlpapi.dll"}, 0},
      {"Winsock 1 fallback", 11, {L"ws2_32.dll"}, {L"ws2_32.dll", L"wsock32.dll", L"rasapi32.dll", L"iphlpapi.dll"}, 0},
      {"Windows 95 has no IP helper", 1, {}, {L"ws2_32.dll", L"rasapi32.dll"}, Zyr::kNetGetIpAddrTableMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackNet net;
    std::vector<std::wstring> loads;
    PlatformNetEnvironment environment = net.Installed();
    environment.windowsVersionCode = [&c] { return c.versionCode; };
    environment.loadSystemLibrary = [&](const wchar_t* fileName) -> HMODULE {
      // Recorded before the decision, so a refused library appears in the list too.
      loads.push_back(fileName);
      return c.unloadable.count(fileName) != 0 ? nullptr : Halden::LoadSystemLibrary(fileName);
    };
    PlatformNetSetEnvironment(environment);
    ASSERT_EQ(0, PlatformNetInit());
    EXPECT_EQ(c.expectedLoads, loads);
    int state = 7;
    // On the oldest platform the missing IP helper does not fail the initialisation; it shows only
    // when the address step needs it.
    EXPECT_EQ(c.expectedHasAddress, PlatformNetHasAddress(&state));
  }
}

// --- The connect itself: only ever to 127.0.0.1 -----------------------------------------

TEST(PlatformNetTest, ConnectTcpReportsAListenerAndAClosedPortOnLoopback) {
  LoopbackNet net;
  ZyrTest::LoopbackListener listener;
  // Supplies a port on which nobody answers, so the failing case does not depend on what else runs
  // on the machine.
  ZyrTest::ClosedLoopbackPort closed;
  ASSERT_TRUE(listener.IsValid());
  ASSERT_TRUE(closed.IsValid());
  ASSERT_EQ(0, PlatformNetInit());
  struct Case {
    const char* name;
    USHORT port;
    int expectedState;
  };
  const Case cases[] = {
      {"listening", listener.Port(), kNetStateConnected},
      {"nobody listens", closed.Port(), kNetStateNotConnected},
  };
  for (const Case& c : cases) {
    int state = 7;
    // The return value is 0 in both cases: a connection that is not accepted is a valid answer,
    // given through the state and not as an error.
    EXPECT_EQ(0, PlatformNetConnectTcp(LoopbackIpv4(), htons(c.port), &state)) << c.name;
    EXPECT_EQ(c.expectedState, state) << c.name;
  }
}

// --- The cached address of the keep-alive host -------------------------------------------

TEST(PlatformNetTest, CachedPingIpRoundTripsAndRefusesUselessAddresses) {
  LoopbackNet net;
  ULONG address = 5;
  // Nothing has been stored yet. The preset 5 must survive, as a failed read leaves the output
  // alone.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadCachedPingIp(&address));
  EXPECT_EQ(5u, address);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ReadCachedPingIp(nullptr));

  struct Case {
    ULONG address;
    int expected;
  };
  const Case cases[] = {
      {0, ERROR_INVALID_PARAMETER},
      {LoopbackIpv4(), ERROR_INVALID_PARAMETER},
      {Ipv4(192, 0, 2, 44), 0},
      {Ipv4(127, 0, 0, 2), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, WriteCachedPingIp(c.address)) << std::hex << c.address;
    // A refused address was not stored, so there is nothing to read back.
    if (c.expected != 0) continue;
    ULONG read = 0;
    EXPECT_EQ(0, ReadCachedPingIp(&read));
    EXPECT_EQ(c.address, read);
  }
  // Stored as a DWORD in network byte order: 192.0.2.44 has the bytes 192, 0, 2, 44.
  ASSERT_EQ(0, WriteCachedPingIp(Ipv4(192, 0, 2, 44)));
  DWORD type = 0;
  std::vector<BYTE> data;
  // Reads the raw registry value, because a round trip through the same two functions would not
  // reveal a wrong byte order.
  ASSERT_EQ(ERROR_SUCCESS, ZyrTest::PeekValue(net.MachineRoot().Get(), Zyr::kPingIpKeyPath, Zyr::kValuePingIp, &type,
                                              &data, 0));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ((std::vector<BYTE>{192, 0, 2, 44}), data);
}

TEST(PlatformNetTest, CachedPingIpOfTheWrongTypeOrSizeIsNotRead) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The binary value has the right size of four bytes, so the type alone must rule it out. The
  // short DWORD has the right type, so there the size decides.
  const Case cases[] = {
      {"text", REG_SZ, {'1', 0, 0, 0}},
      {"QWORD", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"short DWORD", REG_DWORD, {1, 2}},
      {"binary", REG_BINARY, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    LoopbackNet net;
    // Seeded directly in the registry, since WriteCachedPingIp would store only a proper DWORD.
    ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedValue(net.MachineRoot().Get(), Zyr::kPingIpKeyPath, Zyr::kValuePingIp,
                                                c.type, c.data.data(), static_cast<DWORD>(c.data.size()), 0));
    ULONG address = 9;
    EXPECT_EQ(ERROR_INVALID_DATA, ReadCachedPingIp(&address)) << c.name;
    EXPECT_EQ(9u, address) << c.name;
  }
}

// --- Proxy lists ------------------------------------------------------------------------------

TEST(PlatformNetTest, ProxyListsGiveTheHttpProxyHostAndPort) {
  struct Case {
    std::string list;
    bool expectedFound;
    std::string expectedHost;
    USHORT expectedPort;
  };
  // An "http=" entry is found wherever it stands: "ftp=f:21;http=h:81;https=s:443" gives h and 81.
  // A list without schemes is taken as the proxy itself. A port that is missing, 0, not a number
  // or too large, such as 70000, becomes 80. Host names come back in lower case.
  const Case cases[] = {
      {"http=proxy.example:8080;https=other:1", true, "proxy.example", 8080},
      {"https=other:1;http=proxy.example:3128", true, "proxy.example", 3128},
      {"ftp=f:21;http=h:81;https=s:443", true, "h", 81},
      {"proxy.example", true, "proxy.example", 80},
      {"proxy.example:0", true, "proxy.example", 80},
      {"proxy.example:", true, "proxy.example", 80},
      {"proxy.example:70000", true, "proxy.example", 80},
      {"proxy.example:abc", true, "proxy.example", 80},
      {"PROXY.Example:8080", true, "proxy.example", 8080},
      {"HTTP=Upper:9000;https=x:1", true, "upper", 9000},
      {"127.0.0.1:3128", true, "127.0.0.1", 3128},
      {"http=;https=x:1", false, "", 80},
      {":8080", false, "", 8080},
      {"", false, "", 80},
  };
  for (const Case& c : cases) {
    // Both outputs are preset to values that no row expects, which shows that they are written
    // even when no proxy is found. ":8080" then gives an empty host but still the port 8080.
    std::string host = "unset";
    USHORT port = 1;
    EXPECT_EQ(c.expectedFound, PlatformNetParseProxyList(c.list, &host, &port)) << c.list;
    EXPECT_EQ(c.expectedHost, host) << c.list;
    EXPECT_EQ(c.expectedPort, port) << c.list;
  }
}

// --- The keep-alive host -----------------------------------------------------------------------

TEST(PlatformNetTest, KeepAliveHostIsReachedOnPort80ThroughItsAddressOrTheCachedOne) {
  // The addresses come from ranges reserved for documentation, so they belong to no real host.
  const ULONG resolvedAddress = Ipv4(192, 0, 2, 10);
  const ULONG secondAddress = Ipv4(192, 0, 2, 11);
  const ULONG cachedAddress = Ipv4(198, 51, 100, 7);
  struct Case {
    const char* name;
    std::vector<ULONG> resolvedTo;  // empty: the name does not resolve
    bool cached;
    bool reachable;
    // Address and port of each connect in order; an empty list means that none may be tried.
    std::vector<RecordedConnect> expectedConnects;
    ULONG expectedCache;  // 0: none
    int expectedState;
  };
  // In the second row 0 and loopback are passed over and the third address is tried. It then
  // replaces the cached one although it did not answer, so the cache follows the lookup and not
  // the connect. The cached address is used only when the lookup yields nothing useful.
  const Case cases[] = {
      {"resolved and reachable", {resolvedAddress, secondAddress}, false, true, {{resolvedAddress, 80}},
       resolvedAddress, kNetStateConnected},
      {"resolved, useless addresses skipped", {0, LoopbackIpv4(), resolvedAddress}, true, false,
       {{resolvedAddress, 80}}, resolvedAddress, kNetStateNotConnected},
      {"unresolvable, cached address tried", {}, true, true, {{cachedAddress, 80}}, cachedAddress, kNetStateConnected},
      {"only loopback counts as unresolved", {LoopbackIpv4()}, true, false, {{cachedAddress, 80}}, cachedAddress,
       kNetStateNotConnected},
      {"unresolvable without cache", {}, false, false, {}, 0, kNetStateNotConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackNet net;
    if (!c.resolvedTo.empty()) net.names[LoopbackNet::kKeepAliveHost] = c.resolvedTo;
    if (c.cached) {
      ASSERT_EQ(0, WriteCachedPingIp(cachedAddress));
    }
    // Both addresses get the answer, so the recorded connects must show which of them was really
    // used. An address without an entry counts as not connected.
    if (c.reachable) {
      net.answers[resolvedAddress] = kNetStateConnected;
      net.answers[cachedAddress] = kNetStateConnected;
    }
    ASSERT_EQ(0, PlatformNetInit());
    int state = 7;
    EXPECT_EQ(0, PlatformNetReachKeepAliveHost(&state));
    EXPECT_EQ(c.expectedState, state);
    // The name is looked up exactly once, also when an address is already cached.
    EXPECT_EQ(std::vector<std::string>{LoopbackNet::kKeepAliveHost}, net.resolved);
    EXPECT_EQ(c.expectedConnects, net.connects);
    ULONG cache = 0;
    // The result is ignored on purpose: without a cached value the read fails and leaves 0, which
    // is what the table uses for none.
    ReadCachedPingIp(&cache);
    EXPECT_EQ(c.expectedCache, cache);
  }
}

// --- The online probe: keep-alive host, proxies, auto-configuration --------------------------

TEST(PlatformNetTest, ProbeTriesKeepAliveThenProxiesThenAutoConfiguration) {
  // One port that answers and one that does not, both on loopback, let the proxy rows use literal
  // addresses with a known outcome.
  ZyrTest::LoopbackListener listener;
  ZyrTest::ClosedLoopbackPort closed;
  ASSERT_TRUE(listener.IsValid());
  ASSERT_TRUE(closed.IsValid());
  const std::string open = std::to_string(listener.Port());
  const std::string shut = std::to_string(closed.Port());
  const ULONG keepAliveAddress = Ipv4(192, 0, 2, 10);
  const ULONG proxyAddress = Ipv4(203, 0, 113, 5);
  const RecordedConnect keepAlive = {keepAliveAddress, 80};

  struct Case {
    const char* name;
    bool keepAliveReachable;
    std::string internetProxy;
    std::wstring suiteProxy;       // empty: no value
    // The marker "-" keeps a missing value apart from an empty one, since both occur in the table
    // and an empty one is really written to the registry.
    std::wstring suiteAutoConfig;  // L"-": no value
    std::wstring userAutoConfig;   // L"-": no value
    // 0 means that detection finds a configuration; any other value is its error.
    int detectResult;
    std::vector<RecordedConnect> expectedConnects;
    int expectedDetectCalls;
    int expectedResult;
    int expectedState;
  };
  const std::wstring noValue = L"-";
  // The rows follow the order of the probe, and the first source that can be used decides. In the
  // third, the proxy from the Internet settings resolves but does not answer, so the suite's
  // listening proxy and the configuration address are not consulted and the state is not
  // connected. A proxy whose name cannot be resolved is skipped instead. Detection runs last, and
  // its error becomes the result of the probe.
  const Case cases[] = {
      {"keep-alive host answers", true, "http=127.0.0.1:" + shut, L"", noValue, noValue, 1, {keepAlive}, 0, 0,
       kNetStateConnected},
      {"Internet settings' http proxy on loopback", false, "http=127.0.0.1:" + open + ";https=127.0.0.1:" + shut,
       L"", noValue, noValue, 1, {keepAlive, {LoopbackIpv4(), listener.Port()}}, 0, 0, kNetStateConnected},
      {"a proxy that does not answer decides", false, "127.0.0.1:" + shut,
       std::wstring(L"127.0.0.1:") + std::to_wstring(listener.Port()), L"http://pac", noValue, 0,
       {keepAlive, {LoopbackIpv4(), closed.Port()}}, 0, 0, kNetStateNotConnected},
      {"suite proxy when the settings name none", false, "",
       std::wstring(L"127.0.0.1:") + std::to_wstring(listener.Port()), noValue, noValue, 1,
       {keepAlive, {LoopbackIpv4(), listener.Port()}}, 0, 0, kNetStateConnected},
      {"proxy named by host, first useful address", false, "http=proxy.zyr.test:8080", L"", noValue, noValue, 1,
       {keepAlive, {proxyAddress, 8080}}, 0, 0, kNetStateNotConnected},
      {"unresolvable proxy falls through to the suite's", false, "http=nowhere.zyr.test:8080",
       std::wstring(L"127.0.0.1:") + std::to_wstring(listener.Port()), noValue, noValue, 1,
       {keepAlive, {LoopbackIpv4(), listener.Port()}}, 0, 0, kNetStateConnected},
      {"suite auto-configuration address", false, "", L"", L"http://wpad.zyr.test/proxy.pac", noValue, 1,
       {keepAlive}, 0, 0, kNetStateConnected},
      {"user auto-configuration address", false, "", L"", noValue, L"http://wpad.zyr.test/proxy.pac", 1, {keepAlive},
       0, 0, kNetStateConnected},
      {"empty suite address, user's decides", false, "", L"", L"", L"http://wpad.zyr.test/proxy.pac", 1, {keepAlive},
       0, 0, kNetStateConnected},
      {"empty addresses, detection finds one", false, "", L"", L"", L"", 0, {keepAlive}, 1, 0, kNetStateConnected},
      {"nothing configured, detection fails", false, "", L"", noValue, noValue, LoopbackNet::kAutoDetectionFailed,
       {keepAlive}, 1, LoopbackNet::kAutoDetectionFailed, kNetStateNotConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackNet net;
    net.names[LoopbackNet::kKeepAliveHost] = {keepAliveAddress};
    // Only the third address is useful, so the proxy row must connect to that one. A loopback
    // address is passed over as the answer to a lookup, yet accepted when a proxy list names it
    // directly.
    net.names["proxy.zyr.test"] = {0, LoopbackIpv4(), proxyAddress};
    if (c.keepAliveReachable) net.answers[keepAliveAddress] = kNetStateConnected;
    net.internetProxy = c.internetProxy;
    net.detectResult = c.detectResult;
    const std::wstring suiteKey = Vek::kWinHttpKeyPath;
    if (!c.suiteProxy.empty()) {
      ASSERT_EQ(0, ZyrTest::SeedText(net.MachineRoot().Get(), suiteKey, Vek::kValueProxyServerList, c.suiteProxy));
    }
    // An empty text is seeded as well. It must not count as an address, so the probe goes on to
    // the user's setting.
    if (c.suiteAutoConfig != noValue) {
      ASSERT_EQ(0, ZyrTest::SeedText(net.MachineRoot().Get(), suiteKey, Vek::kValueAutoConfigUrl, c.suiteAutoConfig));
    }
    if (c.userAutoConfig != noValue) {
      ASSERT_EQ(0, ZyrTest::SeedText(net.UserRoot().Get(), Zyr::kInternetSettingsKeyPath,
                                     Zyr::kValueUserAutoConfigUrl, c.userAutoConfig, 0));
    }
    ASSERT_EQ(0, PlatformNetInit());
    int state = 7;
    EXPECT_EQ(c.expectedResult, PlatformNetProbeInternet(&state));
    EXPECT_EQ(c.expectedState, state);
    EXPECT_EQ(c.expectedConnects, net.connects);
    // Counts the detections, as the state alone would not show whether a row reached that last
    // stage needlessly.
    EXPECT_EQ(c.expectedDetectCalls, net.detectCalls);
  }
}

// --- The whole check ----------------------------------------------------------------------------

TEST(PlatformNetTest, ModeOneProbesOnlyWhenTheMachineHasAnAddress) {
  LoopbackNet net;
  // The configuration address lets the probe succeed without any host that answers, so the result
  // of mode 1 depends only on whether the machine has an address.
  ASSERT_EQ(0, ZyrTest::SeedText(net.UserRoot().Get(), Zyr::kInternetSettingsKeyPath, Zyr::kValueUserAutoConfigUrl,
                                 L"http://wpad.zyr.test/proxy.pac", 0));
  // Mode 0 initialises on first use.
  int hasAddressState = 7;
  ASSERT_EQ(0, PlatformNetIsConnected(0, &hasAddressState));
  // Proves that the mode 0 call did the initialising.
  EXPECT_EQ(Zyr::kNetAlreadyInitialized, PlatformNetInit());
  int addressState = 7;
  ASSERT_EQ(0, PlatformNetHasAddress(&addressState));
  // The machine running the test may or may not have an address. The value found here becomes the
  // expectation for mode 1 below.
  ASSERT_NE(kNetStateUndetermined, addressState);
  EXPECT_TRUE(net.resolved.empty()) << "mode 0 never probes";

  // With an auto-configuration address, mode 1 reports connected as soon as
  // an address exists, although the keep-alive host cannot be reached.
  int state = 7;
  EXPECT_EQ(0, PlatformNetIsConnected(1, &state));
  EXPECT_EQ(addressState, state);
  // With an address, mode 1 looks up the keep-alive host once; without one it stops before the
  // probe and looks up nothing.
  EXPECT_EQ(addressState == kNetStateConnected ? 1u : 0u, net.resolved.size());
  for (const RecordedConnect& connect : net.connects) EXPECT_EQ(LoopbackIpv4(), connect.address);
}

TEST(PlatformNetTest, RealStepsRunOnThisMachine) {
  LoopbackNet net;
  ASSERT_EQ(0, PlatformNetInit());
  int state = 7;
  // Whether a dial-up connection exists depends on the machine, so only the return code is
  // checked.
  EXPECT_EQ(0, PlatformNetRasConnected(&state));
  state = 7;
  EXPECT_EQ(0, PlatformNetHasAddress(&state));
  // Either definite answer is accepted, but the step must not leave the preset 7 or report an
  // undetermined state.
  EXPECT_TRUE(state == kNetStateConnected || state == kNetStateNotConnected) << state;
}

}  // namespace
