// CreateKey and InitialiseDB work on the framework's own CORE values and the
// machine's key container: each test sets DBPath to a folder of its own and
// puts DBPath and DataStore back afterwards.

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InstallHelperLibrary.h"
#include "TestSupport.h"
#include "UniqueHandle.h"
#include "ZyrConstants.h"
#include "ZyrJsonFormat.h"
#include "ZyrPersistenceData.h"

namespace {

using InstallHelperTest::Library;

// A value of HKLM CORE (64-bit view) set for the test and put back after.
class CoreValueScope {
 public:
  explicit CoreValueScope(const std::wstring& name) : name_(name) {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kCoreKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, nullptr, &bytes) != 0) return;
    saved_.resize(bytes);
    existed_ = RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, saved_.data(), &bytes) == 0;
  }
  ~CoreValueScope() {
    Halden::UniqueRegKey key;
    if (Create(&key) != 0) return;
    if (existed_) {
      RegSetValueExW(key.Get(), name_.c_str(), 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    } else {
      RegDeleteValueW(key.Get(), name_.c_str());
    }
  }
  CoreValueScope(const CoreValueScope&) = delete;
  CoreValueScope& operator=(const CoreValueScope&) = delete;

  bool SetText(const std::wstring& text) const {
    Halden::UniqueRegKey key;
    return Create(&key) == 0 &&
           RegSetValueExW(key.Get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == 0;
  }
  void Delete() const {
    Halden::UniqueRegKey key;
    if (Create(&key) == 0) RegDeleteValueW(key.Get(), name_.c_str());
  }
  std::vector<BYTE> Read() const {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kCoreKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return {};
    std::vector<BYTE> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, nullptr, data.data(), &bytes) != 0) return {};
    data.resize(bytes);
    return data;
  }

 private:
  LONG Create(Halden::UniqueRegKey* key) const {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, Zyr::kCoreKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                           nullptr, key->Put(), nullptr);
  }

  std::wstring name_;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> saved_;
};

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
  CoreValueScope dbPath_{Zyr::kValueDBPath};
  CoreValueScope dataStore_{Zyr::kValueDataStore};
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
    CoreValueScope dbPath(Zyr::kValueDBPath);
    CoreValueScope dataStore(Zyr::kValueDataStore);
    if (c.deleteKey) dataStore.Delete();
    if (c.deleteFolder) dbPath.Delete();
    EXPECT_NE(library_.initialiseDB(), 0u) << c.label;
    EXPECT_FALSE(FileExists(folder_.File(Zyr::kStoreFileName))) << c.label;
    EXPECT_EQ(FileExists(rootStore), rootStoreBefore) << c.label;
  }
}

}  // namespace
