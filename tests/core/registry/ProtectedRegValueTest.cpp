/*
 * Exercises ReadProtectedRegValue and WriteProtectedRegValue on a scratch key in the 32-bit view,
 * and checks the results through the plain registry functions as well. With flags 0 a value is
 * stored in the clear; with flag 1 it is stored as REG_BINARY in a container that starts with VQRG
 * and is 32 bytes longer than its payload. Flags 2 and 4 bring in grants on the key's access list,
 * which the last test reads back entry by entry. Callers pass and receive wide text while the
 * functions work with narrow text inside, so sizes seen by the caller and sizes in a container
 * differ. Values written raw or sealed by hand, and a helper process, supply input that the writer
 * under test did not produce.
 */
#include <gtest/gtest.h>

#include <aclapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry/ObfuscatedRegKey.h"
#include "registry/ProtectedRegValue.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "scramble/VqrgContainer.h"

namespace {

using Bytes = std::vector<BYTE>;

// The count is in elements, not bytes: one DWORD gives 4 bytes, six wide characters give 12.
template <typename T>
Bytes AsBytes(const T* data, size_t count) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(data);
  return Bytes(begin, begin + count * sizeof(T));
}

// The count is explicit so that zeros inside a list survive and the caller decides whether the
// terminator belongs: L"abc" with 3 leaves it out, with 4 takes it in.
Bytes Wide(const wchar_t* text, size_t chars) { return AsBytes(text, chars); }

struct Raw {
  LONG result = 0;
  DWORD type = REG_NONE;
  Bytes data;
};

// Measures with a null buffer, then reads. The last resize trims to what the second call reported,
// so comparisons see the stored bytes alone.
Raw ReadRawW(HKEY key, const wchar_t* name) {
  Raw raw;
  DWORD size = 0;
  raw.result = RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size);
  if (raw.result != 0) return raw;
  raw.data.resize(size);
  raw.result = RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &size);
  raw.data.resize(size);
  return raw;
}

// The protected functions use the suite's view: the 32-bit one.
class ProtectedRegValueTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests may use the scratch
  // key without checking it again.
  void SetUp() override { ASSERT_NE(scratch_.Get(), nullptr); }
  const wchar_t* Path() const { return scratch_.Path().c_str(); }

  // Goes through the function twice with the same flags, first to measure and then to read. An
  // error from the measuring call is returned at once and leaves the caller's data untouched, so a
  // test that expects an error does not learn which of the two calls gave it.
  LONG Read(const wchar_t* name, DWORD flags, DWORD* type, Bytes* data) {
    DWORD size = 0;
    LONG result = ReadProtectedRegValue(Path(), name, type, nullptr, &size, flags);
    if (result != 0) return result;
    // The fill makes bytes show up that the function counts in the size but does not write.
    data->assign(size, 0xCC);
    result = ReadProtectedRegValue(Path(), name, type, data->data(), &size, flags);
    data->resize(size);
    return result;
  }

  // The view must match the one the protected functions use; otherwise the raw checks would look
  // at a different key on 64-bit Windows.
  ZyrTest::ScratchRegKey scratch_{KEY_WOW64_32KEY};
};

