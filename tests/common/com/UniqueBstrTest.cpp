/*
 * Checks that a BSTR wrapper keeps null, empty and embedded-null text apart, and that each string
 * has exactly one owner as it is copied, moved, detached and attached.
 */
#include "com/UniqueBstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zyr::UniqueBstr;

TEST(UniqueBstrTest, CopiesKeepTheWholeTextByLength) {
  const std::wstring withNull(L"ab\0cd", 5);
  struct Case {
    const char* name;
    UniqueBstr value;
    std::wstring expected;
    bool isNull;
  };
  Case cases[] = {
      {"plain", UniqueBstr(L"hello"), L"hello", false},
      {"embedded null", UniqueBstr(withNull), withNull, false},
      {"empty is not null", UniqueBstr(L""), L"", false},
      {"null stays null", UniqueBstr(static_cast<const wchar_t*>(nullptr)), L"", true},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.isNull, c.value.Get() == nullptr) << c.name;
    EXPECT_EQ(c.expected.size(), c.value.Length()) << c.name;
    EXPECT_EQ(c.expected, c.value.ToString()) << c.name;

    // An impossible pointer, so the null case passes only if CopyTo really writes null to its
    // output.
    BSTR copy = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(S_OK, c.value.CopyTo(&copy)) << c.name;
    EXPECT_EQ(c.isNull, copy == nullptr) << c.name;
    if (copy != nullptr) {
      // A different address shows a separate allocation, which is why the copy is freed on its own
      // below.
      EXPECT_NE(c.value.Get(), copy) << c.name;
      EXPECT_EQ(c.expected, std::wstring(copy, SysStringLen(copy))) << c.name;
    }
    SysFreeString(copy);
  }
}

TEST(UniqueBstrTest, OwnershipMovesWithAttachDetachAndMove) {
  UniqueBstr first(L"one");
  BSTR raw = first.Get();
  UniqueBstr second(std::move(first));
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_EQ(raw, second.Get());

  BSTR detached = second.Detach();
  EXPECT_EQ(raw, detached);
  EXPECT_EQ(nullptr, second.Get());

  UniqueBstr third;
  // The raw string has had no owner since Detach; from here on third frees it.
  third.Attach(detached);
  EXPECT_EQ(L"one", third.ToString());

  // Put frees what is held and offers an empty slot for an out-parameter.
  BSTR* slot = third.Put();
  EXPECT_EQ(nullptr, *slot);
  *slot = SysAllocString(L"two");
  // The text written through the slot now belongs to third.
  EXPECT_EQ(L"two", third.ToString());

  EXPECT_EQ(E_POINTER, third.CopyTo(nullptr));
}

}  // namespace
