/*
 * Checks what starting a CZYRServiceModule does to the store file and to its key in the
 * configuration: when it refuses to start, when it keeps what it finds and when it begins anew.
 * The Started helper builds a module without apps, runs OnStart in its constructor and keeps the
 * result, so the tests look at the file, the key and the thread count afterwards. A test declares
 * its ScratchConfig before Started, so that the module is stopped before the configuration goes
 * away.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleTestDoubles.h"
#include "TestSupport.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"
#include "store/YxCryptKeyGenerate.h"
#include "ZYRServiceModule.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

namespace {

using ZyrTest::FakeFactory;
using ZyrTest::Journal;
using ZyrTest::ScratchConfig;

// Also true for a folder, which the relative path cases need, since there the path that must not
// appear is a folder.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Where "\zyrdata.dat" and a relative store path would end up for this process.
std::wstring FullPathOf(const std::wstring& path) {
  // Windows resolves against the current folder and drive: in C:\work, "x" becomes "C:\work\x" and
  // "\x" becomes "C:\x". The zeroed buffer gives an empty string if nothing is written.
  wchar_t full[MAX_PATH] = {};
  GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return full;
}

// One module from start to stop. The key callback keeps a pointer to this object, so it must not
// be copied or moved while the module exists.
struct Started {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<CZYRServiceModule> module;
  int keyCalls = 0;
  DWORD result = 0;

  // createKeyResult < 0: the real CreateDatabaseKey.
  Started(const ScratchConfig& config, int createKeyResult = -1) {
    auto factory = std::make_shared<FakeFactory>(0, journal);
    factory->auditResult = FakeFactory::Audit::kEmpty;  // no apps: only the store matters
    CZYRServiceModule::Options options;
    options.registryRoot = config.Root();
    options.createFactory = [factory] { return factory; };
    // Counts the calls and, for a result of 0 or more, returns it without touching the
    // configuration. A 0 thus claims success but writes no key, and any key found later was not
    // made by this callback.
    options.createDatabaseKey = [this, createKeyResult](HKEY root) {
      ++keyCalls;
      return createKeyResult < 0 ? CreateDatabaseKey(root) : createKeyResult;
    };
    module = std::make_shared<CZYRServiceModule>(options);
    // A failed start is kept in result and does not throw, so the module still exists and Stop
    // still calls OnStop on it.
    result = module->OnStart();
  }
  ~Started() { Stop(); }
  // Can be called twice: after an explicit Stop the pointer is null and the destructor's call
  // returns at once. The reference is dropped before the wait, because the module's thread may
  // still hold one of its own.
  void Stop() {
    if (!module) return;
    module->OnStop();
    module.reset();
    ZyrTest::WaitFor([] { return CThread::RunningThreadCount() == 0; }, 30000);
  }
};

TEST(CZYRServiceModuleDatabase, WithoutAUsableStoreFolderNothingIsDeletedOrCreated) {
  const std::wstring rootStore = FullPathOf(std::wstring(L"\\") + Zyr::kStoreFileName);
  // A unique name, so that no earlier run can have left a folder that would be mistaken for one
  // made here.
  const std::wstring relativeFolder = ZyrTest::UniqueName(L"zyrstore");
  struct Case {
    const char* label;
    bool setPath;
    std::wstring dbPath;
    std::wstring mustNotExist;
  } cases[] = {
      {"DBPath missing", false, L"", rootStore},
      {"DBPath empty", true, L"", rootStore},
      {"DBPath relative", true, relativeFolder, FullPathOf(relativeFolder)},
      {"DBPath rooted without a drive", true, L"\\" + relativeFolder, FullPathOf(L"\\" + relativeFolder)},
  };
  for (const Case& c : cases) {
    // Without this check a file that was there beforehand would be blamed on the module.
    ASSERT_FALSE(FileExists(c.mustNotExist)) << c.label;
    ScratchConfig config(false);
    if (c.setPath) {
      config.SetCoreText(Zyr::kValueDBPath, c.dbPath);
    } else {
      config.DeleteCoreValue(Zyr::kValueDBPath);
    }
    Started started(config, 0);
    EXPECT_EQ(started.result, static_cast<DWORD>(ERROR_INTERNAL_ERROR)) << c.label;
    // The refusal has to come before the key step: the callback would have reported success, so
    // only the count shows that it was not reached.
    EXPECT_EQ(started.keyCalls, 0) << c.label;
    EXPECT_TRUE(config.KeyBlob().empty()) << c.label;
    EXPECT_FALSE(FileExists(c.mustNotExist)) << c.label;
    // Covers the cases where the path is a folder. In the first two it already names the store
    // file, and the check above is the one that counts.
    EXPECT_FALSE(FileExists(c.mustNotExist + L"\\" + Zyr::kStoreFileName)) << c.label;
    // No module thread: the service runs idle.
    EXPECT_EQ(CThread::RunningThreadCount(), 0) << c.label;
  }
}

// The configuration has its usual key here, so the missing folder is what makes the start fail.
// The folder must not be created either.
TEST(CZYRServiceModuleDatabase, StoreFolderThatDoesNotExistFailsTheStart) {
  ScratchConfig config;
  const std::wstring missing = config.Folder().File(L"missing");
  config.SetCoreText(Zyr::kValueDBPath, missing);
  Started started(config, 0);
  EXPECT_EQ(started.result, static_cast<DWORD>(ERROR_INTERNAL_ERROR));
  EXPECT_FALSE(FileExists(missing));
  EXPECT_EQ(CThread::RunningThreadCount(), 0);
}

TEST(CZYRServiceModuleDatabase, ReadOnlyHandleKeepsTheStoreUntilTheModuleStops) {
  ScratchConfig config;
  // Taken before the start, to show that an existing key is left byte for byte as it was.
  const std::vector<BYTE> key = config.KeyBlob();
  Started started(config, 0);
  ASSERT_EQ(started.result, 0u);
  EXPECT_EQ(started.keyCalls, 0);
  EXPECT_EQ(config.KeyBlob(), key);
  // An empty store file was made.
  std::string bytes;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(config.StorePath(), &bytes));
  EXPECT_TRUE(bytes.empty());

  // Held: nobody gets it exclusively.
  Halden::UniqueFile exclusive(
      CreateFileW(config.StorePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(exclusive.IsValid());
  // A sharing violation shows that an open handle is the reason. A missing file or a refused
  // access would give another error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  started.Stop();
  // The same request with share mode 0 succeeds once the module has let go of its handle.
  exclusive.Reset(CreateFileW(config.StorePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(exclusive.IsValid()) << GetLastError();
}

TEST(CZYRServiceModuleDatabase, StoreSaveCanReplaceTheFileTheServiceHolds) {
  ScratchConfig config;
  Started started(config, 0);
  ASSERT_EQ(started.result, 0u);
  // What a store save does: a whole new file beside it, then a replace.
  const std::wstring temp = config.Folder().File(L"zyrdata.tmp");
  ASSERT_TRUE(ZyrTest::WriteFileBytes(temp, "new store"));
  // ReplaceFileW opens the replaced file with delete access, so this works only while the
  // service's handle shares that access.
  EXPECT_TRUE(ReplaceFileW(config.StorePath().c_str(), temp.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr,
                           nullptr))
      << GetLastError();
  std::string bytes;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(config.StorePath(), &bytes));
  EXPECT_EQ(bytes, "new store");
}

TEST(CZYRServiceModuleDatabase, MissingKeyDiscardsTheOldStoreAndMakesANewKey) {
  ScratchConfig config(false);
  ASSERT_TRUE(ZyrTest::WriteFileBytes(config.StorePath(), "encrypted under a lost key"));
  // No second argument, so the real CreateDatabaseKey runs and writes a key.
  Started started(config);
  ASSERT_EQ(started.result, 0u);
  EXPECT_EQ(started.keyCalls, 1);
  EXPECT_EQ(config.KeyBlob().size(), static_cast<size_t>(Zyr::kStoreKeyBlobBytes));
  std::string bytes;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(config.StorePath(), &bytes));
  // The file exists but is empty: the old content is gone, since the new key could not decrypt it.
  EXPECT_TRUE(bytes.empty());
}

TEST(CZYRServiceModuleDatabase, FailedKeyGenerationFailsTheStart) {
  ScratchConfig config(false);
  Started started(config, ERROR_ACCESS_DENIED);
  // The callback's ERROR_ACCESS_DENIED is not passed on; the caller sees the general error.
  EXPECT_EQ(started.result, static_cast<DWORD>(ERROR_INTERNAL_ERROR));
  EXPECT_EQ(started.keyCalls, 1);
  EXPECT_TRUE(config.KeyBlob().empty());
  EXPECT_EQ(CThread::RunningThreadCount(), 0);
  // Creating the audit app would leave an entry, so an empty journal shows that the start ended
  // before any app work.
  EXPECT_TRUE(started.journal->Entries().empty());
}

}  // namespace