TEST_F(ProtectedRegValueTest, ValuesRoundTripInTheClearAndInContainers) {
  // All bytes differ, so a swapped byte order or a shortened copy would fail the comparison.
  const DWORD dword = 0x01020304;
  const ULONGLONG qword = 0x1122334455667788ull;
  const BYTE binary[] = {0, 1, 2, 0xFE, 0xFF};
  struct Case {
    const wchar_t* name;
    DWORD type;
    Bytes data;
    DWORD plainStoredType;   // what the registry holds with flags 0
    Bytes plainStoredWide;   // ... as RegQueryValueExW sees it
  } cases[] = {
      {L"dword", REG_DWORD, AsBytes(&dword, 1), REG_DWORD, AsBytes(&dword, 1)},
      {L"qword", REG_QWORD, AsBytes(&qword, 1), REG_QWORD, AsBytes(&qword, 1)},
      {L"binary", REG_BINARY, AsBytes(binary, 5), REG_BINARY, AsBytes(binary, 5)},
      {L"sz", REG_SZ, Wide(L"hello", 6), REG_SZ, Wide(L"hello", 6)},
      {L"sz-empty", REG_SZ, Wide(L"", 1), REG_SZ, Wide(L"", 1)},
      {L"expand", REG_EXPAND_SZ, Wide(L"%SystemRoot%\\x", 15), REG_EXPAND_SZ, Wide(L"%SystemRoot%\\x", 15)},
      {L"multi", REG_MULTI_SZ, Wide(L"one\0two\0\0", 9), REG_MULTI_SZ, Wide(L"one\0two\0\0", 9)},
  };
  // Both passes use the same names, so the second one also shows that a container replaces a value
  // stored in the clear.
  for (DWORD flags : {0u, 1u}) {
    for (const Case& c : cases) {
      // A narrow message stream cannot print wide text as such, hence the detour through
      // PrintToString.
      SCOPED_TRACE(testing::Message() << "flags " << flags << " " << testing::PrintToString(std::wstring(c.name)));
      ASSERT_EQ(0, WriteProtectedRegValue(Path(), c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()),
                                          flags));
      const Raw raw = ReadRawW(scratch_.Get(), c.name);
      ASSERT_EQ(0, raw.result);
      if (flags == 0) {
        EXPECT_EQ(raw.type, c.plainStoredType);
        EXPECT_EQ(raw.data, c.plainStoredWide);
      } else {
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_BINARY));
        // Fatal, because the comparison below reads the first bytes of the data.
        ASSERT_GE(raw.data.size(), 32u);
        EXPECT_EQ(0, std::memcmp(raw.data.data(), "VQRG", 4));
      }
      DWORD type = 0;
      Bytes back;
      // The flags must be those of the write. For a container the type comes back as the caller
      // gave it, although the registry itself holds REG_BINARY.
      EXPECT_EQ(0, Read(c.name, flags, &type, &back));
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(back, c.data);
    }
  }
}

// Strings are stored as narrow text: what the narrow function sees of "1" is
// 2 bytes, and the caller still gets wide text of 4 bytes.
TEST_F(ProtectedRegValueTest, StringsAreStoredNarrow) {
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"one", REG_SZ, L"1", 4, 0));
  char narrow[8] = {};
  DWORD size = sizeof(narrow);
  DWORD type = 0;
  // The narrow registry function converts the stored text on the way out: one character and its
  // terminator make 2 bytes.
  ASSERT_EQ(0, RegQueryValueExA(scratch_.Get(), "one", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size));
  EXPECT_EQ(size, 2u);
  EXPECT_STREQ(narrow, "1");
  // Both characters start as '#', so the comparison of two characters below also proves that the
  // terminator was written.
  wchar_t wide[2] = {L'#', L'#'};
  // The narrow query left 2 here; the size is the buffer's capacity on the way in and must be set
  // again.
  size = sizeof(wide);
  EXPECT_EQ(0, ReadProtectedRegValue(Path(), L"one", &type, wide, &size, 0));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(wide, 2), std::wstring(L"1", 2));

  // A container string holds the narrow text with its terminator.
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"boxed", REG_SZ, L"abc", 8, 1));
  // Three letters and a terminator are 4 narrow bytes, on top of the container's own 32. Wide text
  // would have made it 40.
  EXPECT_EQ(ReadRawW(scratch_.Get(), L"boxed").data.size(), 32u + 4u);
  // The writer converts only within the given size, even without a terminator.
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"cut", REG_SZ, L"abcdef", 6, 0));
  EXPECT_EQ(ReadRawW(scratch_.Get(), L"cut").data, Wide(L"abc", 4));
}

