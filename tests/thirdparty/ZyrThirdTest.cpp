// The built, signed library as the jobs program uses it: loaded by its full
// path, the export bound by name, called, freed.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>

#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using IsAnyThirdPartyProductInstalledFn = bool(__stdcall*)();

std::wstring LibraryPath() { return ZyrTest::BuildDir() + L"\\thirdparty\\ZyrThird.dll"; }

TEST(ZyrThirdLibrary, AnswersNothingFoundOnEveryCallAndLoad) {
  // Under the test platform the security center has no namespaces and the
  // Windows Firewall reads as disabled: no other vendor's product.
  for (int load = 0; load < 3; ++load) {
    Halden::UniqueModule library(Halden::LoadLibraryByFullPath(LibraryPath().c_str()));
    ASSERT_TRUE(library) << "error " << GetLastError();
    auto detect = reinterpret_cast<IsAnyThirdPartyProductInstalledFn>(
        GetProcAddress(library.Get(), "IsAnyThirdPartyProductInstalled"));
    ASSERT_NE(detect, nullptr);
    // Twice in one load: nothing of the first call is reused after it left COM.
    EXPECT_FALSE(detect()) << load;
    EXPECT_FALSE(detect()) << load;
  }
}

TEST(ZyrThirdLibrary, TheCallersComEntryIsLeftAsItWas) {
  struct Case {
    const char* what;
    bool enter;
    DWORD model;
    // CoInitializeEx(multithreaded) after the call.
    HRESULT afterwards;
  } cases[] = {
      {"no COM", false, 0, S_OK},
      {"single-threaded apartment", true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
      {"multithreaded apartment", true, COINIT_MULTITHREADED, S_FALSE},
  };
  Halden::UniqueModule library(Halden::LoadLibraryByFullPath(LibraryPath().c_str()));
  ASSERT_TRUE(library);
  auto detect = reinterpret_cast<IsAnyThirdPartyProductInstalledFn>(
      GetProcAddress(library.Get(), "IsAnyThirdPartyProductInstalled"));
  ASSERT_NE(detect, nullptr);
  for (const Case& c : cases) {
    HRESULT afterwards = E_UNEXPECTED;
    bool result = true;
    std::thread([&] {
      const HRESULT entered = c.enter ? CoInitializeEx(nullptr, c.model) : S_FALSE;
      result = detect();
      afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(afterwards)) CoUninitialize();
      if (c.enter && SUCCEEDED(entered)) CoUninitialize();
    }).join();
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(afterwards, c.afterwards) << c.what;
  }
}

}  // namespace
