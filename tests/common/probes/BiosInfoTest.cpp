/*
 * Checks the serial number that CBiosInfo reports, first against a direct WMI query and then
 * against answers injected through an overridden GetWmiProperty. The injected cases pin the rule
 * that only a non-empty BSTR yields text, while another type or a failed read yields an empty
 * string. The last test repeats the read on a single-threaded apartment and compares it with the
 * multithreaded result. Every test body keeps a ComApartment alive around its probes, because COM
 * has to be initialised on the thread first.
 */
#include "probes/BiosInfo.h"

#include <gtest/gtest.h>
#include <wbemidl.h>

#include <functional>
#include <string>

#include "ApartmentThread.h"
#include "com/ComApartment.h"
#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "com/UniqueVariant.h"

namespace {

using Zyr::ComPtr;
using Zyr::UniqueBstr;
using Zyr::UniqueVariant;

// Win32_BIOS.SerialNumber read with plain WMI calls, as the reference.
bool ReferenceSerialNumber(std::wstring* serial, VARTYPE* type) {
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.PutVoid())))
    return false;
  ComPtr<IWbemServices> services;
  UniqueBstr nameSpace(L"root\\CIMV2");
  if (FAILED(locator->ConnectServer(nameSpace.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put())))
    return false;
  ComPtr<IEnumWbemClassObject> rows;
  UniqueBstr language(L"WQL");
  UniqueBstr query(L"SELECT SerialNumber FROM Win32_BIOS");
  if (FAILED(services->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY, nullptr, rows.Put())))
    return false;
  ComPtr<IWbemClassObject> row;
  ULONG count = 0;
  // Next returns WBEM_S_FALSE, a success code, when it delivers fewer rows than asked. Comparing
  // with WBEM_S_NO_ERROR turns an empty result into a failure, where FAILED() would go on with a
  // null row.
  if (rows->Next(WBEM_INFINITE, 1, row.Put(), &count) != WBEM_S_NO_ERROR) return false;
  UniqueVariant value;
  if (FAILED(row->Get(L"SerialNumber", 0, value.Put(), nullptr, nullptr))) return false;
  *type = value.Type();
  *serial = value.Type() == VT_BSTR ? std::wstring(V_BSTR(value.Get())) : std::wstring();
  return true;
}

TEST(CBiosInfoTest, SerialNumberIsTheBiosPropertyText) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  std::wstring expected;
  VARTYPE type = VT_EMPTY;
  ASSERT_TRUE(ReferenceSerialNumber(&expected, &type));
  CBiosInfo bios;
  EXPECT_TRUE(bios.IsInitialized());
  EXPECT_EQ(expected, bios.GetSerialNumber());
}

// A BIOS whose SerialNumber answer the test chooses.
class BiosWithAnswer : public CBiosInfo {
 public:
  bool answer = true;
  std::function<void(VARIANT*)> fill;
  // fill runs whatever answer holds, so a case could also pair a written value with a failed read.
  // Without a fill the VARIANT stays as the caller passed it.
  bool GetWmiProperty(BSTR name, VARIANT* value) override {
    if (std::wstring(name) != L"SerialNumber") return false;
    if (fill) fill(value);
    return answer;
  }
};

TEST(CBiosInfoTest, OnlyANonEmptyTextIsASerialNumber) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  // A VT_I4 of 42 must give an empty string, not "42": numbers are not converted to text.
  struct Case {
    const char* label;
    bool answer;
    std::function<void(VARIANT*)> fill;
    const wchar_t* expected;
  } cases[] = {
      {"text", true, [](VARIANT* v) { V_VT(v) = VT_BSTR; V_BSTR(v) = SysAllocString(L"5CG1234XYZ"); }, L"5CG1234XYZ"},
      {"empty text", true, [](VARIANT* v) { V_VT(v) = VT_BSTR; V_BSTR(v) = SysAllocString(L""); }, L""},
      {"null", true, [](VARIANT* v) { V_VT(v) = VT_NULL; }, L""},
      {"number", true, [](VARIANT* v) { V_VT(v) = VT_I4; V_I4(v) = 42; }, L""},
      {"property not read", false, nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BiosWithAnswer bios;
    bios.answer = c.answer;
    bios.fill = c.fill;
    EXPECT_EQ(std::wstring(c.expected), bios.GetSerialNumber());
  }
}

TEST(CBiosInfoTest, WorksOnASingleThreadedCallerAndLeavesItsApartmentIntact) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  const std::wstring expected = CBiosInfo().GetSerialNumber();
  ZyrTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] {
    {
      CBiosInfo bios;
      EXPECT_EQ(expected, bios.GetSerialNumber());
    }
    // Still the same single-threaded apartment.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means this thread is already initialised with the same model. S_OK would show that
    // the probe had closed the apartment, which is why the probe is destroyed before this check.
    EXPECT_EQ(S_FALSE, again);
    // S_FALSE also raises the thread's initialisation count, so it needs its own CoUninitialize.
    if (SUCCEEDED(again)) CoUninitialize();
  });
}

}  // namespace
