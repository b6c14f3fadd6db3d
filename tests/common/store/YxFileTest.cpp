#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "store/YxFile.h"

namespace {

using ZyrTest::TempFolder;

using ZyrTest::FolderEntries;

std::string Bytes(const CYxFile::ByteBuffer& data, DWORD length) {
  return data ? std::string(reinterpret_cast<const char*>(data->data()), length) : std::string();
}

std::string FileBytesOr(const std::wstring& path, const std::string& missing) {
  std::string bytes;
  return ZyrTest::ReadFileBytes(path, &bytes) ? bytes : missing;
}

// A writer whose temporary files get the names a test gives first; after
// them fresh ones, or (when none are left to give) the last name again, as
// when every name it could use were taken.
class CYxFileWithNames : public CYxFile {
 public:
  CYxFileWithNames(std::vector<std::wstring> names, bool thenFresh)
      : names_(std::move(names)), thenFresh_(thenFresh) {}
  size_t NamesGiven() const { return given_; }

 protected:
  bool NewTemporaryName(std::wstring& name) override {
    ++given_;
    if (next_ < names_.size()) {
      name = names_[next_++];
      return true;
    }
    if (thenFresh_) return CYxFile::NewTemporaryName(name);
    name = names_.back();
    return true;
  }

 private:
  std::vector<std::wstring> names_;
  bool thenFresh_;
  size_t next_ = 0;
  size_t given_ = 0;
};

bool PlantHardLink(const std::wstring& folder, const std::wstring& linkName, const std::wstring& target) {
  return CreateHardLinkW((folder + L"\\" + linkName).c_str(), (folder + L"\\" + target).c_str(), nullptr) != FALSE;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Starts a program of the host system (Wine maps its root to Z:) in folder.
// Wine gives no handle to wait on: callers poll for what it does.
bool StartHostProgram(const std::wstring& program, std::wstring commandLine, const std::wstring& folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW((L"Z:\\bin\\" + program).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    return false;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return true;
}

bool Visible(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A symbolic link named linkName in folder to target (a path relative to
// folder). Wine 8's CreateSymbolicLinkW makes nothing and reports success;
// there a link of the host's file system is what a planted link is, and
// Wine follows it as Windows follows a symbolic link.
bool PlantSymbolicLink(const std::wstring& folder, const std::wstring& linkName, const std::wstring& target) {
  const std::wstring link = folder + L"\\" + linkName;
  std::wstring windowsTarget = target;
  std::replace(windowsTarget.begin(), windowsTarget.end(), L'/', L'\\');
  CreateSymbolicLinkW(link.c_str(), windowsTarget.c_str(), 0);
  if (Visible(link)) return true;
  if (!UnderWine() || !StartHostProgram(L"ln", L"ln -s " + target + L" " + linkName, folder)) return false;
  return ZyrTest::WaitFor([&link] { return Visible(link); }, 10000);
}

// Removes such a link while its target is there. Under Wine, DeleteFileW
// of a host link deletes its target and leaves the link.
bool RemoveSymbolicLink(const std::wstring& folder, const std::wstring& linkName) {
  const std::wstring link = folder + L"\\" + linkName;
  if (!UnderWine()) return DeleteFileW(link.c_str()) != FALSE;
  if (!StartHostProgram(L"rm", L"rm -f " + linkName, folder)) return false;
  return ZyrTest::WaitFor([&link] { return !Visible(link); }, 10000);
}

TEST(CYxFile, ReadTellsAMissingFileFromOneThatCannotBeRead) {
  TempFolder folder;
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"locked.dat"), "abc"));
  Halden::UniqueFile exclusive(
      CreateFileW(folder.File(L"locked.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(exclusive);
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"empty.dat"), ""));
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"five.dat"), std::string("a\0b\xff" "c", 5)));

  struct Case {
    std::wstring path;
    int expected;
    std::string contents;
  } cases[] = {
      {L"", ERROR_INVALID_PARAMETER, ""},
      {folder.File(L"missing.dat"), ERROR_FILE_NOT_FOUND, ""},
      {folder.File(L"no-folder\\missing.dat"), ERROR_FILE_NOT_FOUND, ""},
      {folder.File(L"locked.dat"), ERROR_READ_FAULT, ""},
      {folder.File(L"empty.dat"), 0, ""},
      {folder.File(L"five.dat"), 0, std::string("a\0b\xff" "c", 5)},
  };
  for (const Case& c : cases) {
    CYxFile file;
    CYxFile::ByteBuffer data;
    DWORD length = 12345;
    EXPECT_EQ(file.ReadFromFile(c.path, data, length), c.expected) << c.path;
    if (c.expected == 0) {
      EXPECT_EQ(Bytes(data, length), c.contents) << c.path;
    }
  }

  std::wstring text = L"untouched";
  EXPECT_EQ(CYxFile().ReadFromFile(folder.File(L"empty.dat"), text), ERROR_READ_FAULT);
  EXPECT_EQ(text, L"untouched");
}

