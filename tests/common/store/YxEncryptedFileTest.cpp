#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchStore.h"
#include "TestSupport.h"
#include "store/YxEncryptedFile.h"

namespace {

using ZyrTest::ScratchStore;

CYxCrypt::ByteBuffer Buffer(const std::vector<BYTE>& bytes) { return std::make_shared<std::vector<BYTE>>(bytes); }

std::string AsBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(CYxEncryptedFile, FileHoldsOnlyTheCipherOfTheText) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::wstring path = store.Folder() + L"\\data.dat";
  const std::wstring text = L"{ \"oobe\":{\"oobestate\":\"2\"} }";  // 29 characters, 58 bytes
  CYxEncryptedFile file(Buffer(store.KeyBlob()));
  ASSERT_EQ(file.GetInitResult(), 0);
  ASSERT_EQ(file.WriteFileData(path, text), 0);

  std::string onDisk;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &onDisk));
  EXPECT_EQ(onDisk.size(), 64u);
  EXPECT_EQ(onDisk.find(AsBytes(L"oobe")), std::string::npos);

  // A second object, as another process would make it, reads it back.
  std::wstring back;
  ASSERT_EQ(CYxEncryptedFile(Buffer(store.KeyBlob())).ReadFileData(path, back), 0);
  EXPECT_EQ(back, text);
}

TEST(CYxEncryptedFile, ReadFailuresTellWhetherTheFileWasReadWhole) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::wstring good = store.Folder() + L"\\good.dat";
  CYxEncryptedFile file(Buffer(store.KeyBlob()));
  ASSERT_EQ(file.WriteFileData(good, std::wstring(L"a text of some length, more than one block")), 0);
  std::string cipher;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(good, &cipher));
  // The cipher carries no check of its own: whole blocks of anything, or a
  // last block damaged at random, decrypt under some keys (about one in 256)
  // to a text with valid padding, which only the store's parser then refuses.
  // The cases below fail under every key: a damaged last byte of the block
  // before the last moves the padding length out of range.
  std::string paddingDamaged = cipher;
  paddingDamaged[paddingDamaged.size() - 17] ^= 0x40;

  struct Case {
    const wchar_t* name;
    const std::string* contents;  // null: no file
    int fileResult;
  };
  const std::string emptyBytes;
  const std::string garbage = "{ \"oobe\":{} } in the clear";
  const std::string truncated = cipher.substr(0, cipher.size() - 5);
  Case cases[] = {
      {L"missing", nullptr, ERROR_FILE_NOT_FOUND},
      {L"empty", &emptyBytes, 0},
      {L"garbage", &garbage, 0},
      {L"truncated", &truncated, 0},
      {L"padding damaged", &paddingDamaged, 0},
  };
  for (const Case& c : cases) {
    const std::wstring path = store.Folder() + L"\\" + c.name + L".dat";
    if (c.contents != nullptr) {
      ASSERT_TRUE(ZyrTest::WriteFileBytes(path, *c.contents)) << c.name;
    }
    std::wstring text = L"untouched";
    int fileResult = -1;
    EXPECT_EQ(file.ReadFileData(path, text, &fileResult), 6001) << c.name;
    EXPECT_EQ(fileResult, c.fileResult) << c.name;
    EXPECT_EQ(text, L"untouched") << c.name;
  }
}

TEST(CYxEncryptedFile, FailedWritesKeepTheOldFile) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::wstring path = store.Folder() + L"\\data.dat";
  ASSERT_EQ(CYxEncryptedFile(Buffer(store.KeyBlob())).WriteFileData(path, std::wstring(L"old")), 0);
  std::string before;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &before));

  CYxEncryptedFile good(Buffer(store.KeyBlob()));
  EXPECT_EQ(good.WriteFileData(path, std::wstring()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(good.WriteFileData(path, nullptr, 4), ERROR_INVALID_PARAMETER);

  // A key that does not import: the object is made, every operation fails.
  std::vector<BYTE> shortKey = store.KeyBlob();
  shortKey.resize(10);
  CYxEncryptedFile bad(Buffer(shortKey));
  EXPECT_EQ(bad.GetInitResult(), ERROR_INTERNAL_ERROR);
  EXPECT_EQ(bad.WriteFileData(path, std::wstring(L"new")), 6000);
  std::wstring text;
  EXPECT_EQ(bad.ReadFileData(path, text), 6001);

  std::string after;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &after));
  EXPECT_EQ(after, before);
}

}  // namespace
