// The jobs' binding to ZyrVekIntegrate.dll: the built, signed library copied
// into a folder of the test, loaded by full path only; a library without the
// exports (the language library under the integration library's name); no
// library at all, with decoys in the current folder and on the DLL search path.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LangMapFixture.h"
#include "TestSupport.h"
#include "config/VekRegistry.h"
#include "ZyrVekIntegrate.h"

namespace {

std::wstring BuiltVekIntegrate() { return ZyrTest::BuildDir() + L"\\suite_integration\\vekintegrate\\ZyrVekIntegrate.dll"; }
std::wstring BuiltLocpick() { return ZyrTest::BuildDir() + L"\\language\\locpick.dll"; }
constexpr wchar_t kLibraryName[] = L"ZyrVekIntegrate.dll";

bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

struct Proxy {
  const char* name;
  std::function<int(CZYRVekIntegrate&, int*)> call;
  bool hasOut;
};

// The proxies whose exports only read or whose results are checked by name;
// the writers and the suite's updater start are exercised by the library's
// own tests.
const Proxy kProxies[] = {
    {"IsVekAutoDownloadCompleted", [](CZYRVekIntegrate& v, int* out) { return v.IsVekAutoDownloadCompleted(out); },
     true},
    {"IsAutodownloadMaxAttemptOver",
     [](CZYRVekIntegrate& v, int* out) { return v.IsAutodownloadMaxAttemptOver(out); }, true},
    {"AddZyrIntoYomQueryparam", [](CZYRVekIntegrate& v, int*) { return v.AddZyrIntoYomQueryparam(); }, false},
    {"UpdateOobeDoneState", [](CZYRVekIntegrate& v, int*) { return v.UpdateOobeDoneState(); }, false},
    {"UpdateJEulaAcceptance", [](CZYRVekIntegrate& v, int*) { return v.UpdateJEulaAcceptance(); }, false},
    {"RunVekAutoDownload", [](CZYRVekIntegrate& v, int*) { return v.RunVekAutoDownload(); }, false},
};

TEST(VekIntegrateLoader, WithoutTheLibraryEveryProxyGivesInvalidHandleAndLeavesOutValues) {
  ZyrTest::TempFolder empty;
  // Decoys: the real library in the current folder and in a folder on the
  // DLL search path must not be taken.
  ZyrTest::TempFolder decoy;
  ASSERT_TRUE(CopyFileW(BuiltVekIntegrate().c_str(), decoy.File(kLibraryName).c_str(), FALSE));
  wchar_t previousFolder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previousFolder);
  ASSERT_TRUE(SetCurrentDirectoryW(decoy.Path().c_str()));
  SetDllDirectoryW(decoy.Path().c_str());

