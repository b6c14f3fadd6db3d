/*
 * Exercises the registry accessor CYXReg against scratch keys under HKEY_LOCAL_MACHINE. Helpers
 * that go around the accessor seed data or look at the outcome, so a mistake shared by its reads
 * and writes would still show. The results follow a pattern: 0 for success, ERROR_CANTOPEN when
 * the key cannot be opened and ERROR_CANTREAD when a value is missing or has another type. Outputs
 * are preset to markers to prove that failed reads do not change them. One test starts a second
 * thread, because waiting for a change blocks its caller.
 */
#include "config/YXReg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "RegistrySeed.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::KeyExists;
using ZyrTest::PeekValue;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedDword;
using ZyrTest::SeedKey;
using ZyrTest::SeedText;
using ZyrTest::SeedValue;

// A failed query counts as not running under WOW64.
bool IsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// This and the next two functions replace the system query, so that each possible answer can be
// tested on any machine.
BOOL WINAPI Wow64True(HANDLE, PBOOL wow64) {
  *wow64 = TRUE;
  return TRUE;
}
BOOL WINAPI Wow64False(HANDLE, PBOOL wow64) {
  *wow64 = FALSE;
  return TRUE;
}
BOOL WINAPI Wow64CallFails(HANDLE, PBOOL wow64) {
  *wow64 = TRUE;  // not to be trusted when the call fails
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(YXRegTest, The64BitViewIsChosenOnlyForA32BitProcessOn64BitWindows) {
  struct Case {
    const char* label;
    CYXReg::IsWow64ProcessFn query;
    REGSAM expected;
  } cases[] = {
      {"32-bit process on 64-bit Windows", Wow64True, KEY_WOW64_64KEY},
      {"native process", Wow64False, 0},
      {"query fails", Wow64CallFails, 0},
      {"query missing", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only a successful query that answers TRUE selects the 64-bit view. A failed or absent query
    // adds no flag, which leaves the process its default view.
    EXPECT_EQ(c.expected, CYXReg::ViewFlagsFor(c.query));
  }
  // The real process is checked against the live answer, so the expected flag depends on how the
  // test was built and where it runs.
  EXPECT_EQ(IsWow64() ? static_cast<REGSAM>(KEY_WOW64_64KEY) : 0, CYXReg().GetViewFlags());
}

TEST(YXRegTest, WritesCreateMissingKeysWithParents) {
  ScratchRegKey scratch;
  CYXReg reg;
  // Two levels are missing, so the first write has to create both; the second write finds the key
  // already there.
  const std::wstring path = scratch.Path() + L"\\deep\\er";

  EXPECT_EQ(0, reg.Write(path, L"Text", std::wstring(L"hello")));
  EXPECT_EQ(0, reg.Write(path, L"Number", DWORD{7}));

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(ERROR_SUCCESS, PeekValue(HKEY_LOCAL_MACHINE, path, L"Text", &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(std::wstring(L"hello"), std::wstring(reinterpret_cast<const wchar_t*>(data.data())));
  ASSERT_EQ(ERROR_SUCCESS, PeekValue(HKEY_LOCAL_MACHINE, path, L"Number", &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
}

// Needs a 64-bit (WOW64) prefix or Windows: in a 32-bit prefix both views are one.
TEST(YXRegTest, ReadsWritesAndDeletesWorkInThe64BitViewOnly) {
  // A 64-bit build always has both views to compare, while a 32-bit one has them only under WOW64.
  const bool process64 = sizeof(void*) == 8;
  if (!process64 && !IsWow64()) GTEST_SKIP() << "not 64-bit Windows: the registry has one view";
  ScratchRegKey scratch64(KEY_WOW64_64KEY);
  ScratchRegKey scratch32(KEY_WOW64_32KEY);
  CYXReg reg;

  const std::wstring written = scratch64.Path() + L"\\Written";
  ASSERT_EQ(0, reg.Write(written, L"Text", std::wstring(L"hello")));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, written, KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, written, KEY_WOW64_32KEY));

  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, scratch32.Path(), L"Only32", L"x", KEY_WOW64_32KEY));
  std::wstring text = L"untouched";
  // The key exists only in the 32-bit view, so the failure is in opening the key and not in
  // reading the value.
  EXPECT_EQ(ERROR_CANTOPEN, reg.Read(scratch32.Path(), L"Only32", text));
  EXPECT_EQ(L"untouched", text);

  // The same subkey path in both views: only the 64-bit one goes.
  const std::wstring parent = scratch64.Path();
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, parent + L"\\Task", KEY_WOW64_64KEY));
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, parent + L"\\Task", KEY_WOW64_32KEY));
  EXPECT_EQ(0, reg.DeleteSubKey(parent, L"Task"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, parent + L"\\Task", KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, parent + L"\\Task", KEY_WOW64_32KEY));
  HKEY cleanup = nullptr;
  // The Task key that survived in the 32-bit view is removed here together with its parent there.
  // The parent is addressed by the last part of its path, below the common test key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZYRTest", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &cleanup) == 0) {
    const std::wstring leaf = parent.substr(parent.find_last_of(L'\\') + 1);
    RegDeleteTreeW(cleanup, leaf.c_str());
    RegDeleteKeyExW(cleanup, leaf.c_str(), KEY_WOW64_32KEY, 0);
    RegCloseKey(cleanup);
  }
}

