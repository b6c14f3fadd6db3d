/*
 * Checks that the version proxy works out Windows version, service pack and WOW64 state from
 * yes-or-no version comparisons. A fake API holds a made-up system, answers those comparisons and
 * counts them; a small proxy subclass loads that system and supplies the WOW64 answer. The tests
 * then compare the proxy's getters with expected results, probe the limits of its number search,
 * and use the call count to prove that a successful result is kept, also across copies and
 * threads. The two closing tests run against the real system instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "system/SystemConstants.h"
#include "system/OSInfoProxy.h"
#include "system/WindowsVersion.h"

namespace {

using Halden::internal::OSInfoProxy;

struct FakeSystem {
  DWORD platform;
  DWORD major;
  DWORD minor;
  DWORD servicePack;
};

bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    // A condition of 0 lands here too, so asking about a field without setting its condition fails
    // the test.
    default: ADD_FAILURE() << "unexpected condition " << int(condition); return false;
  }
}

// Answers the version test for a made-up system, field by field, reading the
// condition of each field from the mask the way the system does.
class FakeOSVersionAPI : public Halden::WinOSVersionAPI {
 public:
  FakeSystem system = {VER_PLATFORM_WIN32_NT, 10, 0, 0};
  // Copies of the fake share this counter, so calls made through a copied proxy are counted as
  // well. It is atomic because one test queries from several threads.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  bool VerifyVersion(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) override {
    ++*calls;
    struct Field {
      DWORD type;
      DWORD actual;
      DWORD wanted;
    };
    const Field fields[] = {
        {VER_PLATFORMID, system.platform, info->dwPlatformId},
        {VER_MAJORVERSION, system.major, info->dwMajorVersion},
        {VER_MINORVERSION, system.minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, system.servicePack, info->wServicePackMajor},
    };
    DWORD known = 0;
    bool result = true;
    for (const Field& field : fields) {
      known |= field.type;
      if ((typeMask & field.type) == 0) continue;
      // Passing 7 sets the field's three condition bits, and dividing by the lowest of them shifts
      // the condition down to its plain value. With bits 0x38 the divisor is 8, so a masked 0x18
      // becomes 3, VER_GREATER_EQUAL.
      const DWORDLONG bits = ::VerSetConditionMask(0, field.type, 7);
      const BYTE condition = static_cast<BYTE>((conditionMask & bits) / (bits & (~bits + 1)));
      // Requested fields are compared independently and must all hold: 6.1 tested for major >= 5
      // and minor >= 2 gives false, since 1 < 2.
      result = result && Compare(field.actual, field.wanted, condition);
    }
    // Without this check a request for another field, such as the build number, would be skipped
    // and could pass as true.
    EXPECT_EQ(typeMask & ~known, 0u) << "the fake does not answer type bits " << typeMask;
    return result;
  }
};

class TestProxy : public OSInfoProxy<FakeOSVersionAPI> {
 public:
  // The system must be in place before the first request, because a successful identification is
  // kept.
  explicit TestProxy(FakeSystem system, bool wow64 = false) : wow64_(wow64) { Api().system = system; }
  bool IsWow64() override { return wow64_; }

 private:
  bool wow64_;
};

constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNT = VER_PLATFORM_WIN32_NT;

TEST(OSInfoProxyTest, VersionTableFromTheSystemsVersionTest) {
  struct Case {
    FakeSystem system;
    bool wow64;
    int code;
    DWORD major, minor, servicePack;
    int wow64State;
  };
  // WOW64 is expected as 0 below NT 5.1 even where the fake reports true. A service pack outside
  // the range searched for its version is expected as 0, as is the minor number of NT 3.51.
  const Case cases[] = {
      {{k9x, 4, 0, 0}, true, Halden::kWindows95, 4, 0, 0, 0},
      {{k9x, 4, 10, 0}, false, Halden::kWindows98, 4, 10, 0, 0},
      {{k9x, 4, 89, 0}, false, Halden::kWindows98, 4, 89, 0, 0},
      {{k9x, 4, 90, 0}, false, Halden::kWindowsMe, 4, 90, 0, 0},
      {{kNT, 3, 51, 3}, true, Halden::kWindowsNT4, 3, 0, 0, 0},
      {{kNT, 4, 0, 6}, true, Halden::kWindowsNT4, 4, 0, 0, 0},
      {{kNT, 5, 0, 4}, true, Halden::kWindows2000, 5, 0, 4, 0},
      {{kNT, 5, 0, 5}, false, Halden::kWindows2000, 5, 0, 0, 0},  // above the searched range
      {{kNT, 5, 1, 3}, true, Halden::kWindowsXP, 5, 1, 3, 1},
      {{kNT, 5, 2, 2}, false, Halden::kWindowsXP, 5, 2, 2, 0},
      {{kNT, 6, 0, 2}, false, Halden::kWindowsVista, 6, 0, 2, 0},
      {{kNT, 6, 1, 1}, true, Halden::kWindows7, 6, 1, 1, 1},
      {{kNT, 6, 1, 2}, true, Halden::kWindows7, 6, 1, 0, 1},
      {{kNT, 6, 2, 0}, false, Halden::kWindows8, 6, 2, 0, 0},
      {{kNT, 6, 3, 0}, true, Halden::kWindows81, 6, 3, 0, 1},
      {{kNT, 6, 4, 1}, false, Halden::kWindows81, 6, 4, 0, 0},
      {{kNT, 10, 0, 0}, true, Halden::kWindows10, 10, 0, 0, 1},
      {{kNT, 10, 5, 2}, false, Halden::kWindows10, 10, 5, 0, 0},
      {{kNT, 7, 0, 0}, true, Halden::kWindowsOther, 7, 0, 0, 1},
      {{kNT, 9, 1, 0}, false, Halden::kWindowsOther, 9, 1, 0, 0},
      {{kNT, 11, 0, 0}, false, Halden::kWindowsOther, 11, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.system.platform << " version " << c.system.major << "."
                                    << c.system.minor << " sp " << c.system.servicePack);
    TestProxy proxy(c.system, c.wow64);
    EXPECT_EQ(proxy.GetVersionCode(), c.code);
    EXPECT_EQ(proxy.GetWow64State(), c.wow64State);
    // Starting at 99 shows that the outputs are written even when GetVersion returns false: 7.0
    // has no code of its own, yet must yield 7, 0 and 0.
    DWORD major = 99, minor = 99, servicePack = 99;
    EXPECT_EQ(proxy.GetVersion(&major, &minor, &servicePack), c.code != Halden::kWindowsOther);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(servicePack, c.servicePack);
    int code = -1, wow64 = -1;
    EXPECT_TRUE(proxy.GetVersionCodeAndWow64(&code, &wow64));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(wow64, c.wow64State);
  }
}

TEST(OSInfoProxyTest, NumberSearchIsExactUpTo103AndFailsAbove) {
  for (DWORD minor = 0; minor <= 110; ++minor) {
    TestProxy proxy({kNT, 6, minor, 0});
    DWORD major = 0, found = 999, servicePack = 0;
    if (minor <= 103) {
      EXPECT_TRUE(proxy.GetVersion(&major, &found, &servicePack)) << minor;
      EXPECT_EQ(found, minor);
      // The sum relies on consecutive codes for Vista, 7 and 8, so minor 2 gives kWindows8; from 3
      // upwards the code stays kWindows81.
      EXPECT_EQ(proxy.GetVersionCode(), minor >= 3 ? Halden::kWindows81 : Halden::kWindowsVista + int(minor));
    } else {
      EXPECT_FALSE(proxy.GetVersion(&major, &found, &servicePack)) << minor;
      EXPECT_EQ(proxy.GetVersionCode(), Halden::kWindowsVersionUnknown) << minor;
      EXPECT_EQ(proxy.GetWow64State(), Halden::kWow64Unknown) << minor;
    }
  }
  for (DWORD major = 0; major <= 110; ++major) {
    TestProxy proxy({kNT, major, 0, 0});
    int code = -1, wow64 = -1;
    DWORD found = 999;
    if (major <= 103) {
      EXPECT_TRUE(proxy.GetVersionCodeAndWow64(&code, &wow64)) << major;
      // The return value is ignored because it is false for majors such as 7, where the number is
      // still found.
      proxy.GetVersion(&found, nullptr, nullptr);
      EXPECT_EQ(found, major);
    } else {
      EXPECT_FALSE(proxy.GetVersionCodeAndWow64(&code, &wow64)) << major;
      EXPECT_EQ(code, Halden::kWindowsVersionUnknown);
      EXPECT_EQ(wow64, Halden::kWow64Unknown);
    }
  }
}

TEST(OSInfoProxyTest, UnknownPlatformFailsAndIsIdentifiedAgainOnTheNextRequest) {
  TestProxy proxy({VER_PLATFORM_WIN32s, 3, 1, 0});
  EXPECT_EQ(proxy.GetVersionCode(), Halden::kWindowsVersionUnknown);
  EXPECT_EQ(proxy.GetWow64State(), Halden::kWow64Unknown);
  EXPECT_FALSE(proxy.GetVersion(nullptr, nullptr, nullptr));

  // The same proxy must now succeed, which shows that a failure is not kept.
  proxy.Api().system = {kNT, 6, 1, 1};
  EXPECT_EQ(proxy.GetVersionCode(), Halden::kWindows7);
}

TEST(OSInfoProxyTest, SuccessIsCachedAndSharedByCopies) {
  TestProxy proxy({kNT, 10, 0, 0});
  ASSERT_EQ(proxy.GetVersionCode(), Halden::kWindows10);
  const int callsAfterFirstRun = *proxy.Api().calls;

  // If either proxy identified the system again, it would report Windows 7 and raise the shared
  // count.
  proxy.Api().system = {kNT, 6, 1, 0};
  TestProxy copy(proxy);
  EXPECT_EQ(copy.GetVersionCode(), Halden::kWindows10);
  EXPECT_EQ(proxy.GetVersionCode(), Halden::kWindows10);
  EXPECT_EQ(*proxy.Api().calls, callsAfterFirstRun);
}

TEST(OSInfoProxyTest, ConcurrentFirstRequestsIdentifyOnce) {
  // The number of calls depends on the version searched for, so the reference uses the same system
  // as the proxy under test.
  TestProxy reference({kNT, 6, 3, 0});
  reference.GetVersionCode();
  const int callsOfOneRun = *reference.Api().calls;

  TestProxy proxy({kNT, 6, 3, 0});
  std::atomic<bool> go{false};
  std::vector<int> codes(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The index is captured by value because the loop changes it; each thread writes only its own
    // element, so the results need no lock.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      codes[i] = proxy.GetVersionCode();
    });
  }
  // Holding the threads back until all exist makes their first requests likely to overlap.
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (int code : codes) EXPECT_EQ(code, Halden::kWindows81);
  EXPECT_EQ(*proxy.Api().calls, callsOfOneRun);
}

// The test program carries the Windows 10 manifest; the prefix is Windows 10.
TEST(OSInfoProxyTest, RealSystemIsWindows10) {
  EXPECT_EQ(Halden::GetWindowsVersionCode(), Halden::kWindows10);

  OSInfoProxy<Halden::WinOSVersionAPI> proxy;
  DWORD major = 0, minor = 99, servicePack = 99;
  EXPECT_TRUE(proxy.GetVersion(&major, &minor, &servicePack));
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(servicePack, 0u);
  EXPECT_TRUE(proxy.IsNTPlatform());

  DWORD kernel[4] = {};
  ASSERT_TRUE(proxy.GetKernelVersion(kernel));
  EXPECT_GE(kernel[0], 6u);
}

// WOW64 is reported exactly when a 32-bit process runs on 64-bit Windows.
TEST(OSInfoProxyTest, RealWow64StateMatchesTheNativeProcessor) {
  SYSTEM_INFO native = {};
  ::GetNativeSystemInfo(&native);
  const bool process32 = sizeof(void*) == 4;
  // GetNativeSystemInfo reports the real processor even to a 32-bit process under WOW64, so
  // anything but x86 here means a 64-bit Windows.
  const bool wow64 = process32 && native.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;

  OSInfoProxy<Halden::WinOSVersionAPI> proxy;
  EXPECT_EQ(proxy.IsWow64(), wow64);
  EXPECT_EQ(proxy.GetWow64State(), wow64 ? Halden::kWow64Yes : Halden::kWow64No);
}

}  // namespace
