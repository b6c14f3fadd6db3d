#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

std::wstring VersionProbePath() { return ZyrTest::BuildDir() + L"\\testbed\\versionprobe\\zyrversionprobe.dll"; }

class CurrentFolderScope {
 public:
  explicit CurrentFolderScope(const std::wstring& folder) {
    ::GetCurrentDirectoryW(MAX_PATH, old_);
    EXPECT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  }
  ~CurrentFolderScope() { ::SetCurrentDirectoryW(old_); }

 private:
  wchar_t old_[MAX_PATH] = {};
};

TEST(LibraryLoadingTest, LoadLibraryByFullPathTakesOnlyFullyQualifiedLocalPaths) {
  ZyrTest::TempFolder temp;
  ASSERT_TRUE(::CreateDirectoryW(temp.File(L"sub").c_str(), nullptr));
  const std::wstring library = temp.File(L"sub\\probe.dll");
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), library.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), temp.File(L"ZyrThird.dll").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), temp.File(L"sub\\ZyrThird").c_str(), FALSE));
  // Every refused form below names a file that the current folder would resolve.
  CurrentFolderScope current(temp.Path());
  const std::wstring drive = temp.Path().substr(0, 2);
  const std::wstring rooted = temp.Path().substr(2);

  const std::wstring refused[] = {
      L"ZyrThird.dll",                        // no drive and folder
      temp.File(L"sub\\ZyrThird"),            // no extension
      L"sub\\probe.dll",                      // relative
      drive + L"sub\\probe.dll",              // drive-relative: the drive's current folder decides
      rooted + L"\\sub\\probe.dll",           // rooted, no drive
      L"\\\\localhost\\share\\probe.dll",     // UNC
      L"\\\\?\\UNC\\localhost\\share\\x.dll", // UNC, extended form
      L"",
  };
  for (const std::wstring& path : refused) {
    ::SetLastError(0);
    Halden::UniqueModule module(Halden::LoadLibraryByFullPath(path.c_str()));
    EXPECT_FALSE(module) << path.c_str();
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << path.c_str();
  }
  EXPECT_EQ(Halden::LoadLibraryByFullPath(nullptr), nullptr);

  const std::wstring accepted[] = {library, L"\\\\?\\" + library, temp.Path() + L"/sub/probe.dll"};
  for (const std::wstring& path : accepted) {
    Halden::UniqueModule module(Halden::LoadLibraryByFullPath(path.c_str()));
    ASSERT_TRUE(module) << path.c_str() << " error " << ::GetLastError();
    EXPECT_NE(::GetProcAddress(module.Get(), "VersionProbeAnswer"), nullptr);
  }

  Halden::UniqueModule asData(Halden::LoadLibraryByFullPath(library.c_str(), LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_TRUE(asData);
  EXPECT_EQ(::GetProcAddress(asData.Get(), "VersionProbeAnswer"), nullptr);
}

TEST(LibraryLoadingTest, LoadSystemLibraryUsesOnlyTheSystemFolder) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const HMODULE advapi = ::GetModuleHandleW(L"advapi32.dll");
  ASSERT_NE(advapi, nullptr);

  struct Case {
    std::wstring name;
    HMODULE expected;
  };
  const Case cases[] = {
      {L"advapi32.dll", advapi},
      {L"C:\\other\\advapi32.dll", advapi},  // the folder in the name is ignored
      {L"..\\..\\advapi32.dll", advapi},
      {L"advapi32", advapi},
  };
  for (const Case& c : cases) {
    Halden::UniqueModule module(Halden::LoadSystemLibrary(c.name.c_str()));
    EXPECT_EQ(module.Get(), c.expected) << c.name.c_str();
  }

  // A library that exists only in the current folder is not found.
  ZyrTest::TempFolder temp;
  const std::wstring name = ZyrTest::UniqueName(L"zyrprobe") + L".dll";
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), temp.File(name).c_str(), FALSE));
  CurrentFolderScope current(temp.Path());
  EXPECT_EQ(Halden::LoadSystemLibrary(name.c_str()), nullptr);
  EXPECT_EQ(Halden::LoadSystemLibrary(temp.File(name).c_str()), nullptr);
  EXPECT_EQ(Halden::LoadSystemLibrary(L""), nullptr);
  EXPECT_EQ(Halden::LoadSystemLibrary(nullptr), nullptr);

  Halden::UniqueModule asData(
      Halden::LoadSystemLibrary(L"version.dll", LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH));
  EXPECT_TRUE(asData);
}

// Exit code 0 when a library in the current folder loads by name before the
// restriction and not after it, while system libraries still load by name.
int CheckRestriction() {
  ZyrTest::TempFolder temp;
  const std::wstring name = ZyrTest::UniqueName(L"zyrprobe") + L".dll";
  if (!::CopyFileW(VersionProbePath().c_str(), temp.File(name).c_str(), FALSE)) return 10;
  CurrentFolderScope current(temp.Path());
  HMODULE before = ::LoadLibraryW(name.c_str());
  if (before == nullptr) return 11;
  ::FreeLibrary(before);
  if (::GetModuleHandleW(name.c_str()) != nullptr) return 12;
  if (!Halden::RestrictDllSearchPath()) return 13;
  HMODULE after = ::LoadLibraryW(name.c_str());
  if (after != nullptr) {
    ::FreeLibrary(after);
    return 14;
  }
  if (::LoadLibraryW(L"version.dll") == nullptr) return 15;
  return 0;
}

// The restriction is process-wide and cannot be undone, so it runs in a child
// process of its own.
TEST(LibraryLoadingTest, RestrictDllSearchPathDropsTheCurrentFolder) {
  EXPECT_EXIT(std::exit(CheckRestriction()), testing::ExitedWithCode(0), "");
}

}  // namespace