TEST(YXRegTest, TypedValuesReadBackAsWritten) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring& path = scratch.Path();

  // The mixed number has a bit set in each 32-bit half, so a value cut to 32 bits would read back
  // as 1. The mixed text has characters outside ASCII, which a narrow conversion would damage.
  struct Case {
    const wchar_t* name;
    DWORD dword;
    ULONGLONG qword;
    std::wstring text;
  } cases[] = {
      {L"Zeros", 0, 0, L""},
      {L"Maxima", 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, L"C:\\Program Files\\Ombrix Security\\ZYR"},
      {L"Mixed", 86400, 0x0000000100000001ull, L"Soci\u00e9t\u00e9 \u4e2d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name);
    const std::wstring base(c.name);
    // The suffixes D, Q and T give the three types separate value names, so no write replaces
    // another within a case.
    ASSERT_EQ(0, reg.Write(path, base + L"D", c.dword));
    ASSERT_EQ(0, reg.Write(path, base + L"Q", c.qword));
    ASSERT_EQ(0, reg.Write(path, base + L"T", c.text));
    // None of these presets equals an expected value, so even the zero and empty cases pass only
    // if the read stores its result.
    DWORD dword = 12345;
    ULONGLONG qword = 12345;
    std::wstring text = L"stale";
    EXPECT_EQ(0, reg.Read(path, base + L"D", dword));
    EXPECT_EQ(0, reg.Read(path, base + L"Q", qword));
    EXPECT_EQ(0, reg.Read(path, base + L"T", text));
    EXPECT_EQ(c.dword, dword);
    EXPECT_EQ(c.qword, qword);
    EXPECT_EQ(c.text, text);
  }
}

