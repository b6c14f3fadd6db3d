/*
 * Tests the registry key object in both the 32-bit and the 64-bit view, setting up and inspecting
 * values through the plain registry functions so that the object is not checked only against
 * itself. The parameterized fixture gives each test a scratch key in the view being tested. The
 * tests cover typed reads and writes, sizes and error codes, handle ownership, enumeration,
 * deletion, change notification and access lists. A last test leaves the fixture aside and works
 * in both views at once, to show that they hold separate keys.
 */
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "registry/RegKey.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using Halden::CRegKey;

// Parent of the keys that the two-view test creates. That test also spells the last part of this
// path out when it deletes through SOFTWARE, so the two must change together.
constexpr wchar_t kTestRoot[] = L"SOFTWARE\\ZYRTest";

// Also supplies the suffix of the parameterized test names, where only letters, digits and
// underscores are allowed. Anything but the 32-bit flag counts as the 64-bit view.
std::string ViewName(REGSAM view) { return view == KEY_WOW64_32KEY ? "View32" : "View64"; }

REGSAM OtherView(REGSAM view) { return view == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Writes a value exactly as given, bypassing the key object.
void RawSet(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS) << name;
}

// The size includes the terminator unless told otherwise: "hello" is stored as (5 + 1) * 2 = 12
// bytes.
void RawSetString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text, bool terminated = true) {
  RawSet(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t)));
}

struct RawValue {
  LONG result = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// A missing value leaves the system's error in the result and no bytes; some tests use this to
// show that a value is gone.
RawValue RawGet(HKEY key, const wchar_t* name) {
  RawValue value;
  DWORD size = 0;
  value.result = ::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (value.result != ERROR_SUCCESS) return value;
  value.bytes.resize(size);
  value.result = ::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
  value.bytes.resize(size);
  return value;
}

// Takes a size in bytes, so a wide literal needs twice its characters: "Ombrix ZYR" with its
// terminator is 22.
std::vector<BYTE> BytesOf(const void* data, size_t bytes) {
  const BYTE* begin = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(begin, begin + bytes);
}

// Returns an empty handle on any failure. Tests use that as a check for existence, although a
// refused access would look the same.
Halden::UniqueRegKey RawOpen(HKEY root, const std::wstring& path, REGSAM access) {
  Halden::UniqueRegKey key;
  ::RegOpenKeyExW(root, path.c_str(), 0, access, key.Put());
  return key;
}

// Also creates missing levels of the path. A failure is recorded but not fatal, so the caller may
// go on with an empty handle.
Halden::UniqueRegKey RawCreate(HKEY root, const std::wstring& path, REGSAM access) {
  Halden::UniqueRegKey key;
  EXPECT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, key.Put(), nullptr),
            ERROR_SUCCESS)
      << path.c_str();
  return key;
}