  struct Case {
    const char* what;
    std::wstring folder;
  };
  const Case cases[] = {
      {"empty folder", empty.Path()},
      {"program folder without the library", L""},
      {"relative folder", L"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZYRVekIntegrate binding = c.folder.empty() ? CZYRVekIntegrate() : CZYRVekIntegrate(c.folder);
    for (const Proxy& proxy : kProxies) {
      SCOPED_TRACE(proxy.name);
      int out = 7;
      EXPECT_EQ(ERROR_INVALID_HANDLE, proxy.call(binding, &out));
      EXPECT_EQ(7, out);
    }
    EXPECT_FALSE(binding.LoadDLL());
    EXPECT_EQ(nullptr, binding.GetModule());
    EXPECT_FALSE(IsLoaded(decoy.File(kLibraryName)));
  }
  SetDllDirectoryW(nullptr);
  SetCurrentDirectoryW(previousFolder);
}

TEST(VekIntegrateLoader, RealLibraryIsLoadedOnceFromItsFolderAndPassesResultsThrough) {
  ZyrTest::TempFolder folder;
  const std::wstring library = folder.File(kLibraryName);
  ASSERT_TRUE(CopyFileW(BuiltVekIntegrate().c_str(), library.c_str(), FALSE));

  struct Case {
    const char* what;
    const DWORD* stored;  // autodownloadcomplete; null: missing
    int expectedResult;
    int expectedOut;
  };
  const DWORD one = 1;
  const DWORD two = 2;
  const Case cases[] = {
      {"completed", &one, 0, 1},
      {"another state", &two, 0, 0},
  };
  CZYRVekIntegrate binding(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocpickTest::RegistryValue value(HKEY_LOCAL_MACHINE, Vek::kAutoDownloadProgressKeyPath,
                                     Vek::kValueAutoDownloadComplete, REG_DWORD, c.stored, sizeof(DWORD),
                                     KEY_WOW64_32KEY);
    ASSERT_EQ(ERROR_SUCCESS, value.Result());
    int out = 7;
    EXPECT_EQ(c.expectedResult, binding.IsVekAutoDownloadCompleted(&out));
    EXPECT_EQ(c.expectedOut, out);
  }
  // A missing value is the export's own error, passed through.
  int out = 7;
  const int missing = binding.IsVekAutoDownloadCompleted(&out);
  EXPECT_NE(0, missing);
  EXPECT_NE(ERROR_INVALID_HANDLE, missing);
  EXPECT_NE(ERROR_INVALID_FUNCTION, missing);

  // Every call above used the one load: a single free unloads the library.
  const HMODULE module = binding.GetModule();
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(module, GetModuleHandleW(library.c_str()));
  binding.FreeDLL();
  EXPECT_EQ(nullptr, binding.GetModule());
  EXPECT_FALSE(IsLoaded(library));
}

TEST(VekIntegrateLoader, DefaultFolderIsTheRunningProgramsOwn) {
  // The library beside this test program, for this test only (the binding
  // tests run one at a time).
  const std::wstring library = ZyrTest::TestBinaryDir() + L"\\" + kLibraryName;
  ASSERT_TRUE(CopyFileW(BuiltVekIntegrate().c_str(), library.c_str(), FALSE));
  {
    CZYRVekIntegrate binding;
    EXPECT_TRUE(binding.LoadDLL());
    EXPECT_EQ(GetModuleHandleW(library.c_str()), binding.GetModule());
    binding.FreeDLL();
  }
  EXPECT_FALSE(IsLoaded(library));
  EXPECT_TRUE(DeleteFileW(library.c_str()));
}

TEST(VekIntegrateLoader, FailedLoadIsTriedAgainOnTheNextCall) {
  ZyrTest::TempFolder folder;
  CZYRVekIntegrate binding(folder.Path());
  int out = 7;
  EXPECT_EQ(ERROR_INVALID_HANDLE, binding.IsAutodownloadMaxAttemptOver(&out));
  const std::wstring library = folder.File(kLibraryName);
  ASSERT_TRUE(CopyFileW(BuiltVekIntegrate().c_str(), library.c_str(), FALSE));
  EXPECT_NE(ERROR_INVALID_HANDLE, binding.IsAutodownloadMaxAttemptOver(&out));
  EXPECT_TRUE(IsLoaded(library));
  binding.FreeDLL();
  EXPECT_FALSE(IsLoaded(library));
}

TEST(VekIntegrateLoader, LibraryWithoutTheExportsGivesInvalidFunctionPerProxy) {
  ZyrTest::TempFolder folder;
  const std::wstring library = folder.File(kLibraryName);
  ASSERT_TRUE(CopyFileW(BuiltLocpick().c_str(), library.c_str(), FALSE));
  CZYRVekIntegrate binding(folder.Path());
  for (const Proxy& proxy : kProxies) {
    SCOPED_TRACE(proxy.name);
    int out = 7;
    EXPECT_EQ(ERROR_INVALID_FUNCTION, proxy.call(binding, &out));
    EXPECT_EQ(7, out);
  }
  EXPECT_TRUE(IsLoaded(library));
  binding.FreeDLL();
  EXPECT_FALSE(IsLoaded(library));
}

}  // namespace
