/*
 * Runs CWmiWrapper against the WMI service of the machine, through queries that yield an instance
 * and queries that do not. Every test makes its COM apartment before the wrapper and the variants,
 * so that these are destroyed while the apartment still stands. A wrapper is constructed, then
 * initialised, and only after that succeeds does GetWmiProperty fill a variant. The failure tests
 * check that each refused step shows up as false.
 */
#include "probes/WmiWrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "com/ComApartment.h"
#include "com/UniqueBstr.h"
#include "com/UniqueVariant.h"

namespace {

using Zyr::UniqueBstr;
using Zyr::UniqueVariant;

// Wine's WMI answers with made-up values and lacks some properties, so these
// tests pin the shapes of values and the handling of what is missing, never
// the values themselves.
TEST(CWmiWrapperTest, PropertiesOfTheFirstInstanceComeWithTheirTypes) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  struct Case {
    const wchar_t* className;
    const wchar_t* property;
    // Compared whole, flags included: a single VT_I4 does not pass where VT_ARRAY | VT_I4 is
    // expected.
    VARTYPE expectedType;
  } cases[] = {
      {L"Win32_OperatingSystem", L"Caption", VT_BSTR},
      {L"Win32_ComputerSystem", L"NumberOfProcessors", VT_I4},
      {L"Win32_SystemEnclosure", L"ChassisTypes", VT_ARRAY | VT_I4},
      {L"Win32_BIOS", L"SerialNumber", VT_BSTR},
  };
  for (const Case& c : cases) {
    // The class names are plain ASCII, so narrowing them one character at a time loses nothing.
    SCOPED_TRACE(testing::Message() << std::string(c.className, c.className + wcslen(c.className)));
    CWmiWrapper wmi(c.className);
    ASSERT_TRUE(wmi.InitializeWMI());
    EXPECT_TRUE(wmi.IsInitialized());
    UniqueBstr name(c.property);
    UniqueVariant value;
    ASSERT_TRUE(wmi.GetWmiProperty(name.Get(), value.Put()));
    EXPECT_EQ(c.expectedType, value.Type());
  }
}

TEST(CWmiWrapperTest, MissingPropertyOrArgumentIsReportedAsFalse) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWmiWrapper wmi(L"Win32_OperatingSystem");
  ASSERT_TRUE(wmi.InitializeWMI());

  UniqueBstr missing(L"NoSuchProperty");
  UniqueVariant value;
  EXPECT_FALSE(wmi.GetWmiProperty(missing.Get(), value.Put()));
  // The variant stays empty after the failed call, so no half-made value reaches the caller.
  EXPECT_EQ(VT_EMPTY, value.Type());

  UniqueBstr caption(L"Caption");
  // One argument is null at a time while the other is good, so each refusal can only come from the
  // null one.
  EXPECT_FALSE(wmi.GetWmiProperty(nullptr, value.Put()));
  EXPECT_FALSE(wmi.GetWmiProperty(caption.Get(), nullptr));
  // The object still answers after the failures.
  EXPECT_TRUE(wmi.GetWmiProperty(caption.Get(), value.Put()));
}

TEST(CWmiWrapperTest, QueryWithoutAnInstanceLeavesTheObjectUninitialised) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  struct Case {
    const char* label;
    const wchar_t* className;
    const wchar_t* condition;
    const wchar_t* nameSpace;
  } cases[] = {
      {"unknown class", L"Win32_NoSuchClass", L"", L"\\\\.\\root\\CIMV2"},
      {"condition that matches nothing", L"Win32_OperatingSystem", L"WHERE Caption = 'No such system'",
       L"\\\\.\\root\\CIMV2"},
      {"unknown namespace", L"Win32_BIOS", L"", L"\\\\.\\root\\NoSuchNamespace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CWmiWrapper wmi(c.className, c.condition, c.nameSpace);
    // A query that runs but matches no instance fails just like one whose class or namespace does
    // not exist.
    EXPECT_FALSE(wmi.InitializeWMI());
    EXPECT_FALSE(wmi.IsInitialized());
    UniqueBstr name(L"Caption");
    UniqueVariant value;
    EXPECT_FALSE(wmi.GetWmiProperty(name.Get(), value.Put()));
  }
}

TEST(CWmiWrapperTest, UninitialisedObjectAnswersNothing) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWmiWrapper wmi(L"Win32_OperatingSystem");
  // Construction alone fetches nothing; the object counts as initialised only after InitializeWMI.
  EXPECT_FALSE(wmi.IsInitialized());
  UniqueBstr name(L"Caption");
  UniqueVariant value;
  EXPECT_FALSE(wmi.GetWmiProperty(name.Get(), value.Put()));
}

TEST(CWmiWrapperTest, ConditionSelectsTheInstance) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWmiWrapper any(L"Win32_OperatingSystem");
  ASSERT_TRUE(any.InitializeWMI());
  UniqueBstr name(L"Caption");
  UniqueVariant caption;
  ASSERT_TRUE(any.GetWmiProperty(name.Get(), caption.Put()));
  ASSERT_EQ(VT_BSTR, caption.Type());

  // The condition brings its own WHERE and quotes. Its text comes from the live instance, so it
  // matches whatever the system is called. V_BSTR may be read here only because the type was
  // asserted above.
  const std::wstring condition = L"WHERE Caption = '" + std::wstring(V_BSTR(caption.Get())) + L"'";
  CWmiWrapper selected(L"Win32_OperatingSystem", condition);
  ASSERT_TRUE(selected.InitializeWMI());
  UniqueVariant again;
  ASSERT_TRUE(selected.GetWmiProperty(name.Get(), again.Put()));
  EXPECT_EQ(std::wstring(V_BSTR(caption.Get())), std::wstring(V_BSTR(again.Get())));
}

TEST(CWmiWrapperTest, SecondInitialisationKeepsTheFirstInstance) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWmiWrapper wmi(L"Win32_OperatingSystem");
  ASSERT_TRUE(wmi.InitializeWMI());
  // A repeated call reports success too, and the read below shows that the object still answers.
  ASSERT_TRUE(wmi.InitializeWMI());
  UniqueBstr name(L"Caption");
  UniqueVariant value;
  EXPECT_TRUE(wmi.GetWmiProperty(name.Get(), value.Put()));
}

}  // namespace