// Asks the system a harmless question about the handle. It needs a handle opened with query
// rights, and the answer means something only until the system gives the same number to a newly
// opened key.
bool IsHandleOpen(HKEY key) {
  DWORD subkeys = 0;
  return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

// One scratch key per view; every test runs in both registry views.
class RegKeyViewTest : public testing::TestWithParam<REGSAM> {
 protected:
  REGSAM View() const { return GetParam(); }
  // The view is part of the access mask, so it has to be given on each open or create, not just
  // once.
  REGSAM All() const { return KEY_ALL_ACCESS | View(); }
  std::wstring Sub(const std::wstring& name) const { return scratch_.Path() + L"\\" + name; }

  // Made anew for each test and each view, so tests do not see one another's values.
  ZyrTest::ScratchRegKey scratch_{GetParam()};
};

TEST_P(RegKeyViewTest, TypedValuesRoundTripWithTheirStoredTypeAndSize) {
  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), All()), ERROR_SUCCESS);

  // Its text form below has 38 characters, braces included; with the terminator it is stored in 78
  // bytes.
  static const GUID kGuid = {0x6E0039F4, 0x4B45, 0x4813, {0xBA, 0x18, 0x6A, 0x25, 0x56, 0x00, 0x58, 0x1E}};
  static const wchar_t kGuidText[] = L"{6E0039F4-4B45-4813-BA18-6A255600581E}";
  static const BYTE kBinary[] = {1, 2, 3, 0, 255};
  // Six characters make up the list: a, zero, b, c and two zeros. The setter gets no length, so it
  // has to find the double zero itself, and must not store the literal's own terminator behind it.
  static const wchar_t kMulti[] = L"a\0bc\0\0";
  // 1001 characters with the terminator, 2002 bytes. The lambdas hold it by reference, so it must
  // outlive the table of cases.
  const std::wstring longText(1000, L'z');

  struct Case {
    const wchar_t* name;
    std::function<LONG(CRegKey&)> write;
    DWORD type;
    // The exact bytes expected in the registry. Numbers are stored lowest byte first, so
    // 0xDEADBEEF starts with EF.
    std::vector<BYTE> stored;
    std::function<void(CRegKey&)> readBack;
  };
  const Case cases[] = {
      {L"Dword", [](CRegKey& k) { return k.SetDWORDValue(L"Dword", 0xDEADBEEF); }, REG_DWORD,
       BytesOf("\xEF\xBE\xAD\xDE", 4),
       [](CRegKey& k) {
         DWORD v = 0;
         EXPECT_EQ(k.QueryDWORDValue(L"Dword", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, 0xDEADBEEFu);
       }},
      {L"Qword", [](CRegKey& k) { return k.SetQWORDValue(L"Qword", 0x0123456789ABCDEFull); }, REG_QWORD,
       BytesOf("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8),
       [](CRegKey& k) {
         ULONGLONG v = 0;
         EXPECT_EQ(k.QueryQWORDValue(L"Qword", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, 0x0123456789ABCDEFull);
       }},
      {L"Text", [](CRegKey& k) { return k.SetStringValue(L"Text", L"Ombrix ZYR"); }, REG_SZ,
       BytesOf(L"Ombrix ZYR", 22),
       [](CRegKey& k) {
         std::wstring v;
         EXPECT_EQ(k.QueryStringValue(L"Text", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, L"Ombrix ZYR");
       }},
      {L"Empty", [](CRegKey& k) { return k.SetStringValue(L"Empty", L""); }, REG_SZ, BytesOf(L"", 2),
       [](CRegKey& k) {
         // Starts non-empty, so an output that was left untouched would not pass for the empty
         // string.
         std::wstring v = L"x";
         EXPECT_EQ(k.QueryStringValue(L"Empty", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, L"");
       }},
      {L"Long", [&](CRegKey& k) { return k.SetStringValue(L"Long", longText.c_str()); }, REG_SZ,
       BytesOf(longText.c_str(), 2002),
       [&](CRegKey& k) {
         std::wstring v;
         EXPECT_EQ(k.QueryStringValue(L"Long", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, longText);
       }},
      {L"Expand", [](CRegKey& k) { return k.SetStringValue(L"Expand", L"%SystemRoot%\\x", REG_EXPAND_SZ); },
       REG_EXPAND_SZ, BytesOf(L"%SystemRoot%\\x", 30),
       [](CRegKey& k) {
         std::wstring v;
         EXPECT_EQ(k.QueryStringValue(L"Expand", &v), ERROR_SUCCESS);
         EXPECT_EQ(v, L"%SystemRoot%\\x");  // not expanded
       }},
      {L"Multi", [](CRegKey& k) { return k.SetMultiStringValue(L"Multi", kMulti); }, REG_MULTI_SZ,
       BytesOf(kMulti, 12),
       [](CRegKey& k) {
         wchar_t v[16];
         // Capacity on the way in, length on the way out. The length counts the zeros that end the
         // list.
         ULONG chars = 16;
         EXPECT_EQ(k.QueryMultiStringValue(L"Multi", v, &chars), ERROR_SUCCESS);
         EXPECT_EQ(chars, 6u);
         EXPECT_EQ(std::wstring(v, chars), std::wstring(kMulti, 6));
       }},
      {L"EmptyList", [](CRegKey& k) { return k.SetMultiStringValue(L"EmptyList", L"\0"); }, REG_MULTI_SZ,
       BytesOf(L"", 2),
       [](CRegKey& k) {
         // A list without entries is a single zero. The filling shows that this zero was really
         // written.
         wchar_t v[4] = {L'x', L'x', L'x', L'x'};
         ULONG chars = 4;
         EXPECT_EQ(k.QueryMultiStringValue(L"EmptyList", v, &chars), ERROR_SUCCESS);
         EXPECT_EQ(chars, 1u);
         EXPECT_EQ(v[0], L'\0');
       }},
      {L"Binary", [](CRegKey& k) { return k.SetBinaryValue(L"Binary", kBinary, sizeof(kBinary)); }, REG_BINARY,
       BytesOf(kBinary, sizeof(kBinary)),
       [](CRegKey& k) {
         BYTE v[8] = {};
         // Three bytes more than the value has, so the call must bring the size down to 5 for the
         // comparison to hold.
         ULONG bytes = sizeof(v);
         EXPECT_EQ(k.QueryBinaryValue(L"Binary", v, &bytes), ERROR_SUCCESS);
         EXPECT_EQ(BytesOf(v, bytes), BytesOf(kBinary, sizeof(kBinary)));
       }},
      {L"Guid", [](CRegKey& k) { return k.SetGUIDValue(L"Guid", kGuid); }, REG_SZ, BytesOf(kGuidText, 78),
       [](CRegKey& k) {
         GUID v = {};
         EXPECT_EQ(k.QueryGUIDValue(L"Guid", &v), ERROR_SUCCESS);
         EXPECT_TRUE(IsEqualGUID(v, kGuid));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.name).size() << " " << ViewName(View()));
    ASSERT_EQ(c.write(key), ERROR_SUCCESS) << c.name;
    // Read through the scratch key's own handle and not through the object, so that a mistake made
    // alike in writing and reading cannot cancel out.
    const RawValue raw = RawGet(scratch_.Get(), c.name);
    EXPECT_EQ(raw.result, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(raw.type, c.type) << c.name;
    EXPECT_EQ(raw.bytes, c.stored) << c.name;
    c.readBack(key);
  }
}

// Each stored value is wrong for the read applied to it, in type, in size or in content, and must
// give ERROR_INVALID_DATA. A few sound values at the end show that the reads do not simply refuse
// everything.
TEST_P(RegKeyViewTest, ReadsAreExactAboutTypeAndSize) {
  const HKEY raw = scratch_.Get();
  const DWORD dword = 7;
  const ULONGLONG qword = 0x1122334455667788ull;
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // One letter and a terminator take 4 bytes, as many as a DWORD, so only the type can give it
  // away.
  RawSetString(raw, L"ShortText", REG_SZ, L"a");
  RawSetString(raw, L"LongText", REG_SZ, L"hello world");
  // Right type but wrong size, once too short and once too long; a reader that trusted the type
  // alone would accept both.
  RawSet(raw, L"Dword2", REG_DWORD, &dword, 2);
  RawSet(raw, L"Dword8", REG_DWORD, eight, 8);
  RawSet(raw, L"Dword", REG_DWORD, &dword, 4);
  // Right size but wrong type, the counterpart of the two values above.
  RawSet(raw, L"Binary4", REG_BINARY, &dword, 4);
  RawSet(raw, L"Qword4", REG_QWORD, &qword, 4);
  RawSet(raw, L"Qword", REG_QWORD, &qword, 8);
  // The character after the counted ones is not a zero, so the system stores
  // the text without a terminator (it adds one when it sees one there).
  RawSet(raw, L"Unterminated", REG_SZ, L"abcd", 6);
  // Five bytes are not a whole number of wide characters.
  RawSet(raw, L"OddText", REG_SZ, L"abc", 5);
  RawSet(raw, L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
  // Four bytes hold the letter and one zero, but a list needs a second zero to end it. The next
  // value has none at all.
  RawSet(raw, L"MultiOneZero", REG_MULTI_SZ, L"a", 4);
  RawSet(raw, L"MultiNoZero", REG_MULTI_SZ, L"a", 2);
  RawSetString(raw, L"NotGuid", REG_SZ, L"not a guid");
  // A GUID followed by one more character: the whole text must match, not just its start.
  RawSetString(raw, L"GuidWithTail", REG_SZ, L"{6E0039F4-4B45-4813-BA18-6A255600581E}x");
  RawSetString(raw, L"GuidNoBraces", REG_SZ, L"6E0039F4-4B45-4813-BA18-6A255600581E");
  RawSetString(raw, L"GuidBadDigit", REG_SZ, L"{6E0039F4-4B45-4813-BA18-6A255600581G}");

  CRegKey key;
  // Read access is enough for the object here, as the raw handle does the writing.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), KEY_READ | View()), ERROR_SUCCESS);

  enum Read { kDword, kQword, kString, kMulti, kBinary, kGuid };
  struct Case {
    const wchar_t* name;
    Read read;
  };
  const Case mismatches[] = {
      {L"ShortText", kDword},    {L"LongText", kDword},      {L"Dword2", kDword},       {L"Dword8", kDword},
      {L"Binary4", kDword},      {L"Dword", kQword},         {L"Qword4", kQword},       {L"Dword", kString},
      {L"Unterminated", kString}, {L"OddText", kString},     {L"Multi", kString},       {L"ShortText", kMulti},
      {L"MultiOneZero", kMulti}, {L"MultiNoZero", kMulti},   {L"ShortText", kBinary},   {L"Dword", kGuid},
      {L"NotGuid", kGuid},       {L"GuidWithTail", kGuid},   {L"GuidNoBraces", kGuid},  {L"GuidBadDigit", kGuid},
  };
  for (const Case& c : mismatches) {
    SCOPED_TRACE(testing::Message() << "read " << c.read << " " << ViewName(View()));
    switch (c.read) {
      case kDword: {
        // A recognizable value that the failed call must not disturb, so callers can preset a
        // default before the read.
        DWORD v = 0xAAAAAAAA;
        EXPECT_EQ(key.QueryDWORDValue(c.name, &v), ERROR_INVALID_DATA) << c.name;
        EXPECT_EQ(v, 0xAAAAAAAAu) << c.name;  // left as it was
        break;
      }
      case kQword: {
        ULONGLONG v = 0xAAAAAAAAAAAAAAAAull;
        EXPECT_EQ(key.QueryQWORDValue(c.name, &v), ERROR_INVALID_DATA) << c.name;
        EXPECT_EQ(v, 0xAAAAAAAAAAAAAAAAull) << c.name;
        break;
      }
      case kString: {
        wchar_t v[64];
        ULONG chars = 64;
        EXPECT_EQ(key.QueryStringValue(c.name, v, &chars), ERROR_INVALID_DATA) << c.name;
        // The overload that fills a string must leave the old text in place as well when it fails.
        std::wstring text = L"unchanged";
        EXPECT_EQ(key.QueryStringValue(c.name, &text), ERROR_INVALID_DATA) << c.name;
        EXPECT_EQ(text, L"unchanged");
        break;
      }
      case kMulti: {
        wchar_t v[64];
        ULONG chars = 64;
        EXPECT_EQ(key.QueryMultiStringValue(c.name, v, &chars), ERROR_INVALID_DATA) << c.name;
        break;
      }
      case kBinary: {
        BYTE v[64];
        ULONG bytes = sizeof(v);
        EXPECT_EQ(key.QueryBinaryValue(c.name, v, &bytes), ERROR_INVALID_DATA) << c.name;
        break;
      }
      case kGuid: {
        GUID v;
        // The GUID read differs from the number reads: on failure it clears its output, so a
        // preset default does not survive. The fill makes the clearing visible.
        memset(&v, 0xAA, sizeof(v));
        EXPECT_EQ(key.QueryGUIDValue(c.name, &v), ERROR_INVALID_DATA) << c.name;
        EXPECT_TRUE(IsEqualGUID(v, GUID())) << c.name;  // zeroed
        break;
      }
    }
  }

  // The same object still reads correctly after all the refusals.
  DWORD v = 0;
  EXPECT_EQ(key.QueryDWORDValue(L"Dword", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  ULONGLONG q = 0;
  EXPECT_EQ(key.QueryQWORDValue(L"Qword", &q), ERROR_SUCCESS);
  EXPECT_EQ(q, qword);
  GUID lower = {};
  // Hexadecimal digits in lower case must be accepted too.
  RawSetString(raw, L"LowerGuid", REG_SZ, L"{6e0039f4-4b45-4813-ba18-6a255600581e}");
  EXPECT_EQ(key.QueryGUIDValue(L"LowerGuid", &lower), ERROR_SUCCESS);
  EXPECT_EQ(lower.Data1, 0x6E0039F4u);
}

TEST_P(RegKeyViewTest, StringReadsUseTheStoredLengthAndReportTheNeededSize) {
  const HKEY raw = scratch_.Get();
  RawSetString(raw, L"Hello", REG_SZ, L"hello");
  // A string of no bytes at all, not even a terminator.
  RawSet(raw, L"Nothing", REG_SZ, L"", 0);
  // Twelve bytes, six characters: the text goes on after an inner zero.
  RawSet(raw, L"Embedded", REG_SZ, L"ab\0cd", 12);
  // Eighteen bytes, nine characters; the literal's own terminator serves as the second zero.
  RawSet(raw, L"Multi", REG_MULTI_SZ, L"one\0two\0", 18);

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), KEY_READ | View()), ERROR_SUCCESS);

  wchar_t buffer[16];
  ULONG chars = 0;
  EXPECT_EQ(key.QueryStringValue(L"Hello", nullptr, &chars), ERROR_SUCCESS);  // measures
  EXPECT_EQ(chars, 6u);
  // Room for half of what "hello" and its terminator need, which makes the call fail and put the
  // needed size into the same variable.
  chars = 3;
  EXPECT_EQ(key.QueryStringValue(L"Hello", buffer, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 6u);  // the size needed, terminator included
  // The reported size is enough as it stands; nothing has to be added for the terminator.
  chars = 6;
  EXPECT_EQ(key.QueryStringValue(L"Hello", buffer, &chars), ERROR_SUCCESS);
  EXPECT_EQ(chars, 6u);
  EXPECT_STREQ(buffer, L"hello");

  // Fills the buffer first, so the zero found below must have come from the call: an empty stored
  // value still gives a terminated string.
  wmemset(buffer, L'x', 16);
  chars = 16;
  EXPECT_EQ(key.QueryStringValue(L"Nothing", buffer, &chars), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], L'\0');
  std::wstring text = L"x";
  EXPECT_EQ(key.QueryStringValue(L"Nothing", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"");
  // The text handed out ends at the first zero, although the stored value is longer.
  EXPECT_EQ(key.QueryStringValue(L"Embedded", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"ab");

  // A list buffer of one character is refused with a different error from one of four characters,
  // which is merely too small for these nine. Callers that grow their buffer on ERROR_MORE_DATA
  // have to allow for this.
  chars = 1;
  EXPECT_EQ(key.QueryMultiStringValue(L"Multi", buffer, &chars), ERROR_INSUFFICIENT_BUFFER);
  chars = 4;
  EXPECT_EQ(key.QueryMultiStringValue(L"Multi", buffer, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 9u);
  chars = 0;
  EXPECT_EQ(key.QueryMultiStringValue(L"Multi", nullptr, &chars), ERROR_SUCCESS);
  EXPECT_EQ(chars, 9u);

  BYTE bytes[2];
  ULONG size = sizeof(bytes);
  // Written through the raw handle after the object opened the key; both look at the same key, so
  // the object sees it.
  RawSet(raw, L"Blob", REG_BINARY, "12345", 5);
  EXPECT_EQ(key.QueryBinaryValue(L"Blob", bytes, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
}

TEST_P(RegKeyViewTest, ErrorsOfMissingKeysValuesAndArguments) {
  // Not opened, so it holds no key. The calls in the first table must notice this themselves and
  // not pass an empty handle on.
  CRegKey none;
  DWORD dword = 0;
  ULONGLONG qword = 0;
  wchar_t buffer[8];
  ULONG chars = 8;
  ULONG bytes = 8;
  std::wstring text;
  GUID guid;
  DWORD securityBytes = 0;
  SECURITY_DESCRIPTOR descriptor = {};
  struct Case {
    const char* what;
    // The lambdas refer to the local variables above, so one table can hold calls with quite
    // different arguments.
    std::function<LONG()> call;
  };
  const Case withoutKey[] = {
      {"QueryDWORDValue", [&] { return none.QueryDWORDValue(L"v", &dword); }},
      {"QueryQWORDValue", [&] { return none.QueryQWORDValue(L"v", &qword); }},
      {"QueryBinaryValue", [&] { return none.QueryBinaryValue(L"v", buffer, &bytes); }},
      {"QueryStringValue", [&] { return none.QueryStringValue(L"v", buffer, &chars); }},
      {"QueryStringValue(string)", [&] { return none.QueryStringValue(L"v", &text); }},
      {"QueryMultiStringValue", [&] { return none.QueryMultiStringValue(L"v", buffer, &chars); }},
      {"QueryGUIDValue", [&] { return none.QueryGUIDValue(L"v", &guid); }},
      {"SetDWORDValue", [&] { return none.SetDWORDValue(L"v", 1); }},
      {"SetStringValue", [&] { return none.SetStringValue(L"v", L"x"); }},
      {"GetKeySecurity", [&] { return none.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, &securityBytes); }},
      {"SetKeySecurity", [&] { return none.SetKeySecurity(DACL_SECURITY_INFORMATION, &descriptor); }},
      {"Flush", [&] { return none.Flush(); }},
      {"EnumKey", [&] { return none.EnumKey(0, buffer, &chars); }},
      {"NotifyChangeKeyValue", [&] { return none.NotifyChangeKeyValue(FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr); }},
      {"DeleteSubKey", [&] { return none.DeleteSubKey(L"x"); }},
      {"RecurseDeleteKey", [&] { return none.RecurseDeleteKey(L"x"); }},
      {"DeleteValue", [&] { return none.DeleteValue(L"v"); }},
      {"ApplyKeySecurity", [&] { return none.ApplyKeySecurity(false); }},
  };
  for (const Case& c : withoutKey) EXPECT_EQ(c.call(), ERROR_INVALID_PARAMETER) << c.what;
  DWORD type = 0;
  EXPECT_EQ(none.QueryValue(L"v", &type, buffer, &bytes), ERROR_INVALID_HANDLE);  // passed to the system as is

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), All()), ERROR_SUCCESS);
  // Raw data must come with a size and a size with data; each half alone is refused.
  EXPECT_EQ(key.SetValue(L"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.SetValue(L"v", REG_BINARY, "x", 0), ERROR_INVALID_PARAMETER);
  // Null text is reported as bad data, while a null name in the deletes below is reported as a bad
  // parameter.
  EXPECT_EQ(key.SetStringValue(L"v", nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(key.SetMultiStringValue(L"v", nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(key.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.SetKeySecurity(DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.DeleteValue(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.DeleteSubKey(nullptr), ERROR_INVALID_PARAMETER);

  const Case missing[] = {
      {"QueryDWORDValue", [&] { return key.QueryDWORDValue(L"missing", &dword); }},
      {"QueryStringValue", [&] { return key.QueryStringValue(L"missing", &text); }},
      {"QueryMultiStringValue", [&] { return key.QueryMultiStringValue(L"missing", buffer, &chars); }},
      {"QueryGUIDValue", [&] { return key.QueryGUIDValue(L"missing", &guid); }},
      {"DeleteValue", [&] { return key.DeleteValue(L"missing"); }},
      {"DeleteSubKey", [&] { return key.DeleteSubKey(L"missing"); }},
      {"RecurseDeleteKey", [&] { return key.RecurseDeleteKey(L"missing"); }},
  };
  for (const Case& c : missing) {
    // Set again each time because the calls that take it also write a length back into it.
    chars = 8;
    EXPECT_EQ(c.call(), ERROR_FILE_NOT_FOUND) << c.what;
  }

  // A failed open keeps the key held so far, open and usable.
  ASSERT_EQ(key.SetDWORDValue(L"Kept", 5), ERROR_SUCCESS);
  // Compared after the failed open to show that the object did not drop its old handle and take
  // another.
  const HKEY held = key.GetHandle();
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"missing").c_str(), KEY_READ | View()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.GetHandle(), held);
  EXPECT_EQ(key.QueryDWORDValue(L"Kept", &dword), ERROR_SUCCESS);
  EXPECT_EQ(dword, 5u);
}

TEST_P(RegKeyViewTest, CreateReportsTheDispositionAndNoneOnFailure) {
  CRegKey key;
  // Neither of the two real dispositions, and not zero, so each later check proves that the call
  // wrote something.
  DWORD disposition = 0xAAAA;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, Sub(L"made").c_str(), nullptr, REG_OPTION_NON_VOLATILE, All(), nullptr,
                       &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The same path again: the object replaces its handle, and this time the key already exists.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, Sub(L"made").c_str(), nullptr, REG_OPTION_NON_VOLATILE, All(), nullptr,
                       &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(key.SetDWORDValue(L"Kept", 9), ERROR_SUCCESS);

  // A volatile key takes no lasting subkeys.
  CRegKey volatileKey;
  ASSERT_EQ(volatileKey.Create(HKEY_LOCAL_MACHINE, Sub(L"volatile").c_str(), nullptr, REG_OPTION_VOLATILE, All()),
            ERROR_SUCCESS);
  const HKEY held = key.GetHandle();
  disposition = 0xAAAA;
  // The parent lives only in memory, so Windows refuses a lasting key under it. The object still
  // holds the key created above.
  EXPECT_EQ(key.Create(volatileKey.GetHandle(), L"refused", nullptr, REG_OPTION_NON_VOLATILE, All(), nullptr,
                       &disposition),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // On failure the disposition becomes zero; it does not keep its earlier value.
  EXPECT_EQ(disposition, 0u);
  disposition = 0xAAAA;
  // A number that is not an open key, to reach the failure by another way than the volatile
  // parent.
  EXPECT_EQ(key.Create(reinterpret_cast<HKEY>(0xBAD0), L"refused", nullptr, REG_OPTION_NON_VOLATILE, All(), nullptr,
                       &disposition),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(disposition, 0u);
  // The key held so far stays open and usable.
  EXPECT_EQ(key.GetHandle(), held);
  DWORD value = 0;
  EXPECT_EQ(key.QueryDWORDValue(L"Kept", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 9u);
  // The refused create must not have left a key behind.
  EXPECT_FALSE(RawOpen(HKEY_LOCAL_MACHINE, Sub(L"volatile\\refused"), KEY_READ | View()));
}

TEST_P(RegKeyViewTest, HandleOwnership) {
  Halden::UniqueRegKey first = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"first"), All());
  Halden::UniqueRegKey second = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"second"), All());

  // The test keeps a share of the implementation, so it can look inside after the key objects are
  // gone.
  auto impl = std::make_shared<Halden::internal::CRegKeyImpl>();
  {
    CRegKey key(impl);
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"first").c_str(), All()), ERROR_SUCCESS);
    // The view is taken from the access mask of the open and remembered.
    EXPECT_EQ(impl->GetView(), View());
    // A plain copy of the handle, not an owner; it serves only to ask later whether the handle was
    // closed.
    const HKEY opened = key.GetHandle();

    // A successful open replaces and closes the key held so far.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"second").c_str(), All()), ERROR_SUCCESS);
    EXPECT_FALSE(IsHandleOpen(opened));

    // Attach closes the handle held so far and forgets the view.
    const HKEY replaced = key.GetHandle();
    // Detach gives up the wrapper's ownership first; otherwise the same handle would be closed
    // twice. The view is unknown for a handle that comes from outside, hence zero afterwards.
    key.Attach(first.Detach());
    EXPECT_FALSE(IsHandleOpen(replaced));
    EXPECT_EQ(impl->GetView(), 0u);
    const HKEY attached = key.GetHandle();
    // Closing the old handle before taking the new one would destroy the very handle being
    // attached.
    key.Attach(attached);  // the same handle again stays open
    EXPECT_TRUE(IsHandleOpen(attached));

    // Detach hands the handle over without closing it.
    Halden::UniqueRegKey detached(key.Detach());
    EXPECT_EQ(key.GetHandle(), nullptr);
    EXPECT_TRUE(IsHandleOpen(detached.Get()));

    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"second").c_str(), All()), ERROR_SUCCESS);
    // Two key objects over one implementation see the same handle, and they also share its
    // closing.
    CRegKey sharer(impl);
    EXPECT_EQ(sharer.GetHandle(), key.GetHandle());
  }
  // Destroying one of the keys that share the implementation closed it for all.
  EXPECT_EQ(impl->GetHandle(), nullptr);
  EXPECT_EQ(impl->GetView(), 0u);
}

TEST_P(RegKeyViewTest, DeleteOnCloseEmptiesTheKey) {
  Halden::UniqueRegKey raw = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"temp\\child\\grandchild"), All());
  RawSetString(raw.Get(), L"v", REG_SZ, L"x");
  // A second handle that stays open, so the key can be inspected after the implementation has
  // closed its own.
  Halden::UniqueRegKey temp = RawOpen(HKEY_LOCAL_MACHINE, Sub(L"temp"), All());
  RawSetString(temp.Get(), L"v", REG_SZ, L"x");

  Halden::internal::CRegKeyImpl impl;
  ASSERT_EQ(impl.Open(HKEY_LOCAL_MACHINE, Sub(L"temp").c_str(), All()), ERROR_SUCCESS);
  // Asks for the content to be deleted when the key is closed. The key itself stays: the handle
  // opened above can still be queried and finds it empty.
  impl.SetDeleteOnClose(true);
  EXPECT_EQ(impl.Close(), ERROR_SUCCESS);
  // The request holds for one closing only.
  EXPECT_FALSE(impl.GetDeleteOnClose());

  // Start values other than zero, so that the zeros below must come from the query.
  DWORD subkeys = 99, values = 99;
  ASSERT_EQ(::RegQueryInfoKeyW(temp.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);

  // Open clears the flag: closing afterwards leaves the values.
  impl.SetDeleteOnClose(true);
  ASSERT_EQ(impl.Open(HKEY_LOCAL_MACHINE, Sub(L"temp").c_str(), All()), ERROR_SUCCESS);
  RawSetString(temp.Get(), L"w", REG_SZ, L"x");
  impl.Close();
  // The value put in after the second open survived, so no deletion request was carried over from
  // before.
  EXPECT_EQ(RawGet(temp.Get(), L"w").result, ERROR_SUCCESS);
}

TEST_P(RegKeyViewTest, EnumeratesAndDeletesSubkeysInItsOwnView) {
  // Each returned wrapper closes its handle at once; only the keys are wanted.
  for (const wchar_t* name : {L"a", L"b", L"c"}) RawCreate(HKEY_LOCAL_MACHINE, Sub(name), All());

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), All()), ERROR_SUCCESS);
  // A set, because the order in which subkeys are listed is not part of what is promised.
  std::set<std::wstring> names;
  LONG result = ERROR_SUCCESS;
  for (DWORD index = 0; result == ERROR_SUCCESS; ++index) {
    wchar_t name[256];
    // Set on each round, since the call replaces the capacity with the length of the name.
    DWORD chars = 256;
    FILETIME written = {};
    result = key.EnumKey(index, name, &chars, &written);
    if (result == ERROR_SUCCESS) {
      names.insert(std::wstring(name, chars));
      EXPECT_NE(written.dwHighDateTime, 0u);
    }
  }
  // The loop stops at the first error of any kind, so this makes sure it was the regular end of
  // the list.
  EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(names, (std::set<std::wstring>{L"a", L"b", L"c"}));
  // Even the one-letter names need two characters with the terminator.
  wchar_t tiny[1];
  DWORD chars = 1;
  EXPECT_EQ(key.EnumKey(0, tiny, &chars), ERROR_MORE_DATA);

  // A three-level tree with values goes as a whole; its siblings stay.
  for (const wchar_t* path : {L"tree\\x\\deep", L"tree\\x\\deeper\\deepest", L"tree\\y"}) {
    // The value goes into the deepest key of each path, so the deletion meets keys with content as
    // well as keys with children.
    Halden::UniqueRegKey made = RawCreate(HKEY_LOCAL_MACHINE, Sub(path), All());
    RawSetString(made.Get(), L"v", REG_SZ, path);
  }
  EXPECT_EQ(key.RecurseDeleteKey(L"tree"), ERROR_SUCCESS);
  EXPECT_FALSE(RawOpen(HKEY_LOCAL_MACHINE, Sub(L"tree"), KEY_READ | View()));
  EXPECT_TRUE(RawOpen(HKEY_LOCAL_MACHINE, Sub(L"a"), KEY_READ | View()));

  // This form removes a single key. Asked again, it reports that the key is missing, so the first
  // call really deleted it.
  EXPECT_EQ(key.DeleteSubKey(L"a"), ERROR_SUCCESS);
  EXPECT_FALSE(RawOpen(HKEY_LOCAL_MACHINE, Sub(L"a"), KEY_READ | View()));
  EXPECT_EQ(key.DeleteSubKey(L"a"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(key.SetDWORDValue(L"gone", 1), ERROR_SUCCESS);
  EXPECT_EQ(key.DeleteValue(L"gone"), ERROR_SUCCESS);
  EXPECT_EQ(RawGet(scratch_.Get(), L"gone").result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.Flush(), ERROR_SUCCESS);
}

TEST_P(RegKeyViewTest, NotifiesAChangeMadeByAnotherThread) {
  CRegKey key;
  // Opened with the notify right alone, which is enough to watch the key.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch_.Path().c_str(), KEY_NOTIFY | View()), ERROR_SUCCESS);
  Halden::UniqueHandle changed(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Registered before the writer starts, as a change made earlier would be missed. The final
  // argument makes the call return at once and signal the event later.
  ASSERT_EQ(key.NotifyChangeKeyValue(FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.Get(), TRUE), ERROR_SUCCESS);
  // Still unsignalled here, so the signal below belongs to the write. The registration stays on
  // this thread because Windows also signals when the registering thread ends.
  EXPECT_EQ(::WaitForSingleObject(changed.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  const std::wstring path = scratch_.Path();
  const REGSAM view = View();
  std::thread writer([&] {
    CRegKey other;
    // A failure in the writer is not reported from its thread; it shows up as a timeout of the
    // wait below.
    if (other.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_SET_VALUE | view) == ERROR_SUCCESS) {
      other.SetDWORDValue(L"Changed", 1);
    }
  });
  writer.join();
  EXPECT_EQ(::WaitForSingleObject(changed.Get(), 5000), WAIT_OBJECT_0);
}

// Security descriptors -----------------------------------------------------------

struct Ace {
  // Text form such as S-1-1-0, or a question mark if the conversion failed.
  std::wstring sid;
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
};

// Lists the entries in their stored order. An empty result can mean a key without a list as well
// as a failed read, but the failed read also records a test failure.
std::vector<Ace> AcesOf(HKEY key) {
  std::vector<Ace> aces;
  DWORD bytes = 0;
  ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &bytes);
  std::vector<BYTE> descriptor(bytes);
  if (::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &bytes) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot read the key's access list";
    return aces;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted);
  if (!present || dacl == nullptr) return aces;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) continue;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(raw);
    // Allowing and denying entries share one layout, so a single cast serves both. Other kinds are
    // skipped, as their SID may lie elsewhere.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &text);
    // The text is copied into the entry here, before the system's buffer is released.
    aces.push_back({text != nullptr ? text : L"?", header->AceType, header->AceFlags, ace->Mask});
    ::LocalFree(text);
  }
  return aces;
}

// Entries are kept apart and not joined, so tests can also assert how many there are.
std::vector<Ace> AcesFor(const std::vector<Ace>& aces, const std::wstring& sid) {
  std::vector<Ace> found;
  for (const Ace& ace : aces) {
    if (ace.sid == sid) found.push_back(ace);
  }
  return found;
}

// Replaces the key's list with one given in descriptor text. The lists in these tests start with
// D:P, which marks them as protected from the parent's inheritable entries, so the key holds just
// what is written.
void SetDacl(HKEY key, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  // Takes over the converted descriptor, so it is released even if the assertion below ends the
  // helper early.
  Halden::UniqueLocalMem owner(descriptor);
  ASSERT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
}

// The fixed SIDs of these groups are used instead of names, which differ between language versions
// of Windows.
constexpr wchar_t kEveryone[] = L"S-1-1-0";
constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";
constexpr wchar_t kAuthenticatedUsers[] = L"S-1-5-11";
constexpr BYTE kInheritToAll = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
// Reading and rewriting the list, listing subkeys and querying, but no right to set values:
// applying the security has to work with no more than this.
constexpr REGSAM kSecurityAccess = READ_CONTROL | WRITE_DAC | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// Demands exactly one entry, because a second one could add rights or deny some. Inheritance is
// checked through a mask, so further flag bits do not matter. A fatal failure ends this helper but
// not the calling test.
void ExpectEveryoneReadOnly(HKEY key, const char* which) {
  const std::vector<Ace> everyone = AcesFor(AcesOf(key), kEveryone);
  ASSERT_EQ(everyone.size(), 1u) << which;
  EXPECT_EQ(everyone[0].type, ACCESS_ALLOWED_ACE_TYPE) << which;
  EXPECT_EQ(everyone[0].mask, static_cast<ACCESS_MASK>(KEY_READ)) << which;
  EXPECT_EQ(everyone[0].flags & kInheritToAll, kInheritToAll) << which;
}

TEST_P(RegKeyViewTest, ApplyKeySecurityGivesEveryoneReadOnly) {
  Halden::UniqueRegKey parent = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"sec"), All());
  Halden::UniqueRegKey child = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"sec\\child"), All());
  // Administrators (BA) and Everyone (WD) both get full key access (KA). Everyone starts with too
  // much, so merely adding a read entry would not be enough.
  SetDacl(child.Get(), L"D:P(A;;KA;;;BA)(A;;KA;;;WD)");
  SetDacl(parent.Get(), L"D:P(A;;KA;;;BA)(A;;KA;;;WD)");

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"sec").c_str(), kSecurityAccess | View()), ERROR_SUCCESS);
  // False limits the change to the key itself.
  ASSERT_EQ(key.ApplyKeySecurity(false), ERROR_SUCCESS);

  // Everyone's earlier full access became read access; the rest stays.
  ExpectEveryoneReadOnly(parent.Get(), "key");
  const std::vector<Ace> admins = AcesFor(AcesOf(parent.Get()), kAdministrators);
  // The entry of another group must be neither lost, doubled nor narrowed.
  ASSERT_EQ(admins.size(), 1u);
  EXPECT_EQ(admins[0].mask, static_cast<ACCESS_MASK>(KEY_ALL_ACCESS));
  // Without the recursive flag the subkey is left alone.
  const std::vector<Ace> childEveryone = AcesFor(AcesOf(child.Get()), kEveryone);
  ASSERT_EQ(childEveryone.size(), 1u);
  EXPECT_EQ(childEveryone[0].mask, static_cast<ACCESS_MASK>(KEY_ALL_ACCESS));
}