TEST(YXRegTest, ReadOfMissingOrOtherTypedValueFailsAndLeavesOutput) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring& path = scratch.Path();
  const ULONGLONG qword = 5;
  const BYTE blob[] = {1, 2, 3};
  ASSERT_EQ(ERROR_SUCCESS, SeedDword(HKEY_LOCAL_MACHINE, path, L"Dword", 1));
  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, path, L"Text", L"12"));
  ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, path, L"Qword", REG_QWORD, &qword, sizeof(qword)));
  ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, path, L"Binary", REG_BINARY, blob, sizeof(blob)));

  // Selects which overload of Read is called, independently of the type that was stored.
  enum Kind { kDword, kQword, kText, kBinary };
  struct Case {
    const wchar_t* key;  // relative to the scratch key
    const wchar_t* value;
    Kind readAs;
    int expected;
  } cases[] = {
      {L"", L"Dword", kText, ERROR_CANTREAD},   {L"", L"Text", kDword, ERROR_CANTREAD},
      {L"", L"Dword", kQword, ERROR_CANTREAD},  {L"", L"Qword", kDword, ERROR_CANTREAD},
      {L"", L"Text", kBinary, ERROR_CANTREAD},  {L"", L"Binary", kText, ERROR_CANTREAD},
      {L"", L"Missing", kText, ERROR_CANTREAD}, {L"", L"Missing", kBinary, ERROR_CANTREAD},
      {L"\\NoKey", L"Dword", kDword, ERROR_CANTOPEN},
  };
  // Types have to match exactly: the text "12" is not parsed into a number, and a DWORD is not
  // widened to a QWORD. Only the last case fails earlier, because its key does not exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.value << " as " << c.readAs);
    const std::wstring key = path + c.key;
    DWORD dword = 77;
    ULONGLONG qword = 77;
    std::wstring text = L"stale";
    auto untouched = std::make_shared<std::vector<BYTE>>(1, BYTE{9});
    CYXReg::ByteBuffer buffer = untouched;
    int result = 0;
    switch (c.readAs) {
      case kDword: result = reg.Read(key, c.value, dword); break;
      case kQword: result = reg.Read(key, c.value, qword); break;
      case kText: result = reg.Read(key, c.value, text); break;
      case kBinary: result = reg.Read(key, c.value, buffer); break;
    }
    EXPECT_EQ(c.expected, result);
    EXPECT_EQ(77u, dword);
    EXPECT_EQ(77u, qword);
    EXPECT_EQ(L"stale", text);
    // Compares the shared pointers, not the bytes, so replacing the buffer with an equal one would
    // also fail.
    EXPECT_EQ(untouched, buffer);
  }
}

TEST(YXRegTest, BinaryReadDeliversExactlyTheStoredBytes) {
  ScratchRegKey scratch;
  CYXReg reg;
  for (size_t size : {size_t{0}, size_t{5}, size_t{100}, size_t{140}, size_t{4097}}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    std::vector<BYTE> stored(size);
    // Neighbouring bytes differ, so a shifted or repeated block would show. The values wrap at
    // 256: index 36 gives 255 and index 37 gives 262, stored as 6.
    for (size_t i = 0; i < size; ++i) stored[i] = static_cast<BYTE>(i * 7 + 3);
    const std::wstring name = L"Blob" + std::to_wstring(size);
    ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, scratch.Path(), name, REG_BINARY, stored.data(),
                                       static_cast<DWORD>(size)));
    CYXReg::ByteBuffer read;
    ASSERT_EQ(0, reg.Read(scratch.Path(), name, read));
    // A stored value of zero bytes must still deliver a buffer, an empty one, which sets it apart
    // from a read that failed.
    ASSERT_TRUE(read);
    EXPECT_EQ(stored, *read);  // the caller learns the length from the buffer
  }
}

TEST(YXRegTest, MapWriteWritesEveryEntryAndOrsTheResults) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring path = scratch.Path() + L"\\Map";

  // With no entries there is nothing to fail, so the combined result stays 0.
  EXPECT_EQ(0, reg.Write(path, std::map<std::wstring, std::wstring>{}));
  EXPECT_EQ(0, reg.Write(path, {{L"A", L"1"}, {L"B", L"two"}}));
  std::wstring a, b;
  EXPECT_EQ(0, reg.Read(path, L"A", a));
  EXPECT_EQ(0, reg.Read(path, L"B", b));
  EXPECT_EQ(L"1", a);
  EXPECT_EQ(L"two", b);

  // A key the caller may read but not write: every entry fails to open, and
  // the loop still tries them all.
  const std::wstring locked = scratch.Path() + L"\\Locked";
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, locked));
  {
    HKEY key = nullptr;
    // WRITE_DAC is the right needed to replace the key's access list, and the view flag makes sure
    // that it is the key the accessor will open.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, locked.c_str(), 0,
                                           WRITE_DAC | KEY_WOW64_64KEY, &key));
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    BYTE aclBuffer[256];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    Halden::UniqueSid everyone;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put());
    // Rights that the list does not grant are refused, so setting values fails even for an
    // administrator. DELETE is granted so that the key can still be removed afterwards.
    AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC | DELETE, everyone.Get());
    // The list has to be marked as present, since a descriptor without one would give everyone
    // full access.
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd));
    RegCloseKey(key);
  }
  // Both entries fail with the same code, and combining equal codes with OR gives that code again.
  EXPECT_EQ(ERROR_CANTOPEN, reg.Write(locked, {{L"A", L"1"}, {L"B", L"2"}}));
  EXPECT_EQ(ERROR_CANTOPEN, reg.Write(locked, L"C", DWORD{3}));
}

