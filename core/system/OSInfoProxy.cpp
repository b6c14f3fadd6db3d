/*
 * Answers questions about the running system from the kernel library: its product version as four
 * numbers, and whether this process runs under WOW64. A separate helper provides one waiting step
 * for a polling loop.
 */
#include "system/OSInfoProxy.h"

#include <cwchar>
#include <string>

#include "system/SystemFileVersionInfo.h"

namespace Halden {
namespace internal {

bool ReadKernelProductVersion(DWORD numbers[4]) {
  SystemFileVersionInfo info;
  if (!info.Load(kKernel32Dll)) return false;
  const std::wstring text = info.GetString(kProductVersionName);
  int parts = 0;
  size_t start = 0;
  // Takes up to four dot-separated numbers and stops at an empty part: "10.0" gives 10, 0, 0, 0
  // and "6..1" gives 6, 0, 0, 0. Empty text yields zeros and false, whereas a failed Load leaves
  // numbers untouched.
  while (parts < 4 && start <= text.size()) {
    const size_t dot = text.find(L'.', start);
    const std::wstring part = text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
    if (part.empty()) break;
    numbers[parts++] = wcstoul(part.c_str(), nullptr, 10);
    if (dot == std::wstring::npos) break;
    start = dot + 1;
  }
  for (int i = parts; i < 4; ++i) numbers[i] = 0;
  return parts > 0;
}

bool QueryCurrentProcessIsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  const HMODULE kernel = ::GetModuleHandleW(kKernel32Dll);
  if (kernel == nullptr) return false;
  const auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFn>(::GetProcAddress(kernel, kIsWow64ProcessName));
  // A system without this function is reported as not WOW64; a failed call gives the same answer.
  if (isWow64Process == nullptr) return false;
  BOOL wow64 = FALSE;
  return isWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// Nothing is remembered between calls: spins alone decides, and values below 64 keep the processor
// while 64 and above sleep.
void PauseWhileInitialising(int spins) {
  // A short busy wait, then give the processor away so that a creator of
  // lower priority can finish its file reads.
  if (spins < 64) {
    YieldProcessor();
  } else {
    ::Sleep(1);
  }
}

}  // namespace internal
}  // namespace Halden