TEST(CYxFile, WriteCreatesOrReplacesTheWholeFileAndLeavesNothingElse) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  const std::string first(5000, 'x');
  const std::string second = "short";
  CYxFile file;
  ASSERT_EQ(file.WriteToFile(path, reinterpret_cast<const BYTE*>(first.data()), static_cast<DWORD>(first.size())), 0);
  ASSERT_EQ(file.WriteToFile(path, reinterpret_cast<const BYTE*>(second.data()), static_cast<DWORD>(second.size())),
            0);
  std::string onDisk;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk));
  EXPECT_EQ(onDisk, second);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::wstring>{L"store.dat"});
}

TEST(CYxFile, WriteReplacesTheFileInsteadOfRewritingItInPlace) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  const std::string before(4096, 'o');
  const std::string after(100, 'n');
  ASSERT_TRUE(ZyrTest::WriteFileBytes(path, before));
  // A reader that holds the file open (sharing delete, as every store handle
  // must) keeps seeing the old contents whole: the old file was never
  // truncated or overwritten, so a save cut short cannot tear it.
  Halden::UniqueFile reader(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader);

  // Every save goes on while the old file is held: none leaves the backup's
  // name taken.
  for (int save = 0; save < 3; ++save) {
    ASSERT_EQ(
        CYxFile().WriteToFile(path, reinterpret_cast<const BYTE*>(after.data()), static_cast<DWORD>(after.size())), 0)
        << save;
  }

  std::string seenByReader(before.size() + 10, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(reader.Get(), &seenByReader[0], static_cast<DWORD>(seenByReader.size()), &read, nullptr));
  seenByReader.resize(read);
  EXPECT_EQ(seenByReader, before);
  std::string onDisk;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk));
  EXPECT_EQ(onDisk, after);
  reader.Reset();
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::wstring>{L"store.dat"});
}

TEST(CYxFile, RefusedArgumentsAndMissingFoldersWriteNothing) {
  TempFolder folder;
  const std::string data = "new contents";
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
  const DWORD length = static_cast<DWORD>(data.size());
  struct Case {
    std::wstring path;
    const BYTE* data;
    DWORD length;
    int expected;
  } cases[] = {
      {L"", bytes, length, ERROR_INVALID_PARAMETER},
      {folder.File(L"a.dat"), nullptr, length, ERROR_INVALID_PARAMETER},
      {folder.File(L"a.dat"), bytes, 0, ERROR_INVALID_PARAMETER},
      {folder.File(L"no-folder\\a.dat"), bytes, length, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CYxFile().WriteToFile(c.path, c.data, c.length), c.expected) << c.path;
  }
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());
}