TEST_F(ProtectedRegValueTest, ErrorsAndShortBuffers) {
  const DWORD dword = 7;
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"plain", REG_DWORD, &dword, 4, 0));
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"boxed", REG_DWORD, &dword, 4, 1));
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"plain-sz", REG_SZ, L"abc", 8, 0));
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"boxed-sz", REG_SZ, L"abc", 8, 1));
  // Ten bytes are five characters: a, zero, b, zero and the zero that ends the list.
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"plain-multi", REG_MULTI_SZ, L"a\0b\0\0", 10, 0));
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"boxed-multi", REG_MULTI_SZ, L"a\0b\0\0", 10, 1));
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"boxed-bin", REG_BINARY, "12345", 5, 1));

  // A container read of a plain value: 13; a plain read of a container: its bytes.
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(ERROR_INVALID_DATA, Read(L"plain", 1, &type, &data));
  EXPECT_EQ(0, Read(L"boxed", 0, &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // The 4 bytes of the DWORD plus 32: without the container flag the reader hands out the whole
  // container, not its payload.
  EXPECT_EQ(data.size(), 36u);
  EXPECT_EQ(0, std::memcmp(data.data(), "VQRG", 4));

  const std::wstring missingKey = scratch_.Path() + L"\\missing";
  DWORD size = 4;
  DWORD value = 0;
  // A missing key and a missing value give the same code, so a caller cannot tell them apart by
  // it.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadProtectedRegValue(missingKey.c_str(), L"plain", &type, &value, &size, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadProtectedRegValue(Path(), L"missing", &type, &value, &size, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadProtectedRegValue(Path(), L"missing", &type, &value, &size, 1));
  // The value exists, so the refusal is about the missing size pointer and not about the name.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ReadProtectedRegValue(Path(), L"boxed", nullptr, nullptr, nullptr, 1));
  // Data and size are required together when writing a container: null data with a size is
  // refused, and so is real data with size 0.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteProtectedRegValue(Path(), L"x", REG_DWORD, nullptr, 4, 1));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteProtectedRegValue(Path(), L"x", REG_DWORD, &dword, 0, 1));

  struct Case {
    const wchar_t* name;
    DWORD flags;
    // Bytes the caller must provide, counted after conversion to wide text. The container of "abc"
    // holds 4 payload bytes, but 8 are needed to receive it.
    DWORD needed;
  } cases[] = {
      {L"plain-sz", 0, 8}, {L"boxed-sz", 1, 8},     {L"plain-multi", 0, 10}, {L"boxed-multi", 1, 10},
      {L"boxed-bin", 1, 5}, {L"plain", 0, 4},       {L"boxed", 1, 4},
  };
  for (const Case& c : cases) {
    // Larger than the biggest need, 10 bytes, so that the byte just past the announced size is
    // still ours to inspect.
    BYTE buffer[32];
    std::memset(buffer, 0x5A, sizeof(buffer));
    // One byte too few. The function must report the full need and leave the byte after the
    // announced size alone: for "abc" it is told 7, reports 8, and buffer[7] keeps the fill.
    size = c.needed - 1;
    EXPECT_EQ(ERROR_MORE_DATA, ReadProtectedRegValue(Path(), c.name, &type, buffer, &size, c.flags)) << c.name;
    EXPECT_EQ(size, c.needed) << c.name;
    EXPECT_EQ(buffer[c.needed - 1], 0x5A) << c.name;
    // Exactly the reported size must be enough, so a caller may allocate what the failed call
    // asked for.
    size = c.needed;
    EXPECT_EQ(0, ReadProtectedRegValue(Path(), c.name, &type, buffer, &size, c.flags)) << c.name;
  }
}

// Values stored in the clear by someone else are read by their length.
TEST_F(ProtectedRegValueTest, MalformedPlainStringsAreReadByLength) {
  struct Case {
    const char* name;
    DWORD type;
    Bytes stored;  // written with the wide function
    LONG expected;
    // What the caller should get, in wide text. A string is cut at its first zero and gets a
    // terminator: "ab", zero, "cd" reads as 3 characters. A list must end in two zeros, except
    // that a single zero is the empty list.
    Bytes read;
  } cases[] = {
      {"sz without terminator", REG_SZ, Wide(L"abc", 3), 0, Wide(L"abc", 4)},
      {"sz with zero inside", REG_SZ, Wide(L"ab\0cd", 6), 0, Wide(L"ab", 3)},
      {"empty sz", REG_SZ, Bytes(), 0, Wide(L"", 1)},
      {"multi without final zero", REG_MULTI_SZ, Wide(L"a\0b", 4), ERROR_INVALID_DATA, Bytes()},
      {"multi without terminators", REG_MULTI_SZ, Wide(L"ab", 2), ERROR_INVALID_DATA, Bytes()},
      {"empty multi", REG_MULTI_SZ, Wide(L"", 1), 0, Wide(L"", 1)},
  };
  for (const Case& c : cases) {
    // Goes straight to the registry, since the writer under test would supply a missing
    // terminator. Each case overwrites the same value.
    ASSERT_EQ(0, RegSetValueExW(scratch_.Get(), L"odd", 0, c.type, c.stored.data(), static_cast<DWORD>(c.stored.size())));
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(c.expected, Read(L"odd", 0, &type, &data)) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(data, c.read) << c.name;
    }
  }
}