TEST_P(RegKeyViewTest, ApplyKeySecurityRecursiveKeepsEachSubkeysOwnEntries) {
  Halden::UniqueRegKey parent = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"tree"), All());
  Halden::UniqueRegKey child = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"tree\\child"), All());
  Halden::UniqueRegKey grandchild = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"tree\\child\\grandchild"), All());
  Halden::UniqueRegKey sibling = RawCreate(HKEY_LOCAL_MACHINE, Sub(L"tree\\sibling"), All());
  // The four keys get lists that differ on purpose. If one list were copied down the tree, entries
  // would vanish or turn up where they do not belong.
  SetDacl(grandchild.Get(), L"D:P(A;;KA;;;BA)(A;;KA;;;WD)");
  SetDacl(sibling.Get(), L"D:P(A;;KA;;;BA)(A;;0x20006;;;AU)");
  // Authenticated Users get another mask here than on the sibling, so even a mix-up between these
  // two keys would be noticed.
  SetDacl(child.Get(), L"D:P(A;;KA;;;BA)(A;;0x2;;;AU)");
  SetDacl(parent.Get(), L"D:P(A;;KA;;;BA)");

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Sub(L"tree").c_str(), kSecurityAccess | View()), ERROR_SUCCESS);
  ASSERT_EQ(key.ApplyKeySecurity(true), ERROR_SUCCESS);

  struct Case {
    const char* which;
    HKEY key;
    // The mask of the key's own entry for Authenticated Users, which has to come through
    // unchanged.
    ACCESS_MASK ownAuthenticatedUsers;  // 0: none of its own
  };
  const Case cases[] = {
      {"key", parent.Get(), 0},
      {"child", child.Get(), 0x2},
      {"grandchild", grandchild.Get(), 0},
      {"sibling", sibling.Get(), 0x20006},
  };
  for (const Case& c : cases) {
    // Holds at each depth alike: for the grandchild, where Everyone had full access, and for the
    // others, whose lists did not mention Everyone.
    ExpectEveryoneReadOnly(c.key, c.which);
    const std::vector<Ace> aces = AcesOf(c.key);
    EXPECT_EQ(AcesFor(aces, kAdministrators).size(), 1u) << c.which;
    const std::vector<Ace> own = AcesFor(aces, kAuthenticatedUsers);
    if (c.ownAuthenticatedUsers == 0) {
      EXPECT_TRUE(own.empty()) << c.which;  // not copied from another key
    } else {
      ASSERT_EQ(own.size(), 1u) << c.which;
      EXPECT_EQ(own[0].mask, c.ownAuthenticatedUsers) << c.which;
    }
  }
}

