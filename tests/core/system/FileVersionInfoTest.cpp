/*
 * Checks how version strings are read from a file's resource, and how a file is found in the
 * system folder first. FileVersionInfo is tested on a probe library with known strings.
 * SystemFileVersionInfo gets its folder through a ShlObjAPI object, so FakeShell can point it at a
 * temporary folder or make the lookup fail. In both classes GetString gives an empty string when
 * nothing was loaded.
 */
#include <windows.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "system/SystemConstants.h"
#include "system/FileVersionInfo.h"
#include "system/SystemFileVersionInfo.h"
#include "TestSupport.h"

namespace {

// Its version resource lists the translations 0407/04E4 and 0409/04B0, and a
// 0411/04B0 string block that no translation names.
std::wstring VersionProbePath() { return ZyrTest::BuildDir() + L"\\testbed\\versionprobe\\zyrversionprobe.dll"; }

// The translation is chosen for each name separately: FileDescription is taken from 0407/04E4,
// while CompanyName is missing there and comes from 0409/04B0. A name that no listed translation
// has gives an empty string.
TEST(FileVersionInfoTest, StringComesFromTheFirstListedTranslationThatHasIt) {
  Halden::FileVersionInfo info;
  ASSERT_TRUE(info.Load(VersionProbePath().c_str()));
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"FileDescription", L"Versionsprobe"},  // both translations have it: the first wins
      {L"CompanyName", L"Ombrix Security"},    // only the second has it
      {L"Comments", L""},                      // only in a block no translation names
      {L"NoSuchValue", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(info.GetString(c.name), c.expected) << c.name;
}

TEST(FileVersionInfoTest, LoadsOnceAndOnlyFilesWithAResource) {
  Halden::FileVersionInfo empty;
  EXPECT_EQ(empty.GetString(L"CompanyName"), L"");

  Halden::FileVersionInfo info;
  ASSERT_TRUE(info.Load(VersionProbePath().c_str()));
  wchar_t kernel[MAX_PATH] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"kernel32.dll"), kernel, MAX_PATH);
  // An object that has loaded one file refuses a second, even one with a version resource, and
  // keeps the strings of the first.
  EXPECT_FALSE(info.Load(kernel));
  EXPECT_EQ(info.GetString(L"ProductVersion"), L"7.6.5.4");

  ZyrTest::TempFolder folder;
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"plain.txt"), "no resource here"));
  Halden::FileVersionInfo plain;
  EXPECT_FALSE(plain.Load(folder.File(L"plain.txt").c_str()));
  EXPECT_FALSE(plain.Load(folder.File(L"missing.dll").c_str()));
  EXPECT_EQ(plain.GetString(L"CompanyName"), L"");
}

// Stands in for the shell's folder lookup, checks the arguments it is given and counts the calls.
class FakeShell : public Halden::ShlObjAPI {
 public:
  std::wstring folder;  // empty: the lookup fails
  int calls = 0;
  HRESULT GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path) override {
    ++calls;
    EXPECT_TRUE(IsEqualGUID(folderId, FOLDERID_System));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(token, nullptr);
    *path = nullptr;
    if (folder.empty()) return E_FAIL;
    // Room for the terminator, in bytes: a path of 10 characters needs 11 * 2 = 22. The block
    // comes from CoTaskMemAlloc because callers of the real SHGetKnownFolderPath release the path
    // with CoTaskMemFree.
    const size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
    *path = static_cast<PWSTR>(::CoTaskMemAlloc(bytes));
    memcpy(*path, folder.c_str(), bytes);
    return S_OK;
  }
};

TEST(SystemFileVersionInfoTest, ReadsTheFileFromTheSystemFolder) {
  Halden::SystemFileVersionInfo kernel;
  ASSERT_TRUE(kernel.Load(Halden::kKernel32Dll));
  EXPECT_FALSE(kernel.GetString(Halden::kProductVersionName).empty());

  ZyrTest::TempFolder folder;
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), folder.File(L"probe.dll").c_str(), FALSE));
  // Shared, so a test can still change the folder and read the call count after handing the object
  // over.
  auto shell = std::make_shared<FakeShell>();
  shell->folder = folder.Path();  // without a trailing backslash
  Halden::SystemFileVersionInfo info(shell);
  ASSERT_TRUE(info.Load(L"probe.dll"));
  EXPECT_EQ(info.GetString(L"CompanyName"), L"Ombrix Security");
}

// With an empty folder, joining folder, backslash and name would give "\name.dll", a path at the
// root of the current drive. The copy placed there has a valid resource, so a Load that took it
// would succeed and be noticed.
TEST(SystemFileVersionInfoTest, FailedFolderLookupFailsInsteadOfReadingFromTheDriveRoot) {
  // A file of the asked name at the root of the current drive must not be taken.
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 2u);
  const std::wstring name = ZyrTest::UniqueName(L"zyrprobe") + L".dll";
  const std::wstring atRoot = std::wstring(current, 2) + L"\\" + name;
  // Needs the right to write to the drive's root; without it the test stops here.
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), atRoot.c_str(), FALSE));
  // Deletes the copy at the root on every way out of the test, including an ASSERT that returns
  // early.
  struct Remove {
    std::wstring path;
    ~Remove() { ::DeleteFileW(path.c_str()); }
  } remove{atRoot};

  auto shell = std::make_shared<FakeShell>();
  Halden::SystemFileVersionInfo info(shell);
  EXPECT_FALSE(info.Load(name.c_str()));
  EXPECT_EQ(info.GetString(L"CompanyName"), L"");

  // Nothing was cached: the next lookup is asked again.
  ZyrTest::TempFolder folder;
  ASSERT_TRUE(::CopyFileW(VersionProbePath().c_str(), folder.File(name).c_str(), FALSE));
  shell->folder = folder.Path() + L"\\";
  EXPECT_TRUE(info.Load(name.c_str()));
  // One call for the failed lookup and one for the successful one.
  EXPECT_EQ(shell->calls, 2);
}

}  // namespace