TEST(YXRegTest, DeleteSubKeyDeletesOneSubkey) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring parent = scratch.Path();
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, parent + L"\\Task"));
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, parent + L"\\Other"));

  EXPECT_EQ(0, reg.DeleteSubKey(parent, L"Task"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, parent + L"\\Task"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, parent + L"\\Other"));

  // The parent still opens but the subkey is gone, hence ERROR_CANTREAD. A missing parent gives
  // ERROR_CANTOPEN, as the last check shows.
  EXPECT_EQ(ERROR_CANTREAD, reg.DeleteSubKey(parent, L"Task"));
  EXPECT_EQ(ERROR_CANTREAD, reg.DeleteSubKey(parent, L""));  // never the parent itself
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, parent));
  EXPECT_EQ(ERROR_CANTOPEN, reg.DeleteSubKey(parent + L"\\Missing", L"Task"));
}

TEST(YXRegTest, DeleteValueReportsTheDeletesOwnResult) {
  ScratchRegKey scratch;
  CYXReg reg;
  ASSERT_EQ(ERROR_SUCCESS, SeedDword(HKEY_LOCAL_MACHINE, scratch.Path(), L"V", 1));
  EXPECT_EQ(0, reg.DeleteValue(scratch.Path(), L"V"));
  DWORD value = 0;
  EXPECT_EQ(ERROR_CANTREAD, reg.Read(scratch.Path(), L"V", value));
  // For a missing value the Windows code comes through unchanged, unlike DeleteSubKey, which turns
  // a missing subkey into ERROR_CANTREAD. A key that does not open is still ERROR_CANTOPEN.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, reg.DeleteValue(scratch.Path(), L"V"));
  EXPECT_EQ(ERROR_CANTOPEN, reg.DeleteValue(scratch.Path() + L"\\Missing", L"V"));
}

TEST(YXRegTest, EnumRegKeysAppendsEverySubkeyName) {
  ScratchRegKey scratch;
  CYXReg reg;
  for (const wchar_t* name : {L"AutoDownload", L"VEKDownload", L"ZyrUninstall"}) {
    ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, scratch.Path() + L"\\" + name));
  }
  // The entry already in the list must survive, because names are appended and the list is not
  // cleared first.
  std::vector<std::wstring> names{L"kept"};
  EXPECT_EQ(0, reg.EnumRegKeys(scratch.Path(), names));
  // The registry promises no order of subkeys, so the new names are sorted before comparing. The
  // sort starts after the first entry to keep the check that it stayed in front.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"kept", L"AutoDownload", L"VEKDownload", L"ZyrUninstall"}), names);

  std::vector<std::wstring> none;
  EXPECT_EQ(ERROR_CANTOPEN, reg.EnumRegKeys(scratch.Path() + L"\\Missing", none));
  EXPECT_TRUE(none.empty());
}

