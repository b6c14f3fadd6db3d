// Exports the Winsock entry points that the connectivity check binds, under
// their Winsock names (winsockstandin.def), with their calling convention.
// WSAStartup fails as on a machine whose network subsystem is not ready;
// every other call fails too, so that nothing can go on after it.

#include <windows.h>

#include <cstdint>

namespace {

// WSASYSNOTREADY
constexpr int kNetworkSubsystemNotReady = 10091;
constexpr int kSocketError = -1;
constexpr uintptr_t kInvalidSocket = ~static_cast<uintptr_t>(0);
constexpr unsigned long kInvalidAddress = 0xFFFFFFFFul;

}  // namespace

extern "C" {

int WINAPI StandInStartup(WORD, void*) { return kNetworkSubsystemNotReady; }
int WINAPI StandInCleanup() { return kSocketError; }
uintptr_t WINAPI StandInSocket(int, int, int) { return kInvalidSocket; }
int WINAPI StandInCloseSocket(uintptr_t) { return kSocketError; }
int WINAPI StandInConnect(uintptr_t, const void*, int) { return kSocketError; }
int WINAPI StandInSendTo(uintptr_t, const char*, int, int, const void*, int) { return kSocketError; }
void* WINAPI StandInGetHostByName(const char*) { return nullptr; }
int WINAPI StandInGetHostName(char*, int) { return kSocketError; }
unsigned short WINAPI StandInHtons(unsigned short value) {
  return static_cast<unsigned short>((value << 8) | (value >> 8));
}
unsigned long WINAPI StandInInetAddr(const char*) { return kInvalidAddress; }
int WINAPI StandInGetLastError() { return kNetworkSubsystemNotReady; }

}  // extern "C"
