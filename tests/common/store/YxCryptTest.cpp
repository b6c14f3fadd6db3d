/*
 * Follows the store's key from its making to its use. CreateDatabaseKey keeps a wrapped AES key
 * under a registry root, ScratchStore hands that wrap out as KeyBlob, and CYxCrypt or
 * CYxEncryptedFile must import it before they can encrypt or decrypt. The RSA pair that unwraps it
 * lives in a machine key container shared by all stores, so a wrap and the container have to stay
 * in step. Tests that start from a ready key check KeyResult first, since nothing after it means
 * much without one.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "ScratchStore.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "store/YXCrypt.h"
#include "store/YxCryptKeyGenerate.h"
#include "store/YxEncryptedFile.h"
#include "store/StoreConstants.h"

namespace {

using ZyrTest::ScratchStore;

// Copies the bytes, so the buffer owns its contents and does not change with the vector it came
// from.
CYxCrypt::ByteBuffer Buffer(const std::vector<BYTE>& bytes) { return std::make_shared<std::vector<BYTE>>(bytes); }

TEST(CreateDatabaseKey, KeepsAWrappedAes256KeyOf140Bytes) {
  ScratchStore store(ScratchStore::Key::kNone);
  ASSERT_TRUE(store.KeyBlob().empty());
  ASSERT_EQ(CreateDatabaseKey(store.Root()), 0);

  const std::vector<BYTE> blob = store.KeyBlob();
  // 8 bytes of BLOBHEADER, 4 of ALG_ID and 128 of RSA-encrypted key make 140; 128 bytes is what a
  // 1024-bit pair yields.
  ASSERT_EQ(blob.size(), 140u);
  const BLOBHEADER* header = reinterpret_cast<const BLOBHEADER*>(blob.data());
  EXPECT_EQ(header->bType, SIMPLEBLOB);
  // The header names the algorithm of the key inside; the ALG_ID right behind the header names the
  // one that wrapped it.
  EXPECT_EQ(header->aiKeyAlg, static_cast<ALG_ID>(CALG_AES_256));
  EXPECT_EQ(*reinterpret_cast<const ALG_ID*>(blob.data() + sizeof(BLOBHEADER)), static_cast<ALG_ID>(CALG_RSA_KEYX));

}

TEST(CYxCrypt, EncryptsAnyLengthIntoWholeBlocksAndDecryptsItBack) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  CYxCrypt crypt;
  ASSERT_EQ(crypt.Init(Buffer(store.KeyBlob())), 0);

  const DWORD lengths[] = {1, 4, 15, 16, 17, 32, 33, 1000};
  for (DWORD length : lengths) {
    std::vector<BYTE> plain(length);
    for (DWORD i = 0; i < length; ++i) plain[i] = static_cast<BYTE>(i * 7 + 1);
    CYxCrypt::ByteBuffer cipher;
    DWORD cipherLength = 0;
    ASSERT_EQ(crypt.EncryptData(plain.data(), length, cipher, cipherLength), 0) << length;
    // Padding adds 1 to 16 bytes, so a length that is already whole blocks gains another: 15 gives
    // 16, 16 gives 32, 33 gives 48 and 1000 gives 1008.
    EXPECT_EQ(cipherLength, 16 * (length / 16 + 1)) << length;
    ASSERT_EQ(cipher->size(), cipherLength);
    CYxCrypt::ByteBuffer back;
    DWORD backLength = 0;
    ASSERT_EQ(crypt.DecryptData(cipher->data(), cipherLength, back, backLength), 0) << length;
    // Only the first backLength bytes are text; the buffer itself may be longer.
    EXPECT_EQ(std::vector<BYTE>(back->begin(), back->begin() + backLength), plain) << length;
  }

  std::wstring cipherText;
  std::wstring plainText;
  // The string form carries raw cipher bytes two to a wchar_t, so 16 bytes come out as 8
  // characters. They may include zeros: go by size(), not by a terminator.
  ASSERT_EQ(crypt.EncryptData(std::wstring(L"{ }"), cipherText), 0);
  EXPECT_EQ(cipherText.size(), 8u);  // 6 bytes -> one block
  ASSERT_EQ(crypt.DecryptData(cipherText, plainText), 0);
  EXPECT_EQ(plainText, L"{ }");

  CYxCrypt::ByteBuffer unused;
  DWORD unusedLength = 0;
  const BYTE one = 1;
  // The object holds a working key here, so these codes come from the argument checks and not from
  // a missing key.
  EXPECT_EQ(crypt.EncryptData(nullptr, 4, unused, unusedLength), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(crypt.EncryptData(&one, 0, unused, unusedLength), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(crypt.DecryptData(&one, 0, unused, unusedLength), ERROR_INVALID_PARAMETER);
}

TEST(CYxCrypt, RefusesAWrappedKeyThatIsNotExactlyAWrapOfThisMachine) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::vector<BYTE> good = store.KeyBlob();
  std::vector<BYTE> longer = good;
  longer.push_back(0);
  std::vector<BYTE> damaged = good;
  // Byte 60 lies behind the 12 bytes of header and ALG_ID, so the blob still looks right and only
  // unwrapping it can show the damage.
  damaged[60] ^= 0x5A;
  std::vector<BYTE> random(140);
  // The pattern is fixed, so every run sees the same bytes. It starts with 7, which is not
  // SIMPLEBLOB, so this blob is already wrong in its header.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<BYTE>(i * 31 + 7);
  std::vector<BYTE> randomWithHeader = random;
  // With the 12 good leading bytes in place, only the encrypted part is wrong.
  std::copy(good.begin(), good.begin() + 12, randomWithHeader.begin());

  struct Case {
    const char* name;
    CYxCrypt::ByteBuffer key;
    // A missing buffer is told apart from one whose contents do not import: the first gives
    // ERROR_INVALID_STATE, the others ERROR_INTERNAL_ERROR.
    int expected;
  } cases[] = {
      {"no buffer", nullptr, ERROR_INVALID_STATE},
      {"empty", Buffer({}), ERROR_INTERNAL_ERROR},
      {"10 bytes", Buffer(std::vector<BYTE>(good.begin(), good.begin() + 10)), ERROR_INTERNAL_ERROR},
      {"139 bytes", Buffer(std::vector<BYTE>(good.begin(), good.end() - 1)), ERROR_INTERNAL_ERROR},
      {"141 bytes", Buffer(longer), ERROR_INTERNAL_ERROR},
      {"random", Buffer(random), ERROR_INTERNAL_ERROR},
      {"random behind a good header", Buffer(randomWithHeader), ERROR_INTERNAL_ERROR},
      {"damaged", Buffer(damaged), ERROR_INTERNAL_ERROR},
      {"good", Buffer(good), 0},
  };
  const BYTE data[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    CYxCrypt crypt;
    EXPECT_EQ(crypt.Init(c.key), c.expected) << c.name;
    if (c.expected == 0) continue;
    CYxCrypt::ByteBuffer out;
    DWORD outLength = 0;
    // The arguments are good, so the refusal shows that a failed Init leaves the object without a
    // key.
    EXPECT_EQ(crypt.EncryptData(data, sizeof(data), out, outLength), ERROR_INVALID_STATE) << c.name;
    EXPECT_EQ(crypt.DecryptData(data, sizeof(data), out, outLength), ERROR_INVALID_STATE) << c.name;
  }
}

TEST(CreateDatabaseKey, ANewKeyMakesEarlierFilesUnreadable) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::vector<BYTE> first = store.KeyBlob();
  const std::wstring path = store.Folder() + L"\\data.dat";
  const std::wstring written = L"written under the first key";
  ASSERT_EQ(CYxEncryptedFile(Buffer(first)).WriteFileData(path, written), 0);

  // Same root as before, so the new wrap takes the place of the first one; the test keeps its own
  // copy of that in first.
  ASSERT_EQ(CreateDatabaseKey(store.Root()), 0);
  const std::vector<BYTE> second = store.KeyBlob();
  ASSERT_EQ(second.size(), 140u);
  EXPECT_NE(second, first);
  // The starting values make it visible whether the call set its outputs. fileResult must become 0
  // even when decryption fails, because the file itself was read whole.
  std::wstring text = L"untouched";
  int fileResult = -1;
  const int result = CYxEncryptedFile(Buffer(second)).ReadFileData(path, text, &fileResult);
  EXPECT_EQ(fileResult, 0);
  // The padding tells a wrong key, except under about one key in 256: then
  // the text comes out as noise, which the store's parser refuses.
  if (result == 0) {
    EXPECT_NE(text, written);
  } else {
    EXPECT_EQ(result, 6001);
    EXPECT_EQ(text, L"untouched");
  }
}

TEST(CreateDatabaseKey, AKeyThatCannotBeKeptDestroysNothing) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  const std::vector<BYTE> kept = store.KeyBlob();
  const std::wstring path = store.Folder() + L"\\data.dat";
  const std::wstring text = L"written under the kept key";
  ASSERT_EQ(CYxEncryptedFile(Buffer(kept)).WriteFileData(path, text), 0);

  // A root where the CORE key cannot be made (a key deleted while open):
  // nothing is generated.
  const std::wstring parent = L"SOFTWARE\\ZYRTest";
  // A name of its own keeps this key apart from those of other runs under the same parent.
  const std::wstring leaf = ZyrTest::UniqueName(L"gone");
  Halden::UniqueRegKey gone;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (parent + L"\\" + leaf).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, gone.Put(), nullptr),
            ERROR_SUCCESS);
  {
    Halden::UniqueRegKey parentKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, parentKey.Put()),
              ERROR_SUCCESS);
    // Deletion goes by the parent and the leaf name while gone keeps its handle open. The handle
    // then refers to a deleted key, under which no subkey can be created.
    ASSERT_EQ(RegDeleteKeyExW(parentKey.Get(), leaf.c_str(), KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  }
  EXPECT_NE(CreateDatabaseKey(gone.Get()), 0);

  std::wstring back;
  ASSERT_EQ(CYxEncryptedFile(Buffer(kept)).ReadFileData(path, back), 0);
  EXPECT_EQ(back, text);

  // Nor does a new key elsewhere take the container's pair away: the kept
  // wrap still decrypts what was written under it.
  ScratchStore another;
  ASSERT_EQ(another.KeyResult(), 0);
  ASSERT_EQ(CYxEncryptedFile(Buffer(kept)).ReadFileData(path, back), 0);
  EXPECT_EQ(back, text);
}

TEST(CreateDatabaseKey, OpensTheContainerToEveryAccountForUseOnly) {
  ScratchStore store;
  ASSERT_EQ(store.KeyResult(), 0);
  Halden::UniqueCryptProv provider;
  // Opens the container without CRYPT_NEWKEYSET, so this succeeds only if making the store's key
  // has left one behind.
  ASSERT_TRUE(CryptAcquireContextW(provider.Put(), Zyr::kStoreKeyContainerName, nullptr, PROV_RSA_AES,
                                   CRYPT_MACHINE_KEYSET));
  DWORD size = 0;
  // The null buffer asks for the size alone; the second call fills a descriptor of that size.
  CryptGetProvParam(provider.Get(), PP_KEYSET_SEC_DESCR, nullptr, &size, DACL_SECURITY_INFORMATION);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> descriptor(size);
  ASSERT_TRUE(CryptGetProvParam(provider.Get(), PP_KEYSET_SEC_DESCR, descriptor.data(), &size,
                                DACL_SECURITY_INFORMATION));
  wchar_t* sddl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &sddl, nullptr));
  // The converted string is allocated with LocalAlloc; the owner frees it however the test ends.
  Halden::UniqueLocalMem sddlOwner(sddl);
  const std::wstring text = sddl;
  // In SDDL, A allows, GA is generic all and GR generic read; SY is SYSTEM, BA the administrators
  // and WD everyone.
  EXPECT_NE(text.find(L"(A;;GA;;;SY)"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"(A;;GA;;;BA)"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"(A;;GR;;;WD)"), std::wstring::npos) << text;
  // Searched without the start of the entry, so full access for everyone is found even if the
  // entry carries flags.
  EXPECT_EQ(text.find(L"GA;;;WD)"), std::wstring::npos) << text;
}

}  // namespace
