/*
 * Tests a registry key class that seals every value into a REG_BINARY container and opens it again
 * on reading. Each test works on one scratch key from two sides: key_ goes through the sealing
 * code, while direct Win32 calls on scratch_ show the stored bytes or plant plain, damaged and
 * forged ones. The last test adds a second process, the registry tool, to show that both sides
 * agree on the format.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry/ObfuscatedRegKey.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "scramble/VqrgContainer.h"

namespace {

using Bytes = std::vector<BYTE>;

// Leaves out the terminator, so callers that want one stored must append it. L"1" with an added
// zero gives 4 bytes.
Bytes WideBytes(const std::wstring& text) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(text.data());
  return Bytes(begin, begin + text.size() * sizeof(wchar_t));
}

// The stored form of a value, read past the key object.
struct Raw {
  LONG result = 0;
  DWORD type = REG_NONE;
  Bytes data;
};

// Asks for the size with a null buffer first and then fetches the data. If the first call fails,
// the error is in result and data stays empty, which lets tests check for a missing value too. The
// last resize trims the buffer to what the second call really returned.
Raw ReadRaw(HKEY key, const wchar_t* name) {
  Raw raw;
  DWORD size = 0;
  raw.result = RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size);
  if (raw.result != 0) return raw;
  raw.data.resize(size);
  raw.result = RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &size);
  raw.data.resize(size);
  return raw;
}

// A container sealed with the registry key text, stored as the value.
void StoreContainer(HKEY key, const wchar_t* name, const Bytes& payload, DWORD type) {
  // A container is 32 bytes longer than its payload, so a 4-byte payload takes 36.
  Bytes container(payload.size() + 32);
  // The logical type is sealed inside the container, while the registry itself sees REG_BINARY. A
  // failed ASSERT leaves only this helper; the calling test records the failure and runs on.
  ASSERT_EQ(0, Halden::SealContainer(payload.data(), static_cast<DWORD>(payload.size()), type, container.data(),
                                     static_cast<DWORD>(container.size())));
  ASSERT_EQ(0, RegSetValueExW(key, name, 0, REG_BINARY, container.data(), static_cast<DWORD>(container.size())));
}

class ObfuscatedRegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(scratch_.Get(), nullptr);
    // Opens the same path with the same view flag as the scratch key. With another view, 64-bit
    // Windows could lead to a different key or to none.
    ASSERT_EQ(0, key_.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), KEY_READ | KEY_WRITE | scratch_.View()));
  }

  // Declared before key_ and therefore destroyed after it.
  ZyrTest::ScratchRegKey scratch_{KEY_WOW64_32KEY};
  Halden::CObfuscatedRegKey key_;
};

// Every typed write is stored as a REG_BINARY container of 32 + payload bytes
// and every typed read gives back what was written. (Each read unseals its
// container twice, so these also show that unsealing leaves it intact.)
TEST_F(ObfuscatedRegKeyTest, TypedValuesRoundTripThroughContainers) {
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  const std::wstring nonAscii = L"Gr\u00FC\u00DFe \u2603";  // UTF-8: 2 + 2 + 3 bytes beyond ASCII
  struct Case {
    const wchar_t* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    LONG (*write)(Halden::CObfuscatedRegKey&, const wchar_t*);
    // REG_SZ and multi-string payloads are UTF-8 with their terminators: the non-ASCII text takes
    // 8 + 3 bytes and a zero, 12 in all. REG_EXPAND_SZ stays wide, so 8 characters and a
    // terminator take 18. A GUID is stored as text of 38 characters and a terminator, 39.
    size_t payloadBytes;
    DWORD type;
  } cases[] = {
      {L"dword", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetDWORDValue(n, 1); }, 4, REG_DWORD},
      {L"qword", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetQWORDValue(n, 0x1122334455667788ull); },
       8, REG_QWORD},
      {L"sz", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetStringValue(n, L"abc"); }, 4, REG_SZ},
      {L"sz-empty", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetStringValue(n, L""); }, 1,
       REG_SZ},
      {L"sz-utf8", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetStringValue(n, L"Gr\u00FC\u00DFe \u2603"); },
       12, REG_SZ},
      {L"expand", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetStringValue(n, L"%TEMP%\\x", REG_EXPAND_SZ); },
       18, REG_EXPAND_SZ},
      {L"multi", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetMultiStringValue(n, L"one\0two\0\0"); },
       9, REG_MULTI_SZ},
      {L"binary", [](Halden::CObfuscatedRegKey& k, const wchar_t* n) { return k.SetBinaryValue(n, "\x00\x01\xFF", 3); },
       3, REG_BINARY},
      {L"guid",
       [](Halden::CObfuscatedRegKey& k, const wchar_t* n) {
         // Repeats the value of guid above, because a lambda without captures cannot use that
         // local variable.
         const GUID g = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
         return k.SetGUIDValue(n, g);
       },
       39, REG_SZ},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, c.write(key_, c.name)) << c.name;
    const Raw raw = ReadRaw(scratch_.Get(), c.name);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_BINARY)) << c.name;
    EXPECT_EQ(raw.data.size(), 32 + c.payloadBytes) << c.name;
    // Stops the test before memcmp could read past a stored value that is too short.
    ASSERT_GE(raw.data.size(), 4u);
    EXPECT_EQ(0, std::memcmp(raw.data.data(), "VQRG", 4)) << c.name;
    DWORD type = 0;
    ULONG size = 0;
    // The type that comes back is the one sealed in the container, not the REG_BINARY that the raw
    // read saw.
    EXPECT_EQ(0, key_.QueryValue(c.name, &type, nullptr, &size)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }

  DWORD dword = 0;
  EXPECT_EQ(0, key_.QueryDWORDValue(L"dword", &dword));
  EXPECT_EQ(dword, 1u);
  ULONGLONG qword = 0;
  EXPECT_EQ(0, key_.QueryQWORDValue(L"qword", &qword));
  EXPECT_EQ(qword, 0x1122334455667788ull);
  std::wstring text;
  EXPECT_EQ(0, key_.QueryStringValue(L"sz", &text));
  EXPECT_EQ(text, L"abc");
  // Sizes are given for the decoded value: abc takes 4 bytes in the container but 8 as wide text.
  ULONG bytes = 0;
  EXPECT_EQ(0, key_.QueryValue(L"sz", nullptr, nullptr, &bytes));
  EXPECT_EQ(bytes, 8u);  // wide text with terminator
  EXPECT_EQ(0, key_.QueryStringValue(L"sz-empty", &text));
  EXPECT_EQ(text, L"");
  EXPECT_EQ(0, key_.QueryStringValue(L"sz-utf8", &text));
  EXPECT_EQ(text, nonAscii);
  EXPECT_EQ(0, key_.QueryStringValue(L"expand", &text));
  EXPECT_EQ(text, L"%TEMP%\\x");
  wchar_t multi[32] = {};
  // Goes in as the buffer's room and comes back as the length used, both in characters. The 9
  // counts all three zeros: one after each string and one to end the list.
  ULONG chars = 32;
  EXPECT_EQ(0, key_.QueryMultiStringValue(L"multi", multi, &chars));
  EXPECT_EQ(chars, 9u);
  // The length is given explicitly because the zeros inside the list would end an ordinary string
  // comparison.
  EXPECT_EQ(0, std::memcmp(multi, L"one\0two\0\0", 9 * sizeof(wchar_t)));
  BYTE binary[8] = {};
  bytes = sizeof(binary);
  EXPECT_EQ(0, key_.QueryBinaryValue(L"binary", binary, &bytes));
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(0, std::memcmp(binary, "\x00\x01\xFF", 3));
  GUID back = {};
  EXPECT_EQ(0, key_.QueryGUIDValue(L"guid", &back));
  EXPECT_TRUE(IsEqualGUID(back, guid));
}

// A value stored in the clear (or anything that is not a valid container)
// under a name read through the scrambled key counts as absent: 13.
TEST_F(ObfuscatedRegKeyTest, PlainAndDamagedValuesAreRefused) {
  const DWORD one = 1;
  const std::wstring text = L"1";
  // Has the size of a real DWORD container, 32 + 4, with the tag and the type filled in, but no
  // digest was computed for it.
  Bytes almost(36, 0);
  std::memcpy(almost.data(), "VQRG", 4);
  almost[4] = 1;
  almost[8] = 4;
  almost[12] = REG_DWORD;
  struct Case {
    const wchar_t* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {L"plain-dword", REG_DWORD, Bytes(reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one) + 4)},
      {L"plain-sz", REG_SZ, WideBytes(text + L'\0')},
      {L"short-binary", REG_BINARY, Bytes(10, 0x56)},
      {L"empty-binary", REG_BINARY, Bytes()},
      {L"header-without-digest", REG_BINARY, almost},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, RegSetValueExW(scratch_.Get(), c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())));
    // A marker value: a refused read must leave the caller's variable untouched.
    DWORD value = 0xAAAAAAAA;
    EXPECT_EQ(ERROR_INVALID_DATA, key_.QueryDWORDValue(c.name, &value)) << c.name;
    EXPECT_EQ(value, 0xAAAAAAAAu) << c.name;
    DWORD type = 0;
    EXPECT_EQ(ERROR_INVALID_DATA, key_.QueryValue(c.name, &type, nullptr, nullptr)) << c.name;
  }

  // One changed byte anywhere in a stored container.
  ASSERT_EQ(0, key_.SetDWORDValue(L"good", 7));
  const Raw good = ReadRaw(scratch_.Get(), L"good");
  // Every one of the 36 bytes is changed in turn, always starting from the good copy. Flipping a
  // bit by XOR is sure to change the byte, and no position may go unnoticed, whether in the header
  // or the payload.
  for (size_t n = 0; n < good.data.size(); ++n) {
    Bytes damaged = good.data;
    damaged[n] ^= 0x80;
    ASSERT_EQ(0, RegSetValueExW(scratch_.Get(), L"damaged", 0, REG_BINARY, damaged.data(),
                                static_cast<DWORD>(damaged.size())));
    DWORD value = 0;
    EXPECT_EQ(ERROR_INVALID_DATA, key_.QueryDWORDValue(L"damaged", &value)) << "byte " << n;
  }

  DWORD value = 0;
  // A value that does not exist keeps its own error code, so callers can tell it from one that is
  // there but unreadable.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.QueryDWORDValue(L"missing", &value));
}

// Containers whose payload does not match its type (anyone who can write the
// key can forge one): reads stay inside the payload, strings come back
// terminated, malformed lists and numbers of the wrong size give 13.
TEST_F(ObfuscatedRegKeyTest, ForgedPayloadsAreReadByLength) {
  // These containers are sealed properly, so only the handling of the payload is tested. The
  // string ends at the first zero or at the payload's length, whichever comes first: a, b, 0, c,
  // d, 0 gives ab, and abc without a zero comes back whole.
  struct StringCase {
    const char* name;
    Bytes payload;
    std::wstring expected;
  } strings[] = {
      {"no terminator", {'a', 'b', 'c'}, L"abc"},
      {"zero inside", {'a', 'b', 0, 'c', 'd', 0}, L"ab"},
      {"only zero", {0}, L""},
  };
  for (const StringCase& c : strings) {
    StoreContainer(scratch_.Get(), L"forged", c.payload, REG_SZ);
    // Old content must be replaced even when the result is empty.
    std::wstring text = L"stale";
    EXPECT_EQ(0, key_.QueryStringValue(L"forged", &text)) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }

  // A non-empty list must end in two zeros, one for the last string and one for the list, so a, 0
  // is refused. An empty list may be stored as one zero or two and comes back as a single zero.
  struct MultiCase {
    const char* name;
    Bytes payload;
    LONG expected;
    std::wstring list;  // with all terminators
  } lists[] = {
      {"no terminators", {'a', 0, 'b'}, ERROR_INVALID_DATA, L""},
      {"no final zero", {'a', 0}, ERROR_INVALID_DATA, L""},
      {"single string", {'a', 'b'}, ERROR_INVALID_DATA, L""},
      {"empty list", {0}, 0, std::wstring(1, L'\0')},
      {"two zeros", {0, 0}, 0, std::wstring(1, L'\0')},
      {"well formed", {'a', 0, 'b', 'c', 0, 0}, 0, std::wstring(L"a\0bc\0\0", 6)},
  };
  for (const MultiCase& c : lists) {
    StoreContainer(scratch_.Get(), L"forged", c.payload, REG_MULTI_SZ);
    wchar_t buffer[16];
    // Filling with a visible character makes any position that the read counts but does not write
    // show up in the comparison.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    ULONG chars = 16;
    EXPECT_EQ(c.expected, key_.QueryMultiStringValue(L"forged", buffer, &chars)) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(std::wstring(buffer, chars), c.list) << c.name;
    }
  }

  // The size must match exactly. The eight-byte case starts with a valid little-endian 7, so a
  // reader that simply took the first four bytes would wrongly succeed.
  struct NumberCase {
    const char* name;
    Bytes payload;
  } numbers[] = {{"two bytes", {7, 0}}, {"eight bytes", {7, 0, 0, 0, 0, 0, 0, 0}}, {"one byte", {7}}};
  for (const NumberCase& c : numbers) {
    StoreContainer(scratch_.Get(), L"forged", c.payload, REG_DWORD);
    DWORD value = 0xAAAAAAAA;
    EXPECT_EQ(ERROR_INVALID_DATA, key_.QueryDWORDValue(L"forged", &value)) << c.name;
    EXPECT_EQ(value, 0xAAAAAAAAu) << c.name;
  }
}

TEST_F(ObfuscatedRegKeyTest, ShortBuffersGiveTheNeededSize) {
  ASSERT_EQ(0, key_.SetStringValue(L"sz", L"abc"));
  ASSERT_EQ(0, key_.SetMultiStringValue(L"multi", L"one\0two\0\0"));
  ASSERT_EQ(0, key_.SetBinaryValue(L"binary", "12345", 5));
  // Sizes in bytes of the decoded value: abc needs 4 wide characters, 8 bytes, and the list 9
  // characters, 18 bytes. The binary value needs its 5 bytes as they are.
  struct Case {
    const wchar_t* name;
    ULONG needed;
  } cases[] = {{L"sz", 8}, {L"multi", 18}, {L"binary", 5}};
  for (const Case& c : cases) {
    BYTE buffer[64];
    std::memset(buffer, 0x5A, sizeof(buffer));
    // One byte too few must fail and still report the full size, so the caller can allocate that
    // much and try again. The second call shows that exactly this size is enough.
    ULONG bytes = c.needed - 1;
    DWORD type = 0;
    EXPECT_EQ(ERROR_MORE_DATA, key_.QueryValue(c.name, &type, buffer, &bytes)) << c.name;
    EXPECT_EQ(bytes, c.needed) << c.name;
    EXPECT_EQ(buffer[c.needed - 1], 0x5A) << c.name;  // nothing written past the caller's size
    bytes = c.needed;
    EXPECT_EQ(0, key_.QueryValue(c.name, &type, buffer, &bytes)) << c.name;
    EXPECT_EQ(bytes, c.needed) << c.name;
  }
}

TEST_F(ObfuscatedRegKeyTest, MissingArgumentsAreRefused) {
  ASSERT_EQ(0, key_.SetDWORDValue(L"dword", 1));
  DWORD value = 0;
  // A buffer without a size is refused because the read could not know its limit. The next call
  // asks for neither type, data nor size and is refused too.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.QueryValue(L"dword", nullptr, &value, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.QueryValue(L"dword", nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.SetValue(L"x", REG_DWORD, nullptr, 4));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key_.SetValue(L"x", REG_DWORD, &value, 0));
  // Both refused writes, one with null data and one with zero length, left no value behind.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadRaw(scratch_.Get(), L"x").result);
}

// The test tool writes through the same code in another process; what one
// side writes the other reads, in the view the tool was given.
TEST_F(ObfuscatedRegKeyTest, ValuesWrittenByTheToolReadBackAndTheReverse) {
  // The quotes keep the path a single argument on the tool's command line.
  const std::wstring keyArg = L"\"" + scratch_.Path() + L"\"";
  ASSERT_EQ(0, ZyrTest::RunRegTool(L"set-dword view32 " + keyArg + L" \"Tool Dword\" 0x2A"));
  ASSERT_EQ(0, ZyrTest::RunRegTool(L"set-string view32 " + keyArg + L" \"Tool Text\" \"hello world\""));
  DWORD value = 0;
  EXPECT_EQ(0, key_.QueryDWORDValue(L"Tool Dword", &value));
  // 0x2A is 42, so the tool accepts hexadecimal input.
  EXPECT_EQ(value, 42u);
  std::wstring text;
  EXPECT_EQ(0, key_.QueryStringValue(L"Tool Text", &text));
  EXPECT_EQ(text, L"hello world");

  // Lies above 2147483647, the largest signed 32-bit number, so a signed conversion on either side
  // would show up as a negative number.
  ASSERT_EQ(0, key_.SetDWORDValue(L"Mine", 4000000000u));
  ASSERT_EQ(0, key_.SetStringValue(L"Mine Text", L"from the test"));
  std::string output;
  EXPECT_EQ(0, ZyrTest::RunRegTool(L"get-dword view32 " + keyArg + L" Mine", &output));
  EXPECT_EQ(output, "4000000000");
  EXPECT_EQ(0, ZyrTest::RunRegTool(L"get-string view32 " + keyArg + L" \"Mine Text\"", &output));
  EXPECT_EQ(output, "from the test");

  // On 64-bit Windows the key exists only in the 32-bit view (a 32-bit
  // prefix has one view only).
  BOOL wow64 = FALSE;
  // True only for a 32-bit process on 64-bit Windows, where the two registry views are separate.
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ZyrTest::RunRegTool(L"get-dword view64 " + keyArg + L" Mine", &output));
  }
  // A plain value is absent for the tool too.
  const DWORD plain = 5;
  // Written past key_ on purpose, so no container is made. The tool passes the error code on as
  // its result, the same code key_ gives for plain values.
  ASSERT_EQ(0, RegSetValueExW(scratch_.Get(), L"Plain", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&plain), 4));
  EXPECT_EQ(ERROR_INVALID_DATA, ZyrTest::RunRegTool(L"get-dword view32 " + keyArg + L" Plain", &output));
  EXPECT_EQ(0, ZyrTest::RunRegTool(L"delete-value view32 " + keyArg + L" Mine"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.QueryDWORDValue(L"Mine", &value));
  // An unknown view name and a number that cannot be parsed are both rejected as bad parameters.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ZyrTest::RunRegTool(L"set-dword view16 " + keyArg + L" X 1"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ZyrTest::RunRegTool(L"set-dword view32 " + keyArg + L" X notanumber"));
}

}  // namespace