TEST_P(RegKeyViewTest, AfterApplyKeySecurityEveryoneCannotWrite) {
  const std::wstring path = Sub(L"locked");
  // Opened with full access before the list is narrowed. Windows checks rights on opening, so this
  // handle can still change the list afterwards.
  Halden::UniqueRegKey made = RawCreate(HKEY_LOCAL_MACHINE, path, All());
  // Administrators may only read and rewrite the access list, so Everyone's
  // entry alone decides about writing.
  SetDacl(made.Get(), L"D:P(A;;RCWD;;;BA)(A;;KA;;;WD)");
  // Gives administrators and the system full access again, so the key can be removed. As a
  // destructor it also runs when an assertion ends the test early, and it runs before the handle
  // it borrows is closed, being declared after it.
  struct Restore {
    HKEY key;
    ~Restore() { SetDacl(key, L"D:P(A;;KA;;;BA)(A;;KA;;;SY)"); }
  } restore{made.Get()};
  // Writing is possible beforehand, so the refusal further down is the effect of the new list.
  EXPECT_TRUE(RawOpen(HKEY_LOCAL_MACHINE, path, KEY_SET_VALUE | View()));

  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, path.c_str(), kSecurityAccess | View()), ERROR_SUCCESS);
  ASSERT_EQ(key.ApplyKeySecurity(false), ERROR_SUCCESS);

  Halden::UniqueRegKey writer;
  // Called directly and not through RawOpen because the exact error matters: access denied, not a
  // missing key.
  EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | View(), writer.Put()),
            ERROR_ACCESS_DENIED);
  // Reading must remain possible; the new list is meant to shut out writers only.
  EXPECT_TRUE(RawOpen(HKEY_LOCAL_MACHINE, path, KEY_READ | View()));
}