// Containers that anyone who can write the key could forge: the reader stays
// inside the stored data, and what is not a valid container or list gives 13.
TEST_F(ProtectedRegValueTest, ForgedContainersAreReadByLength) {
  // Wraps a narrow payload in a container of exactly the needed size. This gives well-formed
  // containers around payloads that are themselves odd, so the payload checks are tested apart
  // from the container checks.
  auto seal = [](const Bytes& payload, DWORD type) {
    Bytes container(payload.size() + 32);
    Halden::SealContainer(payload.data(), static_cast<DWORD>(payload.size()), type, container.data(),
                          static_cast<DWORD>(container.size()));
    return container;
  };
  // A sound container of 36 bytes that loses its last byte, so its content no longer matches its
  // length.
  Bytes truncated = seal({'a', 'b', 'c', 0}, REG_SZ);
  truncated.pop_back();
  // Differs from a readable container in its first byte alone.
  Bytes wrongMagic = seal({1, 0, 0, 0}, REG_DWORD);
  wrongMagic[0] = 'X';
  struct Case {
    const char* name;
    Bytes stored;  // REG_BINARY
    LONG expected;
    // The type kept inside the container. Rows that expect an error hold 0 here, and it is not
    // compared.
    DWORD type;
    Bytes read;
  } cases[] = {
      {"sz without terminator", seal({'a', 'b', 'c'}, REG_SZ), 0, REG_SZ, Wide(L"abc", 4)},
      {"sz with zero inside", seal({'a', 0, 'b', 0}, REG_SZ), 0, REG_SZ, Wide(L"a", 2)},
      {"multi without terminators", seal({'a', 0, 'b'}, REG_MULTI_SZ), ERROR_INVALID_DATA, 0, Bytes()},
      {"multi without final zero", seal({'a', 0}, REG_MULTI_SZ), ERROR_INVALID_DATA, 0, Bytes()},
      {"multi empty", seal({0}, REG_MULTI_SZ), 0, REG_MULTI_SZ, Wide(L"", 1)},
      {"dword of two bytes", seal({7, 0}, REG_DWORD), 0, REG_DWORD, Bytes({7, 0})},
      {"truncated", truncated, ERROR_INVALID_DATA, 0, Bytes()},
      {"wrong magic", wrongMagic, ERROR_INVALID_DATA, 0, Bytes()},
      {"header only", Bytes(32, 0), ERROR_INVALID_DATA, 0, Bytes()},
      {"short", Bytes(5, 0x56), ERROR_INVALID_DATA, 0, Bytes()},
      {"empty", Bytes(), ERROR_INVALID_DATA, 0, Bytes()},
      {"large garbage", Bytes(4000, 0x41), ERROR_INVALID_DATA, 0, Bytes()},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, RegSetValueExW(scratch_.Get(), L"forged", 0, REG_BINARY, c.stored.data(),
                                static_cast<DWORD>(c.stored.size())));
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(c.expected, Read(L"forged", 1, &type, &data)) << c.name;
    // Fixed-size types are not held to their size here: a DWORD payload of two bytes is returned
    // as two bytes, so callers must look at the size they get back.
    if (c.expected == 0) {
      EXPECT_EQ(type, c.type) << c.name;
      EXPECT_EQ(data, c.read) << c.name;
    }
  }
}