TEST(YXRegTest, EnumRegKeyValuesTakesEveryTypeAsTextAndSkipsOversizedValues) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring& path = scratch.Path();
  const DWORD dword = 0x00410042;  // bytes 42 00 41 00: the text "BA"
  // The first two bytes form the character x; the third is half a character and is dropped.
  const BYTE noTerminator[] = {'x', 0, 'y'};  // odd length, no NUL
  // Holds nine characters with the implicit terminator, 18 bytes in all, but the text taken from
  // it ends at the first null and is just "one".
  const wchar_t multi[] = L"one\0two\0";
  // Too much data in this value, and too long a name in the next one. Each must be skipped without
  // ending the enumeration or making it fail.
  const std::vector<BYTE> big(5000, 'a');
  const std::wstring longName(5000, L'n');
  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, path, L"Text", L"value"));
  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, path, L"Empty", L""));
  ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, path, L"Dword", REG_DWORD, &dword, sizeof(dword)));
  ASSERT_EQ(ERROR_SUCCESS,
            SeedValue(HKEY_LOCAL_MACHINE, path, L"Binary", REG_BINARY, noTerminator, sizeof(noTerminator)));
  ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, path, L"Multi", REG_MULTI_SZ, multi, sizeof(multi)));
  ASSERT_EQ(ERROR_SUCCESS, SeedValue(HKEY_LOCAL_MACHINE, path, L"Big", REG_BINARY, big.data(),
                                     static_cast<DWORD>(big.size())));
  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, path, longName, L"long name"));
  ASSERT_EQ(ERROR_SUCCESS, SeedText(HKEY_LOCAL_MACHINE, path, L"Zlast", L"after the oversized ones"));

  // Results are merged into the map: a name found in the registry replaces the old text, and a
  // name not found there keeps its entry.
  std::map<std::wstring, std::wstring> values{{L"Text", L"overwritten"}, {L"Other", L"kept"}};
  EXPECT_EQ(0, reg.EnumRegKeyValues(path, values));
  // The value with 5000 bytes and the one with the 5000-character name are absent, although the
  // call returned 0.
  const std::map<std::wstring, std::wstring> expected{
      {L"Text", L"value"}, {L"Empty", L""},  {L"Dword", L"BA"},  {L"Binary", L"x"},
      {L"Multi", L"one"},  {L"Other", L"kept"}, {L"Zlast", L"after the oversized ones"}};
  EXPECT_EQ(expected, values);

  std::map<std::wstring, std::wstring> none;
  EXPECT_EQ(ERROR_CANTOPEN, reg.EnumRegKeyValues(path + L"\\Missing", none));
}

TEST(YXRegTest, NotifyChangeWaitsForAChangeInTheSubtree) {
  ScratchRegKey scratch;
  CYXReg reg;
  const std::wstring child = scratch.Path() + L"\\Child";
  ASSERT_EQ(ERROR_SUCCESS, SeedKey(HKEY_LOCAL_MACHINE, child));
  Halden::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));

  // The value -1 means that the call has not returned yet. It is atomic because the waiting thread
  // writes it while this one polls it.
  std::atomic<int> result{-1};
  // The thread uses this function's locals by reference, so it has to be joined before they go out
  // of scope.
  std::thread waiter([&] { result = reg.NotifyChange(scratch.Path(), event.Get(), false); });
  // The waiting call returns only after a change; keep changing until it has.
  DWORD counter = 0;
  // A change made before the thread has begun to wait would go unnoticed, so one write is not
  // enough. Every poll stores a new number until the call returns.
  const bool returned = ZyrTest::WaitFor(
      [&] {
        // The write goes to the child and not to the watched key itself, which shows that the
        // whole subtree is covered.
        SeedDword(HKEY_LOCAL_MACHINE, child, L"Tick", ++counter);
        return result != -1;
      },
      10000);
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(0, result.load());

  // An asynchronous notification would end when the accessor closes its key.
  EXPECT_EQ(ERROR_NOT_SUPPORTED, reg.NotifyChange(scratch.Path(), event.Get(), true));
  EXPECT_EQ(ERROR_CANTOPEN, reg.NotifyChange(scratch.Path() + L"\\Missing", event.Get(), false));
}

// Writes with a path relative to the new root, then looks the value up by its full path from
// HKEY_LOCAL_MACHINE to prove where it was stored.
TEST(YXRegTest, SetRootChangesWhereKeyPathsStart) {
  ScratchRegKey scratch;
  CYXReg reg;
  EXPECT_EQ(HKEY_LOCAL_MACHINE, reg.GetRoot());
  EXPECT_EQ(0, reg.SetRoot(scratch.Get()));
  EXPECT_EQ(scratch.Get(), reg.GetRoot());
  ASSERT_EQ(0, reg.Write(L"Sub", L"V", std::wstring(L"under the root")));
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_EQ(ERROR_SUCCESS, PeekValue(HKEY_LOCAL_MACHINE, scratch.Path() + L"\\Sub", L"V", &type, &data));
}

}  // namespace
