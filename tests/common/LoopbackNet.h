#pragma once
// Keeps the connectivity check on this machine. LoopbackNet replaces the
// check's environment for its lifetime:
// - registry roots are scratch keys (PingIp, the suite's proxy settings and
//   the user's Internet settings live under them);
// - host names resolve only through a table of the test's own;
// - a TCP connect really happens only to 127.0.0.1; every other address is
//   recorded and answered from a table (refused unless the test says
//   otherwise), never contacted;
// - the Internet settings' proxy list and proxy auto-detection are the
//   test's own answers.
// A LoopbackListener is a TCP listener on 127.0.0.1; a ClosedLoopbackPort is a
// port bound on 127.0.0.1 that nobody listens on.

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/PlatformNet.h"
#include "TestSupport.h"

namespace ZyrTest {

// 127.0.0.1 and other addresses in network byte order.
inline ULONG Ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return static_cast<ULONG>(a | (b << 8) | (c << 16) | (d << 24));
}
inline ULONG LoopbackIpv4() { return Ipv4(127, 0, 0, 1); }

struct RecordedConnect {
  ULONG address;  // network order
  USHORT port;    // host order
  bool operator==(const RecordedConnect& other) const { return address == other.address && port == other.port; }
};

class LoopbackNet {
 public:
  LoopbackNet() {
    PlatformNetShutdown();
    const PlatformNetEnvironment defaults = PlatformNetDefaultEnvironment();
    realConnect_ = defaults.connectTcp;
    PlatformNetEnvironment environment;
    environment.machineRoot = machine_.Get();
    environment.userRoot = user_.Get();
    environment.keepAliveHost = kKeepAliveHost;
    environment.resolveHost = [this](const char* host, std::vector<ULONG>* addresses) {
      resolved.push_back(host);
      const auto entry = names.find(host);
      if (entry == names.end()) return WSAHOST_NOT_FOUND;
      *addresses = entry->second;
      return 0;
    };
    environment.connectTcp = [this](ULONG address, USHORT port, int* state) {
      connects.push_back({address, ntohs(port)});
      if (address == LoopbackIpv4()) return realConnect_(address, port, state);
      const auto answer = answers.find(address);
      *state = answer != answers.end() ? answer->second : kNetStateNotConnected;
      return 0;
    };
    environment.internetProxyList = [this] { return internetProxy; };
    environment.detectAutoProxy = [this] {
      ++detectCalls;
      return detectResult;
    };
    installed_ = environment;
    previous_ = PlatformNetSetEnvironment(environment);
  }
  ~LoopbackNet() {
    PlatformNetShutdown();
    PlatformNetSetEnvironment(previous_);
  }
  LoopbackNet(const LoopbackNet&) = delete;
  LoopbackNet& operator=(const LoopbackNet&) = delete;

  // The environment it installed, for a test that changes one more part.
  const PlatformNetEnvironment& Installed() const { return installed_; }
  const ScratchRegKey& MachineRoot() const { return machine_; }
  const ScratchRegKey& UserRoot() const { return user_; }

  static constexpr const char* kKeepAliveHost = "keepalive.zyr.test";
  // WinINet's "automatic proxy detection failed".
  static constexpr int kAutoDetectionFailed = 12180;

  // Test's own answers.
  std::map<std::string, std::vector<ULONG>> names;
  std::map<ULONG, int> answers;  // state for a non-loopback address
  std::string internetProxy;
  int detectResult = kAutoDetectionFailed;
  // What the check did.
  std::vector<std::string> resolved;
  std::vector<RecordedConnect> connects;
  int detectCalls = 0;

 private:
  ScratchRegKey machine_;
  ScratchRegKey user_;
  std::function<int(ULONG, USHORT, int*)> realConnect_;
  PlatformNetEnvironment installed_;
  PlatformNetEnvironment previous_;
};

// Winsock for the test's own sockets.
class TestWinsock {
 public:
  TestWinsock() {
    WSADATA data = {};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~TestWinsock() {
    if (started_) WSACleanup();
  }
  TestWinsock(const TestWinsock&) = delete;
  TestWinsock& operator=(const TestWinsock&) = delete;

 private:
  bool started_ = false;
};

// A socket bound to 127.0.0.1 on a free port; listening when asked.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listening) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = LoopbackIpv4();
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && listen(socket_, 8) != 0)) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool IsValid() const { return socket_ != INVALID_SOCKET; }
  USHORT Port() const { return port_; }  // host order

 private:
  TestWinsock winsock_;
  SOCKET socket_ = INVALID_SOCKET;
  USHORT port_ = 0;
};

class LoopbackListener : public LoopbackSocket {
 public:
  LoopbackListener() : LoopbackSocket(true) {}
};

class ClosedLoopbackPort : public LoopbackSocket {
 public:
  ClosedLoopbackPort() : LoopbackSocket(false) {}
};

}  // namespace ZyrTest