// The tool writes with the key object in the 32-bit view; what it writes the
// functions read with the container flag, and the reverse (ASCII text reads
// the same both ways).
TEST_F(ProtectedRegValueTest, InteroperatesWithTheKeyObjectInAnotherProcess) {
  // The quotes keep the path a single argument on the tool's command line.
  const std::wstring keyArg = L"\"" + scratch_.Path() + L"\"";
  ASSERT_EQ(0, ZyrTest::RunRegTool(L"set-dword view32 " + keyArg + L" Count 12345"));
  ASSERT_EQ(0, ZyrTest::RunRegTool(L"set-string view32 " + keyArg + L" Name \"plain ascii\""));
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(0, Read(L"Count", 1, &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  const DWORD expectedCount = 12345;
  EXPECT_EQ(data, AsBytes(&expectedCount, 1));
  ASSERT_EQ(0, Read(L"Name", 1, &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(data, Wide(L"plain ascii", 12));

  const DWORD mine = 99;
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"Mine", REG_DWORD, &mine, 4, 1));
  // Twelve characters and the terminator, 26 bytes. The space in the value's name is why the tool
  // call below quotes it.
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"Mine Text", REG_SZ, L"written here", 26, 1));
  std::string output;
  EXPECT_EQ(0, ZyrTest::RunRegTool(L"get-dword view32 " + keyArg + L" Mine", &output));
  EXPECT_EQ(output, "99");
  EXPECT_EQ(0, ZyrTest::RunRegTool(L"get-string view32 " + keyArg + L" \"Mine Text\"", &output));
  EXPECT_EQ(output, "written here");

  Halden::CObfuscatedRegKey key;
  // The same view as the functions use; without the flag a 64-bit process would look in the other
  // half of the registry.
  ASSERT_EQ(0, key.Open(HKEY_LOCAL_MACHINE, Path(), KEY_READ | KEY_WOW64_32KEY));
  wchar_t list[16] = {};
  ULONG chars = 16;
  // The 14 bytes are seven characters, since the literal's own terminator is counted on top of the
  // two zeros that end the list. Six come back, so the surplus zero is not part of the list that
  // is read.
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"List", REG_MULTI_SZ, L"x\0yz\0\0", 14, 1));
  EXPECT_EQ(0, key.QueryMultiStringValue(L"List", list, &chars));
  EXPECT_EQ(std::wstring(list, chars), std::wstring(L"x\0yz\0\0", 6));
}

// --- Access-list grants ----------------------------------------------------------

struct EveryoneEntry {
  // Despite the type's name this describes whichever SID was asked for; the grant test uses it for
  // Local Service too.
  bool found = false;
  ACCESS_MASK mask = 0;
  BYTE flags = 0;
};

// Returns a whole security descriptor holding the access list, not the bare list. The first call
// only learns the size; if the second fails, the result is empty.
Bytes KeyDacl(HKEY key) {
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  Bytes descriptor(size);
  if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != 0) descriptor.clear();
  return descriptor;
}

// The allowed entries of a key's DACL for one SID, and the entry count.
EveryoneEntry FindEntry(HKEY key, PSID sid, DWORD* entries = nullptr) {
  EveryoneEntry entry;
  Bytes descriptor = KeyDacl(key);
  if (descriptor.empty()) return entry;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // A key with no list, or with a null one, counts as having no entry for the SID, even though
  // Windows lets everybody in through a null list.
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || dacl == nullptr) {
    return entry;
  }
  if (entries != nullptr) *entries = dacl->AceCount;
  for (DWORD n = 0; n < dacl->AceCount; ++n) {
    void* ace = nullptr;
    if (!GetAce(dacl, n, &ace)) continue;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // The header is common to all kinds of entries, so the type can be checked before the mask and
    // the SID are read through this layout.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid)) continue;
    entry.found = true;
    // Rights of several entries are joined. A test that finds exactly KEY_READ has therefore shown
    // that no other allowing entry gives this SID more.
    entry.mask |= allowed->Mask;
    entry.flags |= allowed->Header.AceFlags;
  }
  return entry;
}

// Builds a SID with one sub-authority; the value goes into the last byte of the authority.
// Everyone, S-1-1-0, comes from authority 1 and Local Service, S-1-5-19, from authority 5.
Halden::UniqueSid WellKnownSid(DWORD subAuthority, BYTE authorityValue) {
  SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, authorityValue}};
  PSID sid = nullptr;
  AllocateAndInitializeSid(&authority, 1, subAuthority, 0, 0, 0, 0, 0, 0, 0, &sid);
  return Halden::UniqueSid(sid);
}