// Runs the whole fixture once per view and ends the test names in View32 or View64.
INSTANTIATE_TEST_SUITE_P(Views, RegKeyViewTest, testing::Values(KEY_WOW64_32KEY, KEY_WOW64_64KEY),
                         [](const testing::TestParamInfo<REGSAM>& info) { return ViewName(info.param); });

// The two views ------------------------------------------------------------------

// 64-bit Windows: a 64-bit process, or a 32-bit one under WOW64.
bool RegistryHasTwoViews() {
  // A 64-bit process can only run on 64-bit Windows, so there is nothing to ask.
  if (sizeof(void*) == 8) return true;
  BOOL wow64 = FALSE;
  // A failed query counts as a single view, which makes the test skip.
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

TEST(RegKeyTest, TheTwoViewsHoldDifferentKeys) {
  if (!RegistryHasTwoViews()) {
    GTEST_SKIP() << "this system is not 64-bit Windows (a 32-bit Wine prefix?): the registry has a single view";
  }
  // A unique name lets runs side by side work under the same parent without meeting.
  const std::wstring leaf = ZyrTest::UniqueName(L"views");
  const std::wstring path = std::wstring(kTestRoot) + L"\\" + leaf;
  const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
  // Removes the key from both views, also when an assertion leaves the test halfway. Errors are
  // ignored, since after a full run there is nothing left to delete.
  struct Cleanup {
    std::wstring path;
    ~Cleanup() {
      for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        Halden::UniqueRegKey root;
        // The view has to be chosen when the parent is opened; deleting relative to that handle
        // then stays within the view.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestRoot, 0, KEY_ALL_ACCESS | view, root.Put()) == 0) {
          const std::wstring leaf = path.substr(path.find_last_of(L'\\') + 1);
          ::RegDeleteTreeW(root.Get(), leaf.c_str());
          ::RegDeleteKeyExW(root.Get(), leaf.c_str(), view, 0);
        }
      }
    }
  } cleanup{path};

  // Created in one view, the key is missing from the other.
  {
    CRegKey key;
    DWORD disposition = 0;
    // Only the 64-bit view gets the key at first, so a success of the 32-bit open below would mean
    // that both views share it.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    CRegKey other;
    EXPECT_EQ(other.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
  }
  for (REGSAM view : views) {
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, (path + L"\\child").c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | view, nullptr, nullptr),
              ERROR_SUCCESS);
    // Serves as the value's text and as the name of a subkey, so both values and subkeys can show
    // which view they came from.
    const std::wstring name = std::wstring(L"only in ") + (view == KEY_WOW64_32KEY ? L"32" : L"64");
    ASSERT_EQ(key.SetStringValue(L"View", name.c_str()), ERROR_SUCCESS);
    // The object lets go of the child key here and moves on to the subkey named after the view.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, (path + L"\\" + name).c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | view, nullptr, nullptr),
              ERROR_SUCCESS);
  }
  for (REGSAM view : views) {
    SCOPED_TRACE(ViewName(view));
    const std::wstring name = std::wstring(L"only in ") + (view == KEY_WOW64_32KEY ? L"32" : L"64");
    CRegKey child;
    ASSERT_EQ(child.Open(HKEY_LOCAL_MACHINE, (path + L"\\child").c_str(), KEY_READ | view), ERROR_SUCCESS);
    std::wstring text;
    EXPECT_EQ(child.QueryStringValue(L"View", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, name);

    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | view), ERROR_SUCCESS);
    std::set<std::wstring> names;
    wchar_t buffer[256];
    DWORD chars = 256;
    // The capacity is restored on each round, as the call overwrites it with the length of the
    // name found.
    for (DWORD i = 0; key.EnumKey(i, buffer, &chars) == ERROR_SUCCESS; ++i, chars = 256) names.insert(buffer);
    // Exactly two names: the child that exists in both views and the one made for this view. The
    // other view's name must not appear.
    EXPECT_EQ(names, (std::set<std::wstring>{L"child", name}));
  }

  // Deleting through a key opened in one view leaves the other view's key.
  for (REGSAM view : views) {
    SCOPED_TRACE(ViewName(view));
    CRegKey root;
    // Opened at SOFTWARE so that the delete gets a path of several levels and has to apply the
    // view given here to it.
    ASSERT_EQ(root.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_ALL_ACCESS | view), ERROR_SUCCESS);
    const std::wstring child = std::wstring(L"ZYRTest\\") + leaf + L"\\child";
    EXPECT_EQ(root.DeleteSubKey(child.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(RawOpen(HKEY_LOCAL_MACHINE, path + L"\\child", KEY_READ | view));
    // The 32-bit view is handled first, so only in that round does the other view still have its
    // key; in the second round both are gone.
    if (view == KEY_WOW64_32KEY) {
      EXPECT_TRUE(RawOpen(HKEY_LOCAL_MACHINE, path + L"\\child", KEY_READ | OtherView(view)));
    }
  }
  for (REGSAM view : views) {
    SCOPED_TRACE(ViewName(view));
    CRegKey parent;
    ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, kTestRoot, KEY_ALL_ACCESS | view), ERROR_SUCCESS);
    // The key still has the subkey named after the view, so a plain delete would not do.
    EXPECT_EQ(parent.RecurseDeleteKey(leaf.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(RawOpen(HKEY_LOCAL_MACHINE, path, KEY_READ | view));
    if (view == KEY_WOW64_32KEY) {
      EXPECT_TRUE(RawOpen(HKEY_LOCAL_MACHINE, path, KEY_READ | OtherView(view)));
    }
  }
}

}  // namespace