TEST(CYxFile, AFileThatCannotBeReplacedStaysAsItWas) {
  struct Case {
    const char* name;
    // Makes the file impossible to replace; returns what undoes that.
    std::function<std::function<void()>(const std::wstring&)> block;
  } cases[] = {
      {"held open without delete sharing",
       [](const std::wstring& path) -> std::function<void()> {
         auto file = std::make_shared<Halden::UniqueFile>(CreateFileW(
             path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
         return [file] { file->Reset(); };
       }},
      {"read-only",
       [](const std::wstring& path) -> std::function<void()> {
         SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
         return [path] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); };
       }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::wstring path = folder.File(L"store.dat");
    ASSERT_TRUE(ZyrTest::WriteFileBytes(path, "old contents")) << c.name;
    std::function<void()> undo = c.block(path);
    const std::string data = "new contents";
    EXPECT_EQ(CYxFile().WriteToFile(path, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
              ERROR_WRITE_FAULT)
        << c.name;
    undo();
    std::string onDisk;
    ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk)) << c.name;
    EXPECT_EQ(onDisk, "old contents") << c.name;
    // Its temporary file is gone, and no backup is left beside the file.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::wstring>{L"store.dat"}) << c.name;
  }
}

TEST(CYxFile, TheBackupIsPutBackAndTheTemporariesOfDeadSavesAreRemoved) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  // A save died inside its replace: only the backup holds the file.
  ASSERT_TRUE(ZyrTest::WriteFileBytes(CYxFile::BackupPathOf(path), "old contents"));
  ASSERT_EQ(CYxFile().RestoreBackup(path, false), 0);
  // Or an empty placeholder stands in its place, held open by another.
  ASSERT_TRUE(ZyrTest::WriteFileBytes(CYxFile::BackupPathOf(path), "older contents"));
  std::string onDisk;
  {
    ASSERT_TRUE(ZyrTest::WriteFileBytes(path, ""));
    Halden::UniqueFile placeholder(CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(placeholder);
    ASSERT_EQ(CYxFile().RestoreBackup(path, true), 0);
  }
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk));
  EXPECT_EQ(onDisk, "older contents");
  EXPECT_NE(CYxFile().RestoreBackup(path, false), 0);  // no backup now

  // Temporary files of saves by processes that are gone (named at random,
  // or after the process by earlier versions), one of a writer still at
  // work (held open), and files that only look alike.
  for (const wchar_t* name :
       {L"store.dat.123.new", L"store.dat.4567.new", L"store.dat.0f1e2d3c4b5a69788796a5b4c3d2e1f0.new",
        L"store.dat.live.new", L"store.dat.new", L"other.dat.123.new", L"store.dat.99.old", L"store.dat.777.new",
        L"store.dat.12.3.del", L"store.dat.12.del", L"store.dat..3.del", L"store.dat.12.3.new"}) {
    ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(name), "x"));
  }
  Halden::UniqueFile live(
      CreateFileW(folder.File(L"store.dat.777.new").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(live);
  EXPECT_EQ(CYxFile().RemoveLeftoverTemporaries(path), 4);
  live.Reset();
  std::vector<std::wstring> left = FolderEntries(folder.Path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::wstring>{L"other.dat.123.new", L"store.dat", L"store.dat..3.del",
                                             L"store.dat.12.3.new", L"store.dat.12.del", L"store.dat.777.new",
                                             L"store.dat.99.old", L"store.dat.live.new", L"store.dat.new"}));
}