// Gives the SID (Local Service) an entry of its own in the key's list.
void AddOwnEntry(HKEY key, PSID sid) {
  Bytes descriptor = KeyDacl(key);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // A fatal assertion leaves only this helper; the calling test carries on. The list found here
  // points into the descriptor, which must stay alive until the merge is done.
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted));
  EXPLICIT_ACCESS_W access = {};
  // A right that KEY_READ does not include, so the test can later tell this entry from the grant
  // it is checking.
  access.grfAccessPermissions = KEY_SET_VALUE;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  PACL merged = nullptr;
  ASSERT_EQ(0u, SetEntriesInAclW(1, &access, present ? dacl : nullptr, &merged));
  Halden::UniqueLocalMem owner(merged);
  // This descriptor only points at the merged list, so the owner above must not release the list
  // before the key has been updated.
  SECURITY_DESCRIPTOR updated = {};
  InitializeSecurityDescriptor(&updated, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&updated, TRUE, merged, FALSE);
  ASSERT_EQ(0, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &updated));
}

// A failed open gives an empty handle, which the callers assert on.
Halden::UniqueRegKey OpenScratch(const std::wstring& path) {
  Halden::UniqueRegKey key;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, key.Put());
  return key;
}

// Everyone gets read access only, inherited by subkeys and values, merged
// into each key's own list; the flag for new keys leaves an old key alone.
TEST_F(ProtectedRegValueTest, GrantsGiveEveryoneReadAccessOnly) {
  const Halden::UniqueSid everyone = WellKnownSid(SECURITY_WORLD_RID, 1);
  const Halden::UniqueSid localService = WellKnownSid(SECURITY_LOCAL_SERVICE_RID, 5);
  const DWORD value = 1;
  const std::wstring fresh = scratch_.Path() + L"\\fresh";
  // The key does not exist yet, so the write creates it and flag 2 applies to it.
  ASSERT_EQ(0, WriteProtectedRegValue(fresh.c_str(), L"v", REG_DWORD, &value, 4, 2));
  Halden::UniqueRegKey freshKey = OpenScratch(fresh);
  ASSERT_TRUE(freshKey);
  EveryoneEntry entry = FindEntry(freshKey.Get(), everyone.Get());
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.mask, static_cast<ACCESS_MASK>(KEY_READ));
  // Only the two inheritance bits are compared; other bits in the flags are left open.
  EXPECT_EQ(entry.flags & (CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE), CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE);

  // Flag 2 on a key that exists: its list stays as it was.
  const Bytes before = KeyDacl(scratch_.Get());
  ASSERT_EQ(0, WriteProtectedRegValue(Path(), L"v", REG_DWORD, &value, 4, 2));
  EXPECT_EQ(KeyDacl(scratch_.Get()), before);

  // Flag 4 on a key that exists: the key and every subkey below it, each
  // keeping its own entries.
  const std::wstring tree = scratch_.Path() + L"\\tree";
  const std::wstring child = tree + L"\\child";
  const std::wstring grandchild = child + L"\\grandchild";
  Halden::UniqueRegKey created;
  // Creating the deepest key makes the levels above it too. The handle is closed afterwards, and
  // each level is reopened by path.
  ASSERT_EQ(0, RegCreateKeyExW(HKEY_LOCAL_MACHINE, grandchild.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                               nullptr, created.Put(), nullptr));
  created.Reset();
  for (const std::wstring& path : {child, grandchild}) {
    Halden::UniqueRegKey key = OpenScratch(path);
    ASSERT_TRUE(key);
    AddOwnEntry(key.Get(), localService.Get());
    // Makes sure that Everyone cannot write beforehand, so the later check is not muddied by an
    // inherited entry.
    ASSERT_FALSE(FindEntry(key.Get(), everyone.Get()).mask & KEY_SET_VALUE);
  }
  ASSERT_EQ(0, WriteProtectedRegValue(tree.c_str(), L"v", REG_DWORD, &value, 4, 4));
  for (const std::wstring& path : {tree, child, grandchild}) {
    Halden::UniqueRegKey key = OpenScratch(path);
    ASSERT_TRUE(key);
    entry = FindEntry(key.Get(), everyone.Get());
    EXPECT_TRUE(entry.found) << testing::PrintToString(path);
    EXPECT_EQ(entry.mask, static_cast<ACCESS_MASK>(KEY_READ)) << testing::PrintToString(path);
    // The top key was given no entry for Local Service; the two below it were, and must still have
    // it after the grant.
    if (path != tree) {
      EXPECT_TRUE(FindEntry(key.Get(), localService.Get()).mask & KEY_SET_VALUE) << testing::PrintToString(path);
    }
  }
}

}  // namespace
