// The three markers the framework writes into the suite's settings, through
// the built library's exports.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SuiteFixture.h"

namespace {

using SuiteTest::kSuiteView;

// One export together with what it has to leave behind: the same value name, type and data under
// the suite's key and under its allyhub twin.
struct Marker {
  const char* exportName;
  const wchar_t* suiteKey;
  const wchar_t* allyhubKey;
  const wchar_t* valueName;
  DWORD type;
  std::vector<BYTE> data;  // as the wide registry functions return it
};

// The size is in bytes, not characters: L"1" with its terminator is 2 * sizeof(wchar_t), which is
// 4 bytes on Windows. The bytes are copied, so the caller's data may go out of scope afterwards,
// as the local in Markers() does.
std::vector<BYTE> Bytes(const void* data, size_t size) {
  const BYTE* begin = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(begin, begin + size);
}

std::vector<Marker> Markers() {
  const DWORD one = 1;
  return {
      {"AddZyrIntoYomQueryparam", Vek::kQueryParamsKeyPath, Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr, REG_SZ,
       Bytes(L"1", 2 * sizeof(wchar_t))},
      {"UpdateOobeDoneState", Vek::kOemKeyPath, Vek::kAllyhubOemKeyPath, Vek::kValueOobeDone, REG_DWORD,
       Bytes(&one, sizeof(one))},
      {"UpdateJEulaAcceptance", Vek::kOemInfoKeyPath, Vek::kAllyhubOemInfoKeyPath, Vek::kValueJEula, REG_DWORD,
       Bytes(&one, sizeof(one))},
  };
}

// Absence is taken from any failing read, not from one error code, and ends the check before the
// 64-bit view is looked at. A present marker has to match in type and data as well as exist.
void ExpectMarker(const Marker& m, const std::wstring& key, bool present) {
  const SuiteTest::StoredValue value = SuiteTest::ReadValue(key, m.valueName);
  if (!present) {
    EXPECT_NE(value.result, ERROR_SUCCESS) << m.exportName;
    return;
  }
  ASSERT_EQ(value.result, ERROR_SUCCESS) << m.exportName;
  EXPECT_EQ(value.type, m.type) << m.exportName;
  EXPECT_EQ(value.data, m.data) << m.exportName;
  // The query parameter in the 64-bit view as well, so that a reader of either
  // view finds it; the other markers only where the suite (a 32-bit program)
  // reads them.
  const SuiteTest::StoredValue other = SuiteTest::ReadValue(key, m.valueName, KEY_WOW64_64KEY);
  // The names are pointers, so one side is made a wstring to compare the text and not the
  // addresses.
  if (std::wstring(m.valueName) == Vek::kValueZyr) {
    ASSERT_EQ(other.result, ERROR_SUCCESS) << m.exportName;
    EXPECT_EQ(other.type, m.type) << m.exportName;
    EXPECT_EQ(other.data, m.data) << m.exportName;
  } else {
    EXPECT_NE(other.result, ERROR_SUCCESS) << m.exportName;
  }
}

// Both keys are checked after the second call, so the test covers the state after an overwrite as
// well as the creation.
TEST(VekState, EachMarkerLandsUnderTheSuiteKeyAndItsAllyhubTwin) {
  SuiteTest::Places places;
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded()) << "error " << GetLastError();
  for (const Marker& m : Markers()) {
    auto write = library.Export<SuiteTest::ResultFn>(m.exportName);
    ASSERT_NE(write, nullptr) << m.exportName;
    // The first call creates the keys, the second overwrites the values.
    EXPECT_EQ(write(), 0) << m.exportName;
    EXPECT_EQ(write(), 0) << m.exportName;
    ExpectMarker(m, m.suiteKey, true);
    ExpectMarker(m, m.allyhubKey, true);
  }
}

TEST(VekState, TheZyrQueryParameterIsNarrowTextOne) {
  // The suite reads it with the narrow functions: "1" and its terminator.
  SuiteTest::Places places;
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  ASSERT_EQ(library.Export<SuiteTest::ResultFn>("AddZyrIntoYomQueryparam")(), 0);
  for (const wchar_t* path : {Vek::kQueryParamsKeyPath, Vek::kAllyhubQueryParamsKeyPath}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kSuiteView, &key), ERROR_SUCCESS);
    // The buffer is zeroed and has room for 8 characters, while "1" needs 2 bytes with its
    // terminator. A longer text would make the query fail instead of being cut off.
    char text[8] = {};
    DWORD bytes = sizeof(text);
    DWORD type = REG_NONE;
    // For REG_SZ the narrow function converts the stored wide text, so the 4 bytes seen by the
    // wide read in ExpectMarker arrive here as 2.
    EXPECT_EQ(RegQueryValueExA(key, "ZYR", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(text, "1");
  }
}

// The two writes are independent, but the caller hears about one of them. With the suite's key
// refused, the export still returns ERROR_SUCCESS and the allyhub marker is there; with the
// allyhub key refused, it returns ERROR_ACCESS_DENIED although the suite's marker was written.
TEST(VekState, TheResultIsTheAllyhubWriteAndARefusedSuiteKeyDoesNotStopIt) {
  struct Case {
    bool suiteRefuses;
    bool allyhubRefuses;
    int result;
  } cases[] = {
      {true, false, ERROR_SUCCESS},
      {false, true, ERROR_ACCESS_DENIED},
      {true, true, ERROR_ACCESS_DENIED},
  };
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  for (const Marker& m : Markers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.exportName) + (c.suiteRefuses ? " suite refuses" : "") +
                   (c.allyhubRefuses ? " allyhub refuses" : ""));
      SuiteTest::Places places;
      // Declared after the places, so the read-only keys are released before the places that hold
      // them.
      std::unique_ptr<SuiteTest::ReadOnlyKey> suite;
      std::unique_ptr<SuiteTest::ReadOnlyKey> allyhub;
      if (c.suiteRefuses) {
        suite.reset(new SuiteTest::ReadOnlyKey(m.suiteKey));
        ASSERT_EQ(suite->Result(), ERROR_SUCCESS);
      }
      if (c.allyhubRefuses) {
        allyhub.reset(new SuiteTest::ReadOnlyKey(m.allyhubKey));
        ASSERT_EQ(allyhub->Result(), ERROR_SUCCESS);
      }
      EXPECT_EQ(library.Export<SuiteTest::ResultFn>(m.exportName)(), c.result);
      // A marker is expected exactly where the key was not refused, which shows that neither
      // refusal keeps the other write from happening.
      ExpectMarker(m, m.suiteKey, !c.suiteRefuses);
      ExpectMarker(m, m.allyhubKey, !c.allyhubRefuses);
    }
  }
}

}  // namespace
