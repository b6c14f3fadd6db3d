/*
 * Checks the creation of nested folders, the test for an existing folder, and the lookup of a
 * module's folder and name. The folder cases work on real paths inside a temporary folder, which
 * CurrentFolderScope makes the current one so that relative forms resolve there. Results are read
 * back through the Windows attribute calls in IsFolder and Exists, not through the helpers under
 * test. The module cases compare with the test program's own folder and with the system folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/FileHelpers.h"
#include "TestSupport.h"

namespace {

// Sets the process's current folder for one test and puts the old one back.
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

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // comparison a missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Windows may report the same path with different letter case, so paths from two sources are
// compared in lower case.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

TEST(FileHelpersTest, CreateDirectoryRecursive) {
  ZyrTest::TempFolder temp;
  const std::wstring t = temp.Path();
  ASSERT_TRUE(::CreateDirectoryW(temp.File(L"existing").c_str(), nullptr));
  ASSERT_TRUE(ZyrTest::WriteFileBytes(temp.File(L"file.txt"), "a file, not a folder"));
  // Declared after temp, so it is destroyed first and the process has left the folder when temp
  // goes away. Windows does not remove a folder that is a process's current one.
  CurrentFolderScope current(t);
  // Assumes a temporary path that starts with a drive letter and a colon. With "C:" the
  // drive-relative case becomes "C:drel\z", which Windows resolves against the current folder of
  // that drive, here the temporary one.
  const std::wstring drive = t.substr(0, 2);
  const std::wstring server = ZyrTest::UniqueName(L"zyrnoserver");

  struct Case {
    const char* what;
    std::wstring input;
    bool result;
    // Not always 0 on success: a folder that was there already gives true together with
    // ERROR_ALREADY_EXISTS.
    DWORD error;
    std::wstring folderAfter;    // must be a folder afterwards (when given)
    std::wstring absentAfter;    // must not exist afterwards (when given)
  };
  const Case cases[] = {
      {"nested levels", t + L"\\a\\b\\c", true, 0, t + L"\\a\\b\\c", L""},
      {"existing folder", t + L"\\existing", true, ERROR_ALREADY_EXISTS, t + L"\\existing", L""},
      {"empty path", L"", false, ERROR_INVALID_PARAMETER, L"", L""},
      {"a file has the name", t + L"\\file.txt", false, ERROR_CANNOT_MAKE, L"", L""},
      {"a file has a parent's name", t + L"\\file.txt\\sub", false, ERROR_CANNOT_MAKE, L"", L""},
      {"relative", L"rel\\x", true, 0, t + L"\\rel\\x", L""},
      {"rooted on the current drive", t.substr(2) + L"\\rooted\\y", true, 0, t + L"\\rooted\\y", L""},
      {"drive-relative", drive + L"drel\\z", true, 0, t + L"\\drel\\z", L""},
      {"trailing backslash", t + L"\\trail\\x\\", true, 0, t + L"\\trail\\x", L""},
      {"forward slashes", t + L"/fs/a/b", true, 0, t + L"\\fs\\a\\b", L""},
      {"dot-dot", t + L"\\dd\\..\\up", true, 0, t + L"\\up", t + L"\\dd"},
      {"extended-length prefix", L"\\\\?\\" + t + L"\\ext\\a", true, 0, t + L"\\ext\\a", L""},
      {"longer than a path may be", t + L"\\" + std::wstring(240, L'x') + L"\\y", false, ERROR_FILENAME_EXCED_RANGE,
       L"", t + L"\\" + std::wstring(240, L'x')},
      // Never turned into a folder under the current drive.
      {"UNC path", L"\\\\" + server + L"\\share\\a\\b", false, ERROR_CANNOT_MAKE, L"", drive + L"\\" + server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A start value that no case expects, so the cases with error 0 prove that the function writes
    // the code on success too.
    DWORD error = 0xDEAD;
    EXPECT_EQ(Halden::CreateDirectoryRecursive(c.input.c_str(), &error), c.result);
    EXPECT_EQ(error, c.error);
    if (!c.folderAfter.empty()) {
      EXPECT_TRUE(IsFolder(c.folderAfter));
    }
    if (!c.absentAfter.empty()) {
      EXPECT_FALSE(Exists(c.absentAfter));
    }
  }
  // The two cases that run into this file must not have put a folder in its place.
  EXPECT_FALSE(IsFolder(temp.File(L"file.txt")));

  DWORD error = 0;
  EXPECT_FALSE(Halden::CreateDirectoryRecursive(nullptr, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The error pointer is optional.
  EXPECT_TRUE(Halden::CreateDirectoryRecursive(temp.File(L"no\\error\\wanted").c_str(), nullptr));
}

TEST(FileHelpersTest, DirectoryExists) {
  ZyrTest::TempFolder temp;
  ASSERT_TRUE(ZyrTest::WriteFileBytes(temp.File(L"file.txt"), "x"));
  struct Case {
    std::wstring path;
    bool expected;
  };
  const Case cases[] = {
      {temp.Path(), true},
      {temp.Path() + L"\\", true},
      {temp.File(L"file.txt"), false},
      {temp.File(L"missing"), false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Halden::DirectoryExists(c.path.c_str()), c.expected) << c.path.c_str();
  EXPECT_FALSE(Halden::DirectoryExists(nullptr));
}

TEST(FileHelpersTest, ModuleFolderAndName) {
  const std::wstring programFolder = ZyrTest::TestBinaryDir();

  wchar_t buffer[MAX_PATH] = {};
  // A null module means the running program. The last argument decides whether the folder ends in
  // a backslash.
  ASSERT_TRUE(Halden::GetModuleFileDir(nullptr, buffer, MAX_PATH, false));
  EXPECT_EQ(std::wstring(buffer), programFolder);
  ASSERT_TRUE(Halden::GetModuleFileDir(nullptr, buffer, MAX_PATH, true));
  EXPECT_EQ(std::wstring(buffer), programFolder + L"\\");
  // A buffer too small for the whole name gives no folder at all.
  wchar_t small[8] = {};
  // Eight characters can already hold a drive and a backslash, so a path cut off there could pass
  // for a folder; the call must fail instead.
  EXPECT_FALSE(Halden::GetModuleFileDir(nullptr, small, 8, false));

  std::wstring folder;
  ASSERT_TRUE(Halden::GetModuleDirectory(&folder, true));
  EXPECT_EQ(folder, programFolder + L"\\");
  ASSERT_TRUE(Halden::GetModuleDirectory(&folder, false));
  EXPECT_EQ(folder, programFolder);

  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::wstring name;
  // kernel32.dll is loaded in every Windows process, so its handle can be asked for without
  // loading or freeing anything. The name is optional, as the call with nullptr below shows.
  ASSERT_TRUE(Halden::GetModuleDirAndName(::GetModuleHandleW(L"kernel32.dll"), &folder, false, &name));
  EXPECT_EQ(Lower(folder), Lower(system));
  EXPECT_EQ(Lower(name), L"kernel32.dll");
  ASSERT_TRUE(Halden::GetModuleDirAndName(::GetModuleHandleW(L"kernel32.dll"), &folder, true, nullptr));
  EXPECT_EQ(Lower(folder), Lower(system) + L"\\");
}

}  // namespace
