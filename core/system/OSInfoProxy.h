#pragma once
// Halden::internal::OSInfoProxy: identifies the running Windows version
// through the system's version test (a Halden::WinOSVersionAPI or a type with
// the same VerifyVersion operation) and caches the facts. Copies of a proxy
// share the cache.

#include <windows.h>

#include <memory>

#include "system/SystemConstants.h"
#include "system/WinOSVersionAPI.h"

namespace Halden {
namespace internal {

// The four numbers of kernel32.dll's "ProductVersion" in the system folder;
// false when the resource or the text is missing.
bool ReadKernelProductVersion(DWORD numbers[4]);

// IsWow64Process for the current process, looked up by name in kernel32;
// false when the function is missing or fails.
bool QueryCurrentProcessIsWow64();

// Waits for a once-state that another thread holds at 1 (running).
void PauseWhileInitialising(int spins);

template <typename API = WinOSVersionAPI>
class OSInfoProxy {
 public:
  explicit OSInfoProxy(API api = API()) : api_(std::move(api)), facts_(std::make_shared<Facts>()) {}
  virtual ~OSInfoProxy() = default;

  // The version code; 0 when identification failed.
  virtual int GetVersionCode() { return Identify() ? facts_->code : kWindowsVersionUnknown; }

  // 0 or 1; 2 when identification failed.
  virtual int GetWow64State() { return Identify() ? facts_->wow64 : kWow64Unknown; }

  // True when identification succeeded and the system is one of the known ones.
  virtual bool GetVersion(DWORD* major, DWORD* minor, DWORD* servicePackMajor) {
    if (!Identify()) return false;
    if (major != nullptr) *major = facts_->major;
    if (minor != nullptr) *minor = facts_->minor;
    if (servicePackMajor != nullptr) *servicePackMajor = facts_->servicePack;
    return facts_->code != kWindowsOther;
  }

  virtual bool GetVersionCodeAndWow64(int* code, int* wow64) {
    const bool identified = Identify();
    if (code != nullptr) *code = identified ? facts_->code : kWindowsVersionUnknown;
    if (wow64 != nullptr) *wow64 = identified ? facts_->wow64 : kWow64Unknown;
    return identified;
  }

  // Asks the system directly, without the cache.
  virtual bool IsWow64() { return QueryCurrentProcessIsWow64(); }

  virtual bool IsNTPlatform() { return IsPlatform(VER_PLATFORM_WIN32_NT); }

  virtual bool GetKernelVersion(DWORD numbers[4]) {
    if (!Identify()) return false;
    for (int i = 0; i < 4; ++i) numbers[i] = facts_->kernel[i];
    return true;
  }

  API& Api() { return api_; }

 private:
  struct Facts {
    volatile LONG once = 0;  // 0 not done, 1 running, 2 done
    DWORD kernel[4] = {};
    DWORD major = 0;
    DWORD minor = 0;
    DWORD servicePack = 0;
    int code = kWindowsVersionUnknown;
    int wow64 = kWow64Unknown;
  };

  // Not a number the search can find (it finds 0..103).
  static constexpr DWORD kNotFound = MAXDWORD;

  // Runs the identification once; a failed run is run again on the next request.
  bool Identify() {
    Facts& facts = *facts_;
    for (int spins = 0;; ++spins) {
      const LONG state = ::InterlockedCompareExchange(&facts.once, 1, 0);
      if (state == 2) return true;
      if (state == 0) break;
      PauseWhileInitialising(spins);
    }
    const bool identified = Run(&facts);
    ::InterlockedExchange(&facts.once, identified ? 2 : 0);
    return identified;
  }

  bool Run(Facts* facts) {
    DWORD kernel[4] = {};
    if (!ReadKernelProductVersion(kernel)) return false;
    for (int i = 0; i < 4; ++i) facts->kernel[i] = kernel[i];

    if (IsPlatform(VER_PLATFORM_WIN32_WINDOWS)) {
      const DWORD minor = SearchNumber(VER_MINORVERSION);
      if (minor == kNotFound) return false;
      facts->major = 4;
      facts->minor = minor;
      facts->servicePack = 0;
      facts->wow64 = kWow64No;
      facts->code = minor == 0 ? kWindows95 : (minor < 90 ? kWindows98 : kWindowsMe);
      return true;
    }
    if (!IsPlatform(VER_PLATFORM_WIN32_NT)) return false;

    const DWORD major = SearchNumber(VER_MAJORVERSION);
    if (major == kNotFound) return false;
    facts->major = major;
    if (major <= 4) {
      facts->minor = 0;
      facts->servicePack = 0;
      facts->wow64 = kWow64No;
      facts->code = kWindowsNT4;
      return true;
    }
    const DWORD minor = SearchNumber(VER_MINORVERSION);
    if (minor == kNotFound) return false;
    facts->minor = minor;

    int code = kWindowsOther;
    DWORD servicePackMax = 0;
    if (major == 5) {
      code = minor == 0 ? kWindows2000 : kWindowsXP;
      servicePackMax = minor == 0 ? 4 : 3;
    } else if (major == 6) {
      static const int kCodes[] = {kWindowsVista, kWindows7, kWindows8};
      static const DWORD kServicePackMax[] = {2, 1, 0};
      code = minor < 3 ? kCodes[minor] : kWindows81;
      servicePackMax = minor < 3 ? kServicePackMax[minor] : 0;
    } else if (major == 10) {
      code = kWindows10;
    }
    facts->code = code;
    facts->servicePack = SearchServicePack(servicePackMax);
    if (code == kWindows2000) {
      facts->wow64 = kWow64No;
    } else {
      facts->wow64 = IsWow64() ? kWow64Yes : kWow64No;
    }
    return true;
  }

  bool IsPlatform(DWORD platformId) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwPlatformId = platformId;
    return api_.VerifyVersion(&info, VER_PLATFORMID, ::VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL));
  }

  bool Test(DWORD typeMask, DWORD number, BYTE condition) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (typeMask == VER_MAJORVERSION) info.dwMajorVersion = number;
    if (typeMask == VER_MINORVERSION) info.dwMinorVersion = number;
    if (typeMask == VER_SERVICEPACKMAJOR) info.wServicePackMajor = static_cast<WORD>(number);
    return api_.VerifyVersion(&info, typeMask, ::VerSetConditionMask(0, typeMask, condition));
  }

  // Steps of 8 with "less than", then halving steps, then a test for equality:
  // exact for 0..103, kNotFound above.
  DWORD SearchNumber(DWORD typeMask) {
    DWORD upper = 8;
    while (!Test(typeMask, upper, VER_LESS)) {
      upper += 8;
      if (upper > 104) return kNotFound;
    }
    DWORD candidate = upper - 4;
    candidate = Test(typeMask, candidate, VER_LESS) ? candidate - 2 : candidate + 2;
    candidate = Test(typeMask, candidate, VER_LESS) ? candidate - 1 : candidate + 1;
    return Test(typeMask, candidate, VER_EQUAL) ? candidate : candidate - 1;
  }

  DWORD SearchServicePack(DWORD maximum) {
    for (DWORD n = maximum; n >= 1; --n) {
      if (Test(VER_SERVICEPACKMAJOR, n, VER_EQUAL)) return n;
    }
    return 0;
  }

  API api_;
  std::shared_ptr<Facts> facts_;
};

}  // namespace internal
}  // namespace Halden