// The folder lets every account add files and the writer may be SYSTEM:
// whatever stands where its temporary file would go is left as it is, and
// the write goes to another name.
TEST(CYxFile, AWriteNeverGoesThroughWhatOthersPutWhereItsTemporaryFileWouldBe) {
  struct Case {
    const char* name;
    // Puts something at the name in the folder; target is a file elsewhere
    // (relative to the folder) that others want overwritten. False when it
    // cannot be made here.
    std::function<bool(const std::wstring& folder, const std::wstring& name, const std::wstring& target)> plant;
    bool thenFresh;  // false: every name the writer can get is taken
    // Removes what plant made, when the folder's removal cannot.
    std::function<bool(const std::wstring& folder, const std::wstring& name)> unplant;
  } cases[] = {
      {"hard link to a file elsewhere", PlantHardLink, true},
      {"symbolic link to a file elsewhere", PlantSymbolicLink, true, RemoveSymbolicLink},
      {"file put there by another",
       [](const std::wstring& folder, const std::wstring& name, const std::wstring&) {
         return ZyrTest::WriteFileBytes(folder + L"\\" + name, "another's");
       },
       true},
      {"hard link at every name the writer can get", PlantHardLink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ASSERT_TRUE(CreateDirectoryW(folder.File(L"elsewhere").c_str(), nullptr));
    const std::wstring target = folder.File(L"elsewhere\\system.dat");
    ASSERT_TRUE(ZyrTest::WriteFileBytes(target, "system contents"));
    const std::wstring path = folder.File(L"store.dat");
    ASSERT_TRUE(ZyrTest::WriteFileBytes(path, "old contents"));
    const std::vector<std::wstring> planted = {L"00112233445566778899aabbccddeeff", L"ffeeddccbbaa99887766554433221100"};
    for (const std::wstring& name : planted) {
      ASSERT_TRUE(c.plant(folder.Path(), L"store.dat." + name + L".new", L"elsewhere/system.dat"));
    }
    std::string plantedBefore;
    ASSERT_TRUE(ZyrTest::ReadFileBytes(folder.File(L"store.dat." + planted[0] + L".new"), &plantedBefore));

    CYxFileWithNames writer(planted, c.thenFresh);
    const std::string data = "new contents";
    EXPECT_EQ(writer.WriteToFile(path, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
              c.thenFresh ? 0 : ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FileBytesOr(path, "missing"), c.thenFresh ? data : "old contents");
    EXPECT_EQ(FileBytesOr(target, "missing"), "system contents");
    for (const std::wstring& name : planted) {
      EXPECT_EQ(FileBytesOr(folder.File(L"store.dat." + name + L".new"), "missing"), plantedBefore);
    }
    // Taken names cost a try each, a bounded number in all.
    if (c.thenFresh) {
      EXPECT_EQ(writer.NamesGiven(), planted.size() + 1);
    } else {
      EXPECT_GT(writer.NamesGiven(), planted.size());
      EXPECT_LE(writer.NamesGiven(), 64u);
    }
    std::vector<std::wstring> left = FolderEntries(folder.Path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{L"elsewhere", L"store.dat", L"store.dat." + planted[0] + L".new",
                                               L"store.dat." + planted[1] + L".new"}));
    if (c.unplant) {
      for (const std::wstring& name : planted) EXPECT_TRUE(c.unplant(folder.Path(), L"store.dat." + name + L".new"));
    }
  }
}

// Each write's temporary file has a name of its own that no one can tell
// beforehand: not the process's id, not the same twice.
TEST(CYxFile, TemporaryFilesAreNamedAtRandom) {
  class Names : public CYxFile {
   public:
    using CYxFile::NewTemporaryName;
  } names;
  std::vector<std::wstring> seen;
  for (int i = 0; i < 32; ++i) {
    std::wstring name;
    ASSERT_TRUE(names.NewTemporaryName(name));
    EXPECT_EQ(name.size(), 32u) << name;
    EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef"), std::wstring::npos) << name;
    seen.push_back(name);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(CYxFile, TextIsWrittenAsItsCodeUnitsAndReadBack) {
  TempFolder folder;
  const std::wstring path = folder.File(L"text.dat");
  const std::wstring text = L"{ \"a\":\"\u00e9\u4e2d\" }";
  CYxFile file;
  ASSERT_EQ(file.WriteToFile(path, text), 0);
  std::string onDisk;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk));
  EXPECT_EQ(onDisk, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
  std::wstring back;
  ASSERT_EQ(file.ReadFromFile(path, back), 0);
  EXPECT_EQ(back, text);

  EXPECT_EQ(file.WriteToFile(path, std::wstring()), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(file.ReadFromFile(path, back), 0);
  EXPECT_EQ(back, text);
}

}  // namespace
