// CreateKey and InitialiseDB work on the framework's own CORE values and the
// machine's key container: each test sets DBPath to a folder of its own and
// puts DBPath and DataStore back afterwards.

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MachineValueScope.h"
#include "InstallHelperLibrary.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace {

using InstallHelperTest::Library;


bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ZyrInstallHelperStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Bound());
    ASSERT_TRUE(dbPath_.SetText(folder_.Path()));
    // This process reads the store the way every other program does: the
    // framework's CORE values, afresh for each check.
    CZyrJsonFormat::SetProcessOptions(CZyrJsonFormat::Options());
    CZyrPersistenceData::ReleaseStore();
  }
  void TearDown() override { CZyrPersistenceData::ReleaseStore(); }

  // The initialisation time read from the store through the store accessor;
  // -1 when the store does not decrypt or has none.
  long long StoredInitialisationTime() {
    CZyrPersistenceData::ReleaseStore();
    CZyrPersistenceData store;
    std::wstring text;
    const int result = store.GetOobeParameter(Zyr::kStoreKeyInitializeDbTime, text);
    CZyrPersistenceData::ReleaseStore();
    if (result != 0 || text.empty()) return -1;
    return std::stoll(text);
  }

  Library library_;
  ZyrTest::TempFolder folder_;
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
};

TEST_F(ZyrInstallHelperStore, CreateKeyThenInitialiseDBLeavesAStoreThatDecryptsUnderTheNewKey) {
  EXPECT_EQ(library_.createKey(0, 0), 0u);
  const std::vector<BYTE> key = dataStore_.Read();
  EXPECT_EQ(key.size(), static_cast<size_t>(Zyr::kStoreKeyBlobBytes));

  const long long before = static_cast<long long>(_time64(nullptr));
  EXPECT_EQ(library_.initialiseDB(), 0u);
  const long long after = static_cast<long long>(_time64(nullptr));
  EXPECT_TRUE(FileExists(folder_.File(Zyr::kStoreFileName)));

  const long long stored = StoredInitialisationTime();
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, after);
  CZyrPersistenceData store;
  int oobeState = -1;
  int eulaState = -1;
  EXPECT_EQ(store.GetOobeState(oobeState), 0);
  EXPECT_EQ(store.GetEulaState(eulaState), 0);
  EXPECT_EQ(oobeState, 0);
  EXPECT_EQ(eulaState, 0);
}

TEST_F(ZyrInstallHelperStore, EachCallReadsTheKeyAndTheFolderAfresh) {
  ZyrTest::TempFolder second;
  ASSERT_EQ(library_.createKey(0, 0), 0u);
  const std::vector<BYTE> firstKey = dataStore_.Read();
  ASSERT_EQ(library_.initialiseDB(), 0u);
  ASSERT_GE(StoredInitialisationTime(), 0);

  // The installer runs again: a new key and another store folder.
  ASSERT_EQ(library_.createKey(7, 9), 0u);
  const std::vector<BYTE> secondKey = dataStore_.Read();
  EXPECT_EQ(secondKey.size(), static_cast<size_t>(Zyr::kStoreKeyBlobBytes));
  EXPECT_NE(secondKey, firstKey);
  ASSERT_TRUE(dbPath_.SetText(second.Path()));

  EXPECT_EQ(library_.initialiseDB(), 0u);
  EXPECT_TRUE(FileExists(second.File(Zyr::kStoreFileName)));
  EXPECT_GE(StoredInitialisationTime(), 0);
}

TEST_F(ZyrInstallHelperStore, InitialiseDBWithoutKeyOrFolderFailsAndWritesNoStore) {
  const std::wstring rootStore = std::wstring(L"C:\\") + Zyr::kStoreFileName;
  const bool rootStoreBefore = FileExists(rootStore);
  ASSERT_EQ(library_.createKey(0, 0), 0u);
  struct Case {
    const wchar_t* label;
    bool deleteKey;
    bool deleteFolder;
  };
  const Case cases[] = {
      {L"no DataStore", true, false},
      {L"no DBPath", false, true},
  };
  for (const Case& c : cases) {
    ZyrTest::MachineValueScope dbPath(Zyr::kCoreKeyPath, Zyr::kValueDBPath);
    ZyrTest::MachineValueScope dataStore(Zyr::kCoreKeyPath, Zyr::kValueDataStore);
    if (c.deleteKey) dataStore.Delete();
    if (c.deleteFolder) dbPath.Delete();
    EXPECT_NE(library_.initialiseDB(), 0u) << c.label;
    EXPECT_FALSE(FileExists(folder_.File(Zyr::kStoreFileName))) << c.label;
    EXPECT_EQ(FileExists(rootStore), rootStoreBefore) << c.label;
  }
}

}  // namespace
